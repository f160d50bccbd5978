// The texts of the refusal reasons and the logs that record them
// (InvalidCall.h).
#include "platform/gfx/InvalidCall.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>

namespace fendrel::gfx {

// The switch has no default, so a value cast from a number that is not in the list reaches the
// fallback text below.
const char* InvalidCallText(InvalidCallReason reason)
{
    switch (reason) {
// The X-macro turns each listed reason into one case, so adding a reason to the list also adds its
// text here.
#define FENDREL_GFX_REASON_TEXT(number, name, text)                                                                    \
    case InvalidCallReason::name: return text;
        FENDREL_GFX_INVALID_CALLS(FENDREL_GFX_REASON_TEXT)
#undef FENDREL_GFX_REASON_TEXT
    }
    return "unknown reason";
}

namespace {
// A single hook serves the whole process and is atomic, because Refuse can run on several threads
// (each has its own InvalidCallsWithoutDevice log) while SetErrorLogHook replaces the hook.
std::atomic<ErrorLogHook> g_errorLog{nullptr};
}

void SetErrorLogHook(ErrorLogHook hook) { g_errorLog = hook; }

Result InvalidCallLog::Refuse(InvalidCallReason reason)
{
    m_last = reason;
    // The enum value is the reason's number, e.g. SceneNotBegun is 402, and that number picks bit
    // 402 of m_logged.
    const size_t number = size_t(reason);
    // The bound keeps bitset::set from throwing for a value cast from 800 or more; such a reason
    // still becomes m_last but is never logged. Once a bit is set, that reason stays silent for
    // the life of this log.
    if (number < kInvalidCallNumbers && !m_logged.test(number)) {
        m_logged.set(number);
        if (ErrorLogHook hook = g_errorLog.load()) {
            // snprintf cuts a longer line short at 159 characters plus the terminator.
            char line[160];
            std::snprintf(line, sizeof(line), "graphics device: invalid call %u: %s", unsigned(number),
                          InvalidCallText(reason));
            hook(line);
        } else {
            SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "graphics device: invalid call %u: %s", unsigned(number),
                         InvalidCallText(reason));
        }
    }
    return Res::InvalidCall;
}

InvalidCallLog& InvalidCallsWithoutDevice()
{
    // Each thread gets its own log, so threads do not share m_last, and each thread logs a reason
    // once.
    thread_local InvalidCallLog log;
    return log;
}

} // namespace fendrel::gfx
