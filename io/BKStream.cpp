/*
 * Implements the stream family over the platform's file layer and plain memory blocks.
 * CBKSeekableStream supplies the shared seek arithmetic and the block-read helper. The mapped
 * input file and the memory streams both read by copying from a pointer kept equal to base plus
 * position. File streams open through OpenFile, which sets the handle, size and position only
 * after every check succeeds. The output file writes through the handle and tracks position and
 * size itself. The text writers format into small stack buffers and pass the text to Write.
 */
#include "io/BKStream.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKFormat.h"
#include "io/BKResources.h"

namespace Brakko::IO {

using Brakko::Data::Exceptions::CBKException;
using Brakko::Data::Exceptions::CBKFileNotFoundException;

namespace {

// Builds a message with the system's formatter (at most 1023 characters).
template <class... Args>
CBKException MakeException(const char* format, Args... args)
{
    char text[Brakko::Common::BK_FORMAT_BUFFER_SIZE];
    Brakko::Common::BKFormat(text, sizeof(text), format, args...);
    return CBKException(text);
}

// The first flag in this order wins. For example, BK_OPEN_ALWAYS|BK_OPEN_CREATE_NEW gives
// CreateNew, and a mode with no creation flag (BK_OPEN_READ|BK_OPEN_EXISTING) gives OpenExisting.
fendrel::os::FileCreation CreationFromMode(int mode)
{
    using fendrel::os::FileCreation;
    if (mode & BK_OPEN_CREATE_ALWAYS)
        return FileCreation::CreateAlways;
    if (mode & BK_OPEN_CREATE_NEW)
        return FileCreation::CreateNew;
    if (mode & BK_OPEN_ALWAYS)
        return FileCreation::OpenAlways;
    if (mode & BK_OPEN_TRUNCATE_EXISTING)
        return FileCreation::TruncateExisting;
    return FileCreation::OpenExisting;
}

}  // namespace

// --- seekable core -------------------------------------------------------------

int64_t CBKSeekableStream::SeekTarget(int offset, int origin, int64_t endBase) const
{
    // The sum is taken in 64 bits: a position of INT_MAX plus an offset of 1 gives 2147483648
    // rather than a negative int, and the range checks then reject it.
    switch (origin) {
    case BK_SEEK_BEGIN: return offset;
    case BK_SEEK_CURRENT: return int64_t(m_iPosition) + offset;
    case BK_SEEK_END: return endBase + offset;
    default: return -1;
    }
}

int CBKSeekableStream::SeekInBlock(int offset, int origin)
{
    // With the memory rule on a block of size 10, Seek(0, BK_SEEK_END) lands on 9 and Seek(1,
    // BK_SEEK_END) gives 10, which fails. On an empty block every seek fails.
    int64_t target = SeekTarget(offset, origin, int64_t(m_iSize) - 1);
    if (target < 0 || target >= m_iSize) {
        m_iPosition = -1;
        return -1;
    }
    m_bEOF = false;
    m_iPosition = int(target);
    return m_iPosition;
}

int CBKSeekableStream::ReadableInBlock(int length) const
{
    // A stream that is closed or at position -1 (after a failed seek) has no
    // valid read address: it delivers nothing rather than reading outside.
    if (!m_bOpen || m_bEOF || length <= 0 || m_iPosition < 0 || m_iPosition >= m_iSize)
        return 0;
    // Clamps to what is left: for size 10, position 7 and length 5, the result is 3.
    int remaining = m_iSize - m_iPosition;
    return length < remaining ? length : remaining;
}

// --- file base -----------------------------------------------------------------

template <class T>
CBKFStream<T>::~CBKFStream()
{
    if (m_hFile != fendrel::os::kInvalidFile)
        fendrel::os::CloseFile(m_hFile);
}

template <class T>
int CBKFStream<T>::Seek(int offset, int origin)
{
    // The file rule allows target == size: on a 10-element file, Seek(0, BK_SEEK_END) returns 10
    // with the end flag set.
    int64_t target = SeekTarget(offset, origin, m_iSize);
    if (target < 0 || target > m_iSize) {
        m_iPosition = -1;
        return -1;
    }
    // The system offset is in bytes, so the element position is scaled by sizeof(T).
    if (fendrel::os::SeekFile(m_hFile, target * int64_t(sizeof(T)), BK_SEEK_BEGIN) < 0)
        throw CBKException(BKGetLastErrorString());
    m_iPosition = int(target);
    m_bEOF = m_iPosition >= m_iSize;
    return m_iPosition;
}

template <class T>
void CBKFStream<T>::OpenFile(const CBKString& name, int mode, bool forReading)
{
    fendrel::os::FileCreation creation = CreationFromMode(mode);
    // An input file is only ever read (its view is read-only), so it asks for
    // read access alone: read-only files and media stay readable.
    bool read = forReading || (m_iAccess & eAccessRead) != 0;
    bool write = !forReading && (m_iAccess & eAccessWrite) != 0;
    int file = fendrel::os::OpenFile(name.c_str(), read, write, creation, forReading);
    if (file == fendrel::os::kInvalidFile)
        throw CBKFileNotFoundException(CBKString(BKGetLastErrorString()), name);

    int64_t bytes = fendrel::os::GetFileSize(file);
    int64_t position = 0;
    // Only OpenAlways moves the system pointer to the end, so appending starts after the existing
    // bytes.
    if (bytes >= 0 && creation == fendrel::os::FileCreation::OpenAlways)
        position = fendrel::os::SeekFile(file, 0, BK_SEEK_END);
    if (bytes < 0 || position < 0) {
        // The reason is captured before CloseFile can change the system's last error, and the
        // handle is closed so it is not lost.
        CBKString reason(BKGetLastErrorString());
        fendrel::os::CloseFile(file);
        throw CBKFileNotFoundException(reason, name);
    }
    // Sizes and positions are counted in elements and stored as int, so a larger file is refused.
    if (bytes / int64_t(sizeof(T)) > INT_MAX) {
        fendrel::os::CloseFile(file);
        throw MakeException("The file '%s' is too large: streams hold at most %d bytes", name.c_str(), INT_MAX);
    }

    // Members are set only after every check passes, so a failed open does not leave a half-filled
    // stream.
    m_hFile = file;
    m_CFileName = name;
    m_iMode = mode;
    m_iSize = int(bytes / int64_t(sizeof(T)));
    m_iPosition = int(position / int64_t(sizeof(T)));
    m_bEOF = m_iPosition >= m_iSize;
    m_bOpen = true;
}

template <class T>
void CBKFStream<T>::CloseFile()
{
    if (m_hFile == fendrel::os::kInvalidFile)
        return;
    int file = m_hFile;
    // The handle and open flag are cleared before the system call, so even when the close throws,
    // the stream is closed and a second CloseFile does nothing.
    m_hFile = fendrel::os::kInvalidFile;
    m_bOpen = false;
    if (!fendrel::os::CloseFile(file))
        throw MakeException("An error occurred closing the file '%s' :'%s'", m_CFileName.c_str(),
                            BKGetLastErrorString());
}

// --- input file ----------------------------------------------------------------

template <class T>
CBKIFStream<T>::~CBKIFStream()
{
    // The destructor takes the non-throwing path.
    Release(false);
}

template <class T>
void CBKIFStream<T>::Open(const CBKString& name)
{
    Close();
    this->OpenFile(name, BK_OPEN_READ | BK_OPEN_EXISTING, true);
    // If mapping fails, Release(false) closes the handle, and the exception carries the reason
    // captured before that close.
    if (!m_CMapping.Map(this->m_hFile, size_t(this->m_iSize) * sizeof(T))) {
        CBKString reason(BKGetLastErrorString());
        Release(false);
        throw CBKException(reason);
    }
    m_pBase = static_cast<const T*>(m_CMapping.Data());
    m_pCurrent = m_pBase;
}

template <class T>
int CBKIFStream<T>::Read(T* buffer, int length)
{
    // ReadFromBlock moves the position and end flag. The pointer and read count move here, keeping
    // m_pCurrent equal to m_pBase plus the position.
    const int count = this->ReadFromBlock(buffer, m_pCurrent, length);
    m_pCurrent += count;
    this->m_iReadCount += count;
    return count;
}

template <class T>
int CBKIFStream<T>::Seek(int offset, int origin)
{
    int position = CBKFStream<T>::Seek(offset, origin);
    // After a failed seek the pointer stays where it was, but the position of -1 blocks reads
    // until a good seek. A position equal to the size points one past the end, where nothing is
    // read.
    if (position >= 0)
        m_pCurrent = m_pBase + position;
    return position;
}

template <class T>
void CBKIFStream<T>::Close()
{
    Release(true);
}

template <class T>
void CBKIFStream<T>::Release(bool throwOnFailure)
{
    m_pBase = nullptr;
    m_pCurrent = nullptr;
    this->m_bOpen = false;
    // In throwing mode, an unmap failure closes the handle directly and then throws. In
    // non-throwing mode, unmap and close failures are ignored.
    if (!m_CMapping.Unmap() && throwOnFailure) {
        const char* reason = BKGetLastErrorString();
        if (this->m_hFile != fendrel::os::kInvalidFile)
            fendrel::os::CloseFile(this->m_hFile);
        this->m_hFile = fendrel::os::kInvalidFile;
        throw MakeException("An error occurred when unmapping a view for file '%s' :'%s'",
                            this->m_CFileName.c_str(), reason);
    }
    // Throwing mode goes through CloseFile so that close errors are reported.
    if (throwOnFailure) {
        this->CloseFile();
    } else if (this->m_hFile != fendrel::os::kInvalidFile) {
        fendrel::os::CloseFile(this->m_hFile);
        this->m_hFile = fendrel::os::kInvalidFile;
    }
}

// --- output file ---------------------------------------------------------------

template <class T>
CBKOFStream<T>::~CBKOFStream()
{
    if (this->m_hFile != fendrel::os::kInvalidFile) {
        fendrel::os::CloseFile(this->m_hFile);
        this->m_hFile = fendrel::os::kInvalidFile;
    }
}

template <class T>
void CBKOFStream<T>::Open(const CBKString& name, int mode)
{
    // A CloseFile on a stream with no file does nothing.
    this->CloseFile();
    this->OpenFile(name, mode, false);
}

template <class T>
int CBKOFStream<T>::Write(const T* buffer, int length)
{
    // A zero or negative length writes nothing and leaves the counts alone.
    if (length <= 0)
        return 0;
    int64_t written = -1;
    // A null buffer or closed handle becomes a failure with errno set (EFAULT or EBADF) and takes
    // the same throwing path as a refused system write.
    if (buffer == nullptr)
        errno = EFAULT;
    else if (this->m_hFile == fendrel::os::kInvalidFile)
        errno = EBADF;
    else
        written = fendrel::os::WriteFile(this->m_hFile, buffer, size_t(length) * sizeof(T));
    if (written < 0)
        throw MakeException("Error writing to file '%s' : '%s'", this->m_CFileName.c_str(), BKGetLastErrorString());

    this->m_iWriteCount += length;
    int64_t position;
    // For size 10, position 8 and a write of 5, the position becomes 13, the size grows to 13 and
    // the end flag is set. The position is capped at INT_MAX.
    if (this->m_iPosition >= 0)
        position = int64_t(this->m_iPosition) + length;
    else  // after a failed seek the system's pointer is the only truth
        position = fendrel::os::SeekFile(this->m_hFile, 0, BK_SEEK_CURRENT) / int64_t(sizeof(T));
    if (position > INT_MAX)
        position = INT_MAX;
    this->m_iPosition = int(position);
    if (this->m_iPosition > this->m_iSize)
        this->m_iSize = this->m_iPosition;
    this->m_bEOF = this->m_iPosition >= this->m_iSize;
    return length;
}

template <class T>
void CBKOFStream<T>::Close()
{
    this->CloseFile();
}

// --- memory --------------------------------------------------------------------

template <class T>
int CBKMStream<T>::Read(T* buffer, int length)
{
    // Same step as the mapped input file: pointer and position advance together.
    const int count = this->ReadFromBlock(buffer, m_pCurrent, length);
    m_pCurrent += count;
    this->m_iReadCount += count;
    return count;
}

template <class T>
int CBKMStream<T>::Seek(int offset, int origin)
{
    int position = this->SeekInBlock(offset, origin);
    if (position >= 0)
        m_pCurrent = m_pBase + position;
    return position;
}

template <class T>
void CBKMStream<T>::Attach(T* base, int size, int releaseMode)
{
    m_pBase = base;
    m_pCurrent = base;
    m_iReleaseMode = releaseMode;
    // A null base or non-positive size makes an empty stream, with the end flag set but the stream
    // open.
    this->m_iSize = (base != nullptr && size > 0) ? size : 0;
    this->m_iPosition = 0;
    this->m_bEOF = this->m_iSize == 0;
    this->m_bOpen = true;
}

template <class T>
void CBKMStream<T>::ReleaseBlock()
{
    // The members are cleared before the block is freed. The size and position stay as they were,
    // but ReadableInBlock refuses a closed stream, so nothing is read. eReleaseNone and any
    // unknown mode free nothing.
    T* block = m_pBase;
    m_pBase = nullptr;
    m_pCurrent = nullptr;
    this->m_bOpen = false;
    switch (m_iReleaseMode) {
    case eReleaseFree: std::free(block); break;
    case eReleaseDelete: delete block; break;
    case eReleaseDeleteArray: delete[] block; break;
    default: break;
    }
}

template <class T>
CBKIMStream<T>::CBKIMStream(T* base, int size, int releaseMode)
{
    this->Attach(base, size, releaseMode);
}

template <class T>
CBKIMStream<T>::~CBKIMStream()
{
    // After a Close the base is already null, and free or delete of null does nothing, so the
    // block is not freed twice.
    this->ReleaseBlock();
}

template <class T>
void CBKIMStream<T>::Open(const CBKString&)
{
    throw new CBKException("Open is not supported on CBKIMStream");
}

template <class T>
void CBKIMStream<T>::Close()
{
    this->ReleaseBlock();
}

// --- resources -----------------------------------------------------------------

CBKIResByteStream::CBKIResByteStream(int resourceId) : CBKIMStream<char>(nullptr, 0, eReleaseNone)
{
    const void* data = nullptr;
    int size = 0;
    if (!BKFindResource(resourceId, data, size)) {
        // On a miss the stream is marked closed and errno set to ENOENT before the message is
        // built.
        errno = ENOENT;
        m_bOpen = false;
        throw MakeException("Finding resource of type '%s' failed: %s.", "IMAGE", BKGetLastErrorString());
    }
    m_iResource = resourceId;
    m_pLoadedResource = data;
    // Registered bytes are read-only; a stream that is not the owner never
    // writes through its base.
    Attach(const_cast<char*>(static_cast<const char*>(data)), size, eReleaseNone);
}

CBKIResByteStream::~CBKIResByteStream() = default;

void CBKIResByteStream::Close()
{
    // With eReleaseNone nothing is freed; this only closes the stream and drops the resource
    // pointer.
    ReleaseBlock();
    m_pLoadedResource = nullptr;
}

// --- fan-out and debugger output -----------------------------------------------

template <class T>
void CBKOMultiStream<T>::AddStream(IBKOStream<T>* target)
{
    // Null targets are skipped, so Write and Close never call through null.
    if (target != nullptr)
        m_aTargets.push_back(target);
}

template <class T>
int CBKOMultiStream<T>::Write(const T* buffer, int length)
{
    // The targets' return values are ignored and the full length is reported. An exception from
    // one target stops the later ones.
    for (IBKOStream<T>* target : m_aTargets)
        target->Write(buffer, length);
    if (length > 0)
        this->m_iWriteCount += length;
    return length;
}

template <class T>
void CBKOMultiStream<T>::Close()
{
    for (IBKOStream<T>* target : m_aTargets)
        target->Close();
    this->m_bOpen = false;
}

int CBKOByteDbgStream::Write(const char* buffer, int length)
{
    if (buffer == nullptr || length <= 0)
        return 0;
    // Each write is flushed so debug text appears at once, even if the process dies right after.
    std::fwrite(buffer, 1, size_t(length), stderr);
    std::fflush(stderr);
    m_iWriteCount += length;
    return length;
}

// --- text writers --------------------------------------------------------------

namespace {

IBKOStream<char>& WriteText(IBKOStream<char>& out, const char* text, size_t length)
{
    // Write takes an int, so longer text is cut to INT_MAX characters.
    if (length > 0)
        out.Write(text, int(length > size_t(INT_MAX) ? INT_MAX : length));
    return out;
}

template <class Number>
IBKOStream<char>& WriteNumber(IBKOStream<char>& out, Number value)
{
    // 32 characters hold any 64-bit integer (20 digits plus a sign). to_chars writes no
    // terminator, so the length comes from result.ptr.
    char text[32];
    auto result = std::to_chars(text, text + sizeof(text), value);
    return WriteText(out, text, size_t(result.ptr - text));
}

}  // namespace

IBKOStream<char>& operator<<(IBKOStream<char>& out, const char* text)
{
    // A null pointer writes nothing.
    return text != nullptr ? WriteText(out, text, std::strlen(text)) : out;
}

IBKOStream<char>& operator<<(IBKOStream<char>& out, const CBKString& text)
{
    return WriteText(out, text.c_str(), size_t(text.GetLength()));
}

IBKOStream<char>& operator<<(IBKOStream<char>& out, float value)
{
    char text[64];
    int length = Brakko::Common::BKFloatToText(value, text, sizeof(text));
    // A length of zero or less from the float formatter writes nothing.
    return WriteText(out, text, length > 0 ? size_t(length) : 0);
}

IBKOStream<char>& operator<<(IBKOStream<char>& out, bool value)
{
    return value ? WriteText(out, "true", 4) : WriteText(out, "false", 5);
}

IBKOStream<char>& operator<<(IBKOStream<char>& out, int64_t value)
{
    return WriteNumber(out, value);
}

IBKOStream<char>& operator<<(IBKOStream<char>& out, unsigned int value)
{
    return WriteNumber(out, value);
}

IBKOStream<char>& operator<<(IBKOStream<char>& out, int value)
{
    return WriteNumber(out, value);
}

// Only the char forms are built here; the header's extern declarations keep other units from
// instantiating them.
template class CBKIStream<char>;
template class CBKOStream<char>;
template class CBKFStream<char>;
template class CBKIFStream<char>;
template class CBKOFStream<char>;
template class CBKMStream<char>;
template class CBKIMStream<char>;
template class CBKIONullStream<char>;
template class CBKOMultiStream<char>;

}  // namespace Brakko::IO
