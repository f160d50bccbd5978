#pragma once
// File search and the current directory.
//
// A search pattern is a directory part and a name glob ("*" and "?"); "\" and
// "/" are both accepted as separators and a pattern without a directory
// searches the current directory. Names match without regard to letter case,
// "*.*" matches every name, and "." and ".." are never reported. Hits come in
// ascending name order (case-insensitive) so that searches are repeatable.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fendrel::os {

inline constexpr std::uint32_t kFileAttributeReadOnly = 0x01;
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;
inline constexpr std::uint32_t kFileAttributeNormal = 0x80;

struct FindData {
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
    std::int64_t accessTime = 0;  // seconds since 1970
    std::int64_t writeTime = 0;
    char name[260] = {};          // longer names are cut
};

class FileSearch {
public:
    FileSearch() = default;
    FileSearch(const FileSearch&) = delete;
    FileSearch& operator=(const FileSearch&) = delete;

    // Starts a new search. Returns true with the first hit in data; false
    // when nothing matches or the directory cannot be read (error then holds
    // the errno value, 0 for "no match").
    bool First(const char* pattern, FindData& data, int& error);
    // The next hit; false at the end (error 0) or on failure (error set).
    bool Next(FindData& data, int& error);
    void Close();
    bool IsOpen() const { return m_bOpen; }

private:
    std::vector<FindData> m_aHits;
    size_t m_iNext = 0;
    bool m_bOpen = false;
};

// The current directory into out (NUL-terminated). False with error set (ERANGE
// when it does not fit in size bytes).
bool CurrentDirectory(char* out, size_t size, int& error);

}  // namespace fendrel::os
