#!/usr/bin/env bash
# Tests scripts/check-includes itself on small trees written here: a tree that
# keeps the layers passes; the same tree with planted faults fails, naming
# every planted line with its arrow and nothing else. A check that lets
# everything through, or flags what the layers allow, fails this test.
# Usage: check-includes-test.sh PATH_TO_CHECK_INCLUDES
set -uo pipefail

check=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/check-includes-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

ok() { echo "ok: $1"; }
failed() {
    echo "FAILED: $1"
    failures=$((failures + 1))
}

# put FILE LINE...: writes the lines into FILE (folders made as needed).
put() {
    local file=$1
    shift
    mkdir -p "$(dirname "$file")"
    printf '%s\n' "$@" >"$file"
}

# A tree whose includes follow every allowed arrow at least once.
write_clean_tree() {
    local t=$1
    put "$t/bkcode/common/BKString.h" '#pragma once' '#include <cstddef>' '#include "Data/BKObject.h"' \
        '#include "platform/os/Sync.h"'
    put "$t/bkcode/common/BKLog.cpp" '#include "bkcode/common/BKLog.h"' '' '#include "io/BKStream.h"'
    put "$t/Data/BKObject.h" '#pragma once' '#include "bkcode/common/BKString.h"' '#include "io/BKStream.h"'
    put "$t/Data/BKAny.cpp" '#include "Data/BKAny.h"' '#include "../bkcode/common/BKString.h"'
    put "$t/io/BKStream.h" '#pragma once' '#include "bkcode/common/BKString.h"' '#include "platform/rar/RarArchive.h"'
    put "$t/net/BKSocket.cpp" '#include "net/BKSocket.h"' '#include "io/BKStream.h"' '#include "platform/os/Socket.h"'
    put "$t/bkcode/DemoSys/BKTimeLine.cpp" '#include "bkcode/DemoSys/BKTimeLine.h"' \
        '#include "bkcode/DemoSys/BKDemoClock.h"' '#include "bkcode/common/BKException.h"'
    put "$t/engine/core/Engine.cpp" '#include "engine/core/Engine.h"' '#include "engine/elements/Font.h"' \
        '#include "bkcode/common/BKLog.h"' '#include "platform/gfx/Device.h"' '#include "video/Capture.h"'
    put "$t/engine/fx/Glare.cpp" '#include "engine/fx/Glare.h"' '#include "Data/BKObject.h"'
    put "$t/engine/scene/Scene.cpp" '#include "engine/scene/Scene.h"'
    put "$t/sound/BKMusicPlayer.h" '#pragma once' '#include "bkcode/DemoSys/BKDemoClock.h"' '#include "io/BKStream.h"'
    put "$t/sound/MusicEngine.cpp" '#include "sound/MusicEngine.h"' '#include "platform/audio/VorbisDecoder.h"'
    put "$t/Modifier/Misc/TimeLineModifier.cpp" '#include "engine/core/Engine.h"' \
        '#include "sound/BKMusicPlayer.h"' '#include "bkcode/DemoSys/BKTimeLine.h"'
    put "$t/Controllers/SynchController.cpp" '#include "engine/fx/RenderTargetRef.h"' \
        '#include "bkcode/DemoSys/BKController.h"'
    put "$t/app/FendrelRun.cpp" '#include "engine/core/Engine.h"' '#include "sound/BKMusicPlayer.h"' \
        '#include "Modifier/BuiltInModifiers.h"' '// #include <SDL.h> is the business of platform/' '#include <thread>'
    put "$t/app/Window.cpp" '#include "app/Window.h"' '#include "platform/os/AppWindow.h"'
    put "$t/platform/os/Sync.cpp" '#include "platform/os/Sync.h"' '#include <pthread.h>' '#include <SDL.h>' \
        '#include <sys/stat.h>'
    put "$t/platform/gfx/Presenter.cpp" '#include "Presenter.h"' '#include <EGL/egl.h>' '#include <GL/gl.h>'
    put "$t/tools/fendrel-pack/main.cpp" '#include "platform/rar/RarWriter.h"' '#include <filesystem>'
    # A header of ours that happens to carry a system header's name.
    put "$t/tools/fendrel-send/signal.h" '#pragma once'
    put "$t/tools/fendrel-send/main.cpp" '#include "signal.h"'
    # Tests and benchmarks may observe what platform/ wraps.
    put "$t/tests/platform/gfx/LogTest.cpp" '#include <SDL.h>' '#include "engine/core/Engine.h"'
    put "$t/bench/containers/ContainerBench.cpp" '#include <benchmark/benchmark.h>' '#include <strings.h>'
    # Never searched: build folders, hidden folders, documents.
    put "$t/build-asan/generated/Probe.cpp" '#include <unistd.h>'
    put "$t/.cache/Probe.cpp" '#include <SDL.h>'
    put "$t/docs/notes.md" '#include <SDL.h>'
}

# The faults planted into a clean tree, one per line:
# "file|line|include line|arrow the check must name".
faults=(
    'bkcode/common/BKLog.cpp|2|#include "engine/core/Engine.h"|foundation (bkcode/common) -> engine'
    'Data/BKAny.cpp|3|#include "../app/Fendrel.h"|foundation (Data) -> app'
    'io/BKStream.h|4|#include "Modifier/BuiltInModifiers.h"|foundation (io) -> Modifier'
    'net/BKSocket.cpp|4|#include "bkcode/DemoSys/BKComplex.h"|foundation (net) -> bkcode/DemoSys'
    'bkcode/DemoSys/BKTimeLine.cpp|4|#include "sound/BKMusicPlayer.h"|bkcode/DemoSys -> sound'
    'engine/fx/Glare.cpp|3|#include "sound/BKMusicPlayer.h"|engine -> sound'
    'engine/scene/Scene.cpp|2|#  include "Controllers/SynchController.h"|engine -> Controllers'
    'engine/core/Engine.cpp|6|#include "bkcode/DemoSys/BKTimeLine.h"|engine -> bkcode/DemoSys'
    'platform/os/Sync.cpp|5|#include "bkcode/common/BKLog.h"|platform -> bkcode'
    'app/Window.cpp|3|#include <SDL2/SDL.h>|outside platform/ -> SDL2'
    'sound/MusicEngine.cpp|3|#include <vorbis/vorbisfile.h>|outside platform/ -> libvorbis'
    'tools/fendrel-pack/main.cpp|3|#include <unistd.h>|outside platform/ -> the operating system'
)

# Writes each fault at its line (the clean files are short: the line is the
# next one after their end, or replaces the blank line of BKLog.cpp).
plant_faults() {
    local t=$1 entry file line text
    for entry in "${faults[@]}"; do
        IFS='|' read -r file line text _ <<<"$entry"
        local lines=()
        mapfile -t lines <"$t/$file"
        lines[line - 1]=$text
        printf '%s\n' "${lines[@]}" >"$t/$file"
    done
}

# run_check OUTPUT_FILE ARGS...: runs the check, returns its exit code.
run_check() {
    local out=$1
    shift
    "$@" >"$out" 2>&1
}

# 1. The clean tree passes.
clean=$work/clean
write_clean_tree "$clean"
run_check "$work/clean.out" bash "$check" "$clean"
status=$?
if [ $status -eq 0 ]; then
    ok "a tree that keeps the layers passes"
else
    failed "the clean tree was refused (exit $status):"
    cat "$work/clean.out"
fi

# 2. The faulty tree fails, naming every planted line and nothing else.
faulty=$work/faulty
write_clean_tree "$faulty"
plant_faults "$faulty"
run_check "$work/faulty.out" bash "$check" "$faulty"
status=$?
if [ $status -eq 1 ]; then
    ok "a tree with forbidden includes fails"
else
    failed "the faulty tree gave exit $status instead of 1"
fi
for entry in "${faults[@]}"; do
    IFS='|' read -r file line text arrow <<<"$entry"
    # The check writes the directive as "#include" whatever its spacing.
    if grep -qxF -- "$file:$line: #include ${text##*include }  [$arrow]" "$work/faulty.out"; then
        ok "$file:$line named as $arrow"
    else
        failed "$file:$line ($arrow) not reported"
    fi
done
reported=$(grep -cE '^[^ ]+:[0-9]+: #include' "$work/faulty.out")
if [ "$reported" -eq ${#faults[@]} ]; then
    ok "only the planted includes are reported"
else
    failed "$reported includes reported for ${#faults[@]} planted"
fi
if [ $status -ne 1 ] || [ "$reported" -ne ${#faults[@]} ]; then
    cat "$work/faulty.out"
fi

# 3. Without an argument the check reads the repository it lives in.
mkdir -p "$faulty/scripts"
cp "$check" "$faulty/scripts/check-includes"
(cd "$work" && bash "$faulty/scripts/check-includes") >"$work/default.out" 2>&1
status=$?
reported=$(grep -cE '^[^ ]+:[0-9]+: #include' "$work/default.out")
if [ $status -eq 1 ] && [ "$reported" -eq ${#faults[@]} ]; then
    ok "the default root is the script's own repository"
else
    failed "run without a root: exit $status, $reported includes reported"
    cat "$work/default.out"
fi

# 4. An allowance excuses its one include and nothing else.
sed 's#^allowed=()$#allowed=("app/Window.cpp|SDL2/SDL.h|kept by the test")#' "$check" >"$work/allowing"
run_check "$work/allowing.out" bash "$work/allowing" "$faulty"
status=$?
reported=$(grep -cE '^[^ ]+:[0-9]+: #include' "$work/allowing.out")
if [ $status -eq 1 ] && [ "$reported" -eq $((${#faults[@]} - 1)) ] && ! grep -q '^app/Window.cpp:' "$work/allowing.out"; then
    ok "an allowance excuses exactly its include"
else
    failed "with one allowance: exit $status, $reported includes reported"
    cat "$work/allowing.out"
fi

# 5. A root without sources is an error, never a pass.
mkdir -p "$work/empty"
run_check "$work/empty.out" bash "$check" "$work/empty"
status=$?
if [ $status -eq 2 ]; then
    ok "a root without sources is refused"
else
    failed "a root without sources gave exit $status instead of 2"
fi

if [ $failures -ne 0 ]; then
    echo "check-includes test: $failures failure(s)"
    exit 1
fi
echo "check-includes test: passed"
