#pragma once
// Tells which of a set of files changed, through the kernel's inotify.
//
// The folders of the watched files are watched rather than the files: editors
// often save by writing a new file and renaming it over the old one, which a
// watch on the old file would not see. Events for other names in those
// folders are ignored. A change is reported once the file has stayed quiet
// for the settle time, since editors write in several steps.
//
// Nothing waits: TakeSettled reads what the kernel has queued and returns.

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fendrel::os {

class FileWatcher {
public:
    using Clock = std::chrono::steady_clock;

    explicit FileWatcher(std::chrono::milliseconds settle = std::chrono::milliseconds(100));
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // False when the kernel gave no inotify instance; nothing is reported then.
    bool IsAvailable() const { return m_fd >= 0; }

    // Watches a file; a relative name is taken from the current directory.
    // False when its folder cannot be watched. Watching a file twice is fine.
    bool Watch(const std::string& path);
    bool IsWatched(const std::string& path) const;
    std::size_t WatchedCount() const { return m_files.size(); }

    // The watched files (absolute, as AbsolutePath gives them) whose last
    // change lies at least the settle time before `now`, each once. When the
    // kernel's queue overflowed, every watched file counts as changed.
    std::vector<std::string> TakeSettled(Clock::time_point now = Clock::now());

    // The absolute, lexically normal form of a path, under which files are
    // watched and reported.
    static std::string AbsolutePath(const std::string& path);

private:
    void ReadEvents(Clock::time_point now);

    int m_fd = -1;
    std::chrono::milliseconds m_settle;
    std::unordered_map<int, std::string> m_folderOfWatch;
    std::unordered_map<std::string, int> m_watchOfFolder;
    std::unordered_set<std::string> m_files;
    std::unordered_map<std::string, Clock::time_point> m_lastChange;  // changed, not yet settled
};

}  // namespace fendrel::os
