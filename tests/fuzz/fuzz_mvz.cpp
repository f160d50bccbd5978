// Scene files: any bytes give a scene, a refusal status or a clean
// exception, never a crash, an overrun or an allocation out of proportion to
// the input. A scene that was read is written back, and what the writer
// makes must read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "engine/scene/SceneFile.h"
#include "io/BKStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Brakko;
    static const bool quiet = [] {
        // Exceptions and the readers' lines go to the logs; keep them in memory.
        for (auto log : {Common::CBKLog::eError, Common::CBKLog::eInfo, Common::CBKLog::eDebug})
            Common::CBKLog::Instance().SetFactory(
                log, [] { return Common::CBKSmartPtr<IO::IBKOStream<char>>(new IO::CBKIONullStream<char>()); });
        return true;
    }();
    (void)quiet;
    molvar::SceneFileResult result;
    try {
        result = molvar::ReadSceneFile({data, size}, "fuzz.mvz");
    } catch (const Data::Exceptions::CBKException&) {
        return 0;
    }
    if (result.m_eStatus != molvar::ESceneFileStatus::eRead)
        return 0;
    const std::vector<std::uint8_t> written = molvar::WriteSceneFile(result.m_CScene);
    try {
        if (molvar::ReadSceneFile(written, "again.mvz").m_eStatus != molvar::ESceneFileStatus::eRead)
            std::abort();
    } catch (const Data::Exceptions::CBKException&) {
        std::abort();  // the writer made a file its reader refuses
    }
    return 0;
}
