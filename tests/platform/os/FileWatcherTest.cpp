// FileWatcher: a watched file's change is reported once it has been quiet for
// the settle time, however it was saved and however often; other files of
// its folder are not.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/os/FileWatcher.h"

namespace {

namespace fs = std::filesystem;
using fendrel::os::FileWatcher;
using namespace std::chrono_literals;

// Each test gets its own folder with two files: effect.fx, which SetUp watches, and other.txt,
// which it does not. A report for the wrong file of the same folder therefore shows up as an extra
// entry.
class FileWatcherTest : public ::testing::Test {
public:
    std::string Path(const std::string& name) const { return (m_folder / name).string(); }
    void Write(const std::string& name, const std::string& text) const
    {
        // The temporary stream is closed at the end of this statement, so each call is one
        // complete write. trunc makes every call replace the old content.
        std::ofstream(m_folder / name, std::ios::binary | std::ios::trunc) << text;
    }

protected:
    void SetUp() override
    {
        // The process id and the test name keep apart the folders of parallel test runs and of
        // different tests.
        m_folder = fs::temp_directory_path() /
                   ("fendrel_watch_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        // Both files are written before Watch, and the first check of the first test expects these
        // writes not to be reported.
        Write("effect.fx", "first");
        Write("other.txt", "first");
        // GTEST_SKIP in SetUp also skips the test body; TearDown still removes the folder.
        if (!m_watcher.IsAvailable())
            GTEST_SKIP() << "no inotify here";
        ASSERT_TRUE(m_watcher.Watch(Path("effect.fx")));
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path m_folder;
    // The tests pass explicit times to TakeSettled instead of sleeping, so 100ms is counted on
    // those times.
    FileWatcher m_watcher{100ms};
};

TEST_F(FileWatcherTest, ChangeIsReportedOnceAfterTheSettleTime)
{
    const auto start = FileWatcher::Clock::now();
    EXPECT_TRUE(m_watcher.TakeSettled(start).empty()) << "nothing changed yet";
    Write("effect.fx", "second");
    Write("other.txt", "second");
    // This call at start is the first to see the writes. The test expects the quiet time to count
    // from the time given here: start + 99ms is still too early, and start + 100ms is exactly the
    // settle time.
    EXPECT_TRUE(m_watcher.TakeSettled(start).empty()) << "not settled";
    EXPECT_TRUE(m_watcher.TakeSettled(start + 99ms).empty()) << "not settled";
    const auto settled = m_watcher.TakeSettled(start + 100ms);
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0], FileWatcher::AbsolutePath(Path("effect.fx")));
    // A reported file leaves the pending set, so even a much later call returns nothing.
    EXPECT_TRUE(m_watcher.TakeSettled(start + 1s).empty()) << "reported twice";
}

TEST_F(FileWatcherTest, SavesByRenameAndRapidSavesGiveOneReport)
{
    struct {
        const char* how;
        void (*save)(const FileWatcherTest&);
    } saves[] = {
        {"renamed over", [](const FileWatcherTest& t) {
             t.Write("effect.fx.tmp", "renamed");
             fs::rename(t.Path("effect.fx.tmp"), t.Path("effect.fx"));
         }},
        {"fifty writes", [](const FileWatcherTest& t) {
             for (int i = 0; i < 50; ++i)
                 t.Write("effect.fx", std::string(size_t(i + 1), 'x'));
         }},
        {"deleted and written anew", [](const FileWatcherTest& t) {
             fs::remove(t.Path("effect.fx"));
             t.Write("effect.fx", "new");
         }},
    };
    auto clock = FileWatcher::Clock::now();
    for (const auto& save : saves) {
        SCOPED_TRACE(save.how);
        save.save(*this);
        // The call at the current clock is the first to see this save. Exactly one report 100ms
        // later means each save style, rename and delete included, yields one change for the
        // watched name.
        EXPECT_TRUE(m_watcher.TakeSettled(clock).empty());
        clock += 100ms;
        EXPECT_EQ(m_watcher.TakeSettled(clock).size(), 1u);
    }
}

TEST_F(FileWatcherTest, RelativeNamesAndMissingFolders)
{
    // The working folder is restored at the end even when an EXPECT fails, since EXPECT does not
    // leave the test.
    const auto previous = fs::current_path();
    fs::current_path(m_folder);
    EXPECT_TRUE(m_watcher.Watch("./other.txt"));
    EXPECT_TRUE(m_watcher.IsWatched(Path("other.txt")));
    EXPECT_TRUE(m_watcher.Watch("other.txt"));
    // "./other.txt" and "other.txt" resolve to the same file, so the count is effect.fx plus
    // other.txt, which is 2.
    EXPECT_EQ(m_watcher.WatchedCount(), 2u);
    fs::current_path(previous);
    EXPECT_FALSE(m_watcher.Watch(Path("no such folder/file.fx")));
    EXPECT_EQ(m_watcher.WatchedCount(), 2u);
}

}  // namespace
