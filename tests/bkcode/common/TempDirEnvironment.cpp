// Runs the whole test program in a fresh temporary directory, so the logs that
// exceptions write land there and never in the source or build tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "bkcode/common/BKLog.h"
#include "io/BKStream.h"

namespace {

class TempDirEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        std::random_device random;
        m_directory = fs::temp_directory_path() / ("fendrel-foundation-" + std::to_string(random()));
        fs::create_directories(m_directory);
        m_previous = fs::current_path();
        fs::current_path(m_directory);
    }
    void TearDown() override
    {
        namespace fs = std::filesystem;
        // Whatever is logged from here to the end of the process is dropped.
        using Brakko::Common::CBKLog;
        CBKLog& log = CBKLog::Instance();
        for (CBKLog::ELog which : {CBKLog::eInfo, CBKLog::eDebug, CBKLog::eError}) {
            log.Close(which);
            log.SetFactory(which, [] { return CBKLog::StreamPtr(new Brakko::IO::CBKIONullStream<char>()); });
        }
        fs::current_path(m_previous);
        std::error_code ignored;
        fs::remove_all(m_directory, ignored);
    }

private:
    std::filesystem::path m_directory;
    std::filesystem::path m_previous;
};

[[maybe_unused]] ::testing::Environment* const g_tempDir =
    ::testing::AddGlobalTestEnvironment(new TempDirEnvironment);

}  // namespace
