/*
 * Gives a find-first/find-next directory search on POSIX. First splits the pattern into a
 * directory and a glob, reads every matching entry at once into m_aHits with its type, size, times
 * and write permission, sorts them by name ignoring case, then hands out the first. Next returns
 * the remaining hits in that order, and Close drops them. Failures come back as errno values
 * through an out parameter, with 0 meaning simply nothing found.
 */
#include "platform/os/FileSystem.h"

#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fendrel::os {

namespace {
void SplitPattern(const char* pattern, std::string& directory, std::string& glob)
{
    std::string text = pattern ? pattern : "";
    std::replace(text.begin(), text.end(), '\\', '/');
    size_t slash = text.rfind('/');
    if (slash == std::string::npos) {
        directory = ".";
        glob = text;
    } else {
        directory = slash == 0 ? "/" : text.substr(0, slash);
        glob = text.substr(slash + 1);
    }
    // Without this, fnmatch would demand a dot in every name, so "*.*" is widened to every entry.
    if (glob == "*.*") glob = "*";
}
}  // namespace

bool FileSearch::First(const char* pattern, FindData& data, int& error)
{
    Close();
    error = 0;
    std::string directory, glob;
    SplitPattern(pattern, directory, glob);
    // A pattern ending in a separator has nothing to match: false with error 0.
    if (glob.empty()) return false;

    DIR* dir = opendir(directory.c_str());
    if (!dir) {
        // A missing directory is not an error, just no hits; other failures pass errno on.
        error = errno == ENOENT || errno == ENOTDIR ? 0 : errno;
        return false;
    }
    m_bOpen = true;
    // readdir returns null both at the end and on failure, so errno is cleared before each call to
    // tell them apart.
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // FNM_CASEFOLD makes matching ignore case, as the sort below does.
        if (fnmatch(glob.c_str(), name, FNM_CASEFOLD) != 0) continue;
        FindData hit;
        std::string full = directory + "/" + name;
        struct stat info;
        if (stat(full.c_str(), &info) == 0) {
            hit.attributes = S_ISDIR(info.st_mode) ? kFileAttributeDirectory : kFileAttributeNormal;
            if (!(info.st_mode & S_IWUSR)) hit.attributes |= kFileAttributeReadOnly;
            hit.size = S_ISDIR(info.st_mode) ? 0 : std::uint64_t(info.st_size);
            hit.accessTime = info.st_atime;
            hit.writeTime = info.st_mtime;
        } else {
            hit.attributes = kFileAttributeNormal;  // a dangling link: still a name
        }
        // Names longer than the buffer are cut off.
        std::strncpy(hit.name, name, sizeof hit.name - 1);
        m_aHits.push_back(hit);
        errno = 0;
    }
    int readError = errno;
    closedir(dir);
    if (readError) {
        Close();
        error = readError;
        return false;
    }
    std::sort(m_aHits.begin(), m_aHits.end(),
              [](const FindData& a, const FindData& b) { return strcasecmp(a.name, b.name) < 0; });
    // An empty hit list makes Next return false with error 0.
    return Next(data, error);
}

bool FileSearch::Next(FindData& data, int& error)
{
    error = 0;
    if (!m_bOpen) {
        // Next without a successful First reports EBADF.
        error = EBADF;
        return false;
    }
    if (m_iNext >= m_aHits.size()) return false;
    data = m_aHits[m_iNext++];
    return true;
}

void FileSearch::Close()
{
    m_aHits.clear();
    m_iNext = 0;
    m_bOpen = false;
}

bool CurrentDirectory(char* out, size_t size, int& error)
{
    if (!getcwd(out, size)) {
        error = errno;
        // On failure the buffer is left as an empty string when it has any room.
        if (size) out[0] = '\0';
        return false;
    }
    error = 0;
    return true;
}

}  // namespace fendrel::os
