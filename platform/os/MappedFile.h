// Plain files for the stream layer: open with a creation disposition, seek,
// write, and map a whole file read-only.
//
// Every function reports failure by its return value and leaves the reason in
// errno, so the caller can fetch the system's text (BKGetLastErrorString).
#pragma once

#include <cstddef>
#include <cstdint>

namespace fendrel::os {

constexpr int kInvalidFile = -1;

enum class FileCreation {
    CreateAlways,      // create, truncating an existing file
    CreateNew,         // create; fail if it exists
    OpenAlways,        // open, creating a missing file
    OpenExisting,      // open; fail if missing
    TruncateExisting,  // open and truncate; fail if missing
};

// Returns a descriptor or kInvalidFile. With regularOnly, anything but a
// regular file (a directory, a pipe, a device) is refused; such a file is
// also never waited on while opening.
int OpenFile(const char* path, bool read, bool write, FileCreation creation, bool regularOnly);
bool CloseFile(int file);
// True when `path` names an existing regular file (following links).
bool IsRegularFile(const char* path);
// Size in bytes, or -1.
int64_t GetFileSize(int file);
// origin 0, 1, 2: from start, current, end. Returns the new offset or -1.
int64_t SeekFile(int file, int64_t offset, int origin);
// Writes all of it (retrying short writes); returns the bytes written or -1.
int64_t WriteFile(int file, const void* data, size_t size);

// A whole file mapped read-only. An empty file maps to a valid, empty view.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the first `size` bytes of `file`. The view stays valid after the
    // descriptor is closed, until Unmap.
    bool Map(int file, size_t size);
    // Returns false (errno set) if the system refused; the view is gone
    // either way. Unmapping nothing succeeds.
    bool Unmap();

    bool IsMapped() const { return m_pData != nullptr; }
    const void* Data() const { return m_pData; }
    size_t Size() const { return m_uSize; }

private:
    const void* m_pData = nullptr;
    size_t m_uSize = 0;
};

}  // namespace fendrel::os
