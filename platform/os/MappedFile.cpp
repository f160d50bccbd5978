/*
 * Thin POSIX wrappers for the stream layer that report failure through the return value and leave
 * the reason in errno, retrying calls interrupted by signals. OpenFile turns the creation
 * disposition into open flags. With regularOnly, it opens non-blocking, checks the type with fstat
 * and then clears O_NONBLOCK again. MappedFile holds either a private read-only mapping or the
 * shared kEmptyView for a zero size, and Unmap tells the two apart by address so that only real
 * mappings reach munmap.
 */
#include "platform/os/MappedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fendrel::os {

namespace {

// Stands in for the view of an empty file: mmap refuses zero lengths, but
// callers expect a valid address for every open file.
const char kEmptyView[1] = {0};

// Without O_CREAT, TruncateExisting and OpenExisting fail on a missing file. The final return only
// covers values outside the enum.
int CreationFlags(FileCreation creation)
{
    switch (creation) {
    case FileCreation::CreateAlways: return O_CREAT | O_TRUNC;
    case FileCreation::CreateNew: return O_CREAT | O_EXCL;
    case FileCreation::OpenAlways: return O_CREAT;
    case FileCreation::OpenExisting: return 0;
    case FileCreation::TruncateExisting: return O_TRUNC;
    }
    return 0;
}

}  // namespace

int OpenFile(const char* path, bool read, bool write, FileCreation creation, bool regularOnly)
{
    if (path == nullptr || (!read && !write)) {
        errno = EINVAL;
        return kInvalidFile;
    }
    // O_CLOEXEC keeps the descriptor out of programs started through exec.
    int flags = O_CLOEXEC | CreationFlags(creation);
    flags |= (read && write) ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
    // A pipe opened for reading would wait for a writer; never block here.
    if (regularOnly)
        flags |= O_NONBLOCK;

    int file;
    do {
        // The mode 0666 is used only when O_CREAT creates the file, and the process umask narrows
        // it.
        file = ::open(path, flags, 0666);
    } while (file < 0 && errno == EINTR);
    if (file < 0)
        return kInvalidFile;

    if (regularOnly) {
        struct stat info;
        int reason = 0;
        // The reason is kept apart from errno because the close below may overwrite errno.
        if (::fstat(file, &info) != 0)
            reason = errno;
        else if (S_ISDIR(info.st_mode))
            reason = EISDIR;
        else if (!S_ISREG(info.st_mode))
            reason = EINVAL;
        if (reason != 0) {
            ::close(file);
            errno = reason;
            return kInvalidFile;
        }
        // Once the type check has passed, O_NONBLOCK is cleared so later reads and writes block as
        // usual.
        int status = ::fcntl(file, F_GETFL);
        if (status >= 0)
            ::fcntl(file, F_SETFL, status & ~O_NONBLOCK);
    }
    return file;
}

bool CloseFile(int file)
{
    if (file < 0) {
        errno = EBADF;
        return false;
    }
    // After an interrupted close the descriptor is gone on Linux: no retry.
    return ::close(file) == 0 || errno == EINTR;
}

bool IsRegularFile(const char* path)
{
    struct stat info;
    return path != nullptr && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

int64_t GetFileSize(int file)
{
    struct stat info;
    if (::fstat(file, &info) != 0)
        return -1;
    // A file that is not regular, such as a pipe, reports size 0 rather than -1.
    return S_ISREG(info.st_mode) ? int64_t(info.st_size) : 0;
}

int64_t SeekFile(int file, int64_t offset, int origin)
{
    // The origin indexes this table; origin 2 with offset -4, for example, lands four bytes before
    // the end.
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) {
        errno = EINVAL;
        return -1;
    }
    off_t result = ::lseek(file, off_t(offset), whence[origin]);
    return result < 0 ? -1 : int64_t(result);
}

int64_t WriteFile(int file, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        // A write may take fewer bytes than asked. If 10 of 16 are taken, the next pass writes the
        // last 6 from bytes + 10.
        ssize_t written = ::write(file, bytes + done, size - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // A write that takes nothing would repeat forever, so it ends the loop as EIO.
        if (written == 0) {
            errno = EIO;
            return -1;
        }
        done += size_t(written);
    }
    return int64_t(done);
}

MappedFile::~MappedFile()
{
    Unmap();
}

bool MappedFile::Map(int file, size_t size)
{
    // Any earlier view is released first, and if that fails the new file is not mapped.
    if (!Unmap())
        return false;
    if (size == 0) {
        m_pData = kEmptyView;
        m_uSize = 0;
        return true;
    }
    // The mapping starts at offset 0 and cannot be written, so readers see the file's contents but
    // cannot change them.
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
    if (view == MAP_FAILED)
        return false;
    m_pData = view;
    m_uSize = size;
    return true;
}

bool MappedFile::Unmap()
{
    if (m_pData == nullptr)
        return true;
    // The fields are cleared before munmap, so the object reads as unmapped even when munmap
    // fails.
    const void* view = m_pData;
    size_t size = m_uSize;
    m_pData = nullptr;
    m_uSize = 0;
    // The empty view is a static array, not a mapping, so munmap never sees it.
    if (view == kEmptyView)
        return true;
    return ::munmap(const_cast<void*>(view), size) == 0;
}

}  // namespace fendrel::os
