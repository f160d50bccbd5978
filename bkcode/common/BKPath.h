#pragma once
// CBKPath: the current directory, file search by pattern, and path helpers.

#include "bkcode/common/BKAVLTree.h"
#include "bkcode/common/BKString.h"
#include "platform/os/FileSystem.h"

namespace Brakko::Common {

class CBKPath {
public:
    static constexpr unsigned kAttributeDirectory = fendrel::os::kFileAttributeDirectory;
    // The longest current directory we hand out.
    static constexpr size_t kMaxPath = 260;

    CBKPath();
    CBKPath(const CBKPath&) = delete;
    CBKPath& operator=(const CBKPath&) = delete;
    virtual ~CBKPath();

    // Throws CBKException with the system's text on failure, or when the
    // directory is longer than kMaxPath characters.
    static Data::CBKString GetCurrentDirectory();

    // A pattern that differs (ignoring case) from the last one starts a new
    // search; the same pattern continues it. True when a file was found; the
    // hit is then in GetFindData(). Read failures throw CBKException.
    bool FindNext(const char* pattern);
    const fendrel::os::FindData& GetFindData() const { return m_sFindData; }
    const char* GetFoundName() const { return m_sFindData.name; }
    bool IsFoundDirectory() const { return (m_sFindData.attributes & kAttributeDirectory) != 0; }

    // The part after the last separator ("\" or "/") that comes before the
    // final character; the path itself when it has none.
    static Data::CBKString GetFileName(const char* path);

    // Backslash, slash, colon, asterisk, question mark, double quote,
    // less-than, greater-than and vertical bar cannot occur in a file name.
    bool IsValidFileNameChar(char c) const { return m_CInvalidChars.Find(c) == nullptr; }
    bool IsValidFileName(const char* name) const;

private:
    fendrel::os::FileSearch m_CSearch;
    Data::CBKString m_CPattern;
    bool m_bSearching = false;
    fendrel::os::FindData m_sFindData;
    Data::CBKAVLTree<char> m_CInvalidChars;
};

}  // namespace Brakko::Common
