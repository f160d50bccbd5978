/*
 * Wraps the platform's file system calls: the current directory, a pattern search whose state
 * persists between FindNext calls, and name checks against a tree of forbidden characters filled
 * in the constructor. Platform failures become CBKException with the text for the returned error
 * code.
 */
#include "bkcode/common/BKPath.h"

#include <cerrno>
#include <cstring>

#include "bkcode/common/BKException.h"

namespace Brakko::Common {

namespace {
[[noreturn]] void ThrowSystemError(int error)
{
    errno = error;
    throw Data::Exceptions::CBKException(BKGetLastErrorString());
}
}  // namespace

CBKPath::CBKPath()
{
    for (char c : {'\\', '/', ':', '*', '?', '"', '<', '>', '|'}) m_CInvalidChars.Insert(c);
}

CBKPath::~CBKPath()
{
    m_CSearch.Close();
}

Data::CBKString CBKPath::GetCurrentDirectory()
{
    char buffer[kMaxPath + 1];
    int error = 0;
    if (!fendrel::os::CurrentDirectory(buffer, sizeof buffer, error)) ThrowSystemError(error);
    return Data::CBKString(buffer);
}

bool CBKPath::FindNext(const char* pattern)
{
    // A null pattern is treated as the empty pattern.
    if (!pattern) pattern = "";
    int error = 0;
    bool found;
    // A change of pattern closes the old search and opens a new one, so alternating two patterns
    // restarts the search on each call.
    if (!m_bSearching || m_CPattern != pattern) {
        m_CSearch.Close();
        m_CPattern = pattern;
        m_bSearching = true;
        found = m_CSearch.First(pattern, m_sFindData, error);
        // A search that finds nothing is not an error.
        return found;
    }
    if (!m_CSearch.IsOpen()) return false;
    found = m_CSearch.Next(m_sFindData, error);
    // Only a failed Next with a nonzero error throws; otherwise false just means no more files.
    if (!found && error) ThrowSystemError(error);
    return found;
}

Data::CBKString CBKPath::GetFileName(const char* path)
{
    if (!path) return Data::CBKString();
    size_t length = std::strlen(path);
    // The scan starts one before the last character, so a trailing separator is kept: "a/b/" gives
    // "b/" and "c:\x" gives "x".
    for (size_t i = length >= 1 ? length - 1 : 0; i-- > 0;) {
        if (path[i] == '\\' || path[i] == '/') return Data::CBKString(path + i + 1);
    }
    return Data::CBKString(path);
}

bool CBKPath::IsValidFileName(const char* name) const
{
    // Null and empty names are rejected before the character loop.
    if (!name || !*name) return false;
    for (; *name; ++name)
        if (!IsValidFileNameChar(*name)) return false;
    return true;
}

}  // namespace Brakko::Common
