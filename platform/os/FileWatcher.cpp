/*
 * Keeps one inotify watch per folder of a watched file and maps each watch descriptor back to its
 * folder, so kernel events can be turned into absolute file paths. Watch records the file and adds
 * the folder's watch the first time it is needed. TakeSettled drains the queue through ReadEvents,
 * which stamps each changed watched file with `now`, then hands out and forgets the files whose
 * stamp is at least the settle time old. A file that keeps changing keeps moving its stamp
 * forward, so it is reported only after the writes stop. The descriptor is non-blocking, which is
 * what lets ReadEvents stop once the queue is empty.
 */
#include "platform/os/FileWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fendrel::os {

namespace {

// What counts as a change: contents written (in place or by a new file
// renamed or created under the name) and touched attributes, so that
// `touch` asks for a reload too.
constexpr uint32_t kChangeEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ATTRIB;

}  // namespace

// A failed inotify_init1 leaves m_fd at -1, and Watch and TakeSettled then do nothing.
FileWatcher::FileWatcher(std::chrono::milliseconds settle)
    : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_settle(settle)
{
}

FileWatcher::~FileWatcher()
{
    if (m_fd >= 0)
        close(m_fd);
}

std::string FileWatcher::AbsolutePath(const std::string& path)
{
    // The error_code overload keeps a failing lookup of the current directory from throwing; the
    // path is then normalised as given.
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        absolute = path;
    return absolute.lexically_normal().string();
}

bool FileWatcher::Watch(const std::string& path)
{
    if (m_fd < 0 || path.empty())
        return false;
    // The watched set and the paths built from events both use this form, so "a/../b.txt" and
    // "b.txt" in the same directory name one file.
    const std::string file = AbsolutePath(path);
    if (m_files.count(file))
        return true;
    // Files in one folder share one watch; IN_ONLYDIR makes the call fail when the parent is not a
    // directory.
    const std::string folder = std::filesystem::path(file).parent_path().string();
    if (!m_watchOfFolder.count(folder)) {
        const int watch = inotify_add_watch(m_fd, folder.c_str(), kChangeEvents | IN_ONLYDIR);
        if (watch < 0)
            return false;
        // Both maps are kept in step: events arrive by watch descriptor, while Watch looks the
        // folder up by name to avoid a second watch.
        m_watchOfFolder[folder] = watch;
        m_folderOfWatch[watch] = folder;
    }
    m_files.insert(file);
    return true;
}

bool FileWatcher::IsWatched(const std::string& path) const
{
    return m_files.count(AbsolutePath(path)) != 0;
}

void FileWatcher::ReadEvents(Clock::time_point now)
{
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        // A signal interrupting read is retried; any other error, or a read of nothing, ends the
        // drain.
        const ssize_t got = read(m_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;  // EAGAIN: nothing more queued
        // Each record is a fixed header followed by event.len bytes of NUL-padded name. With len
        // 16, the next record starts sizeof(inotify_event) + 16 bytes on, and the loop stops when
        // a whole header no longer fits.
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof(inotify_event);
            at += ssize_t(sizeof(inotify_event) + event.len);
            // Events were lost, so every watched file is stamped rather than risk missing one.
            if (event.mask & IN_Q_OVERFLOW) {
                for (const std::string& file : m_files)
                    m_lastChange[file] = now;
                continue;
            }
            const auto folder = m_folderOfWatch.find(event.wd);
            if (folder == m_folderOfWatch.end())
                continue;
            if (event.mask & IN_IGNORED) {
                // The folder went away; its files can only come back with it.
                m_watchOfFolder.erase(folder->second);
                m_folderOfWatch.erase(folder);
                continue;
            }
            // A len of 0 is an event on the folder itself rather than on a name in it.
            if (event.len == 0 || !(event.mask & kChangeEvents))
                continue;
            // The padded name ends at its first NUL. Joined to the stored folder, it has the form
            // AbsolutePath gave at Watch, so the lookup in m_files matches.
            const std::string file = (std::filesystem::path(folder->second) / std::string(name)).string();
            if (m_files.count(file))
                m_lastChange[file] = now;
        }
    }
}

std::vector<std::string> FileWatcher::TakeSettled(Clock::time_point now)
{
    std::vector<std::string> settled;
    if (m_fd < 0)
        return settled;
    ReadEvents(now);
    for (auto it = m_lastChange.begin(); it != m_lastChange.end();) {
        // With the default 100 ms, a file stamped at t = 0 is returned by a call at t = 100 ms or
        // later but not at 99 ms. Erasing it means each burst of changes is reported once.
        if (now - it->second >= m_settle) {
            settled.push_back(it->first);
            it = m_lastChange.erase(it);
        } else {
            ++it;
        }
    }
    return settled;
}

}  // namespace fendrel::os
