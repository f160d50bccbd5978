// The stream family: every byte the player reads or writes goes through it.
//
// Contents
//   1. Open-mode flags
//   2. Core, seekable, input and output interfaces (virtual bases, so a class
//      can be input and output, seekable and readable, over one core)
//   3. File streams: CBKFStream (file base), CBKIFStream (input, mapped whole
//      read-only), CBKOFStream (output)
//   4. Memory streams: CBKMStream, CBKIMStream, CBKIResByteStream (artwork
//      compiled into the player, see io/BKResources.h)
//   5. Null, fan-out and debugger-output streams
//   6. Text writers for any output stream
//
// Two seek rules exist on purpose and callers rely on both:
//   file rule   (CBKFStream):  origin 2 is relative to size; positions 0..size
//                              are valid (size itself means "at the end").
//   memory rule (CBKMStream):  origin 2 is relative to size - 1; positions
//                              0..size-1 are valid.
// A seek outside the valid range returns -1 and leaves the position at -1; a
// stream at position -1 reads nothing until the next good seek.
//
// Only the char instantiations exist (they are compiled in io/).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "bkcode/common/BKString.h"
#include "platform/os/MappedFile.h"

namespace Brakko::IO {

using Brakko::Data::CBKString;

// --- 1. Open-mode flags --------------------------------------------------------

// The int given to file constructors and kept by GetMode.
constexpr int BK_OPEN_READ = 0x01;
constexpr int BK_OPEN_WRITE = 0x02;
constexpr int BK_OPEN_CREATE_ALWAYS = 0x04;      // create, or truncate an existing file
constexpr int BK_OPEN_CREATE_NEW = 0x08;         // create; fail if the file exists
constexpr int BK_OPEN_ALWAYS = 0x10;             // open, or create; positioned at the end
constexpr int BK_OPEN_EXISTING = 0x20;           // open; fail if missing
constexpr int BK_OPEN_TRUNCATE_EXISTING = 0x40;  // open and truncate; fail if missing

// Seek origins.
constexpr int BK_SEEK_BEGIN = 0;
constexpr int BK_SEEK_CURRENT = 1;
constexpr int BK_SEEK_END = 2;

// --- 2. Interfaces -------------------------------------------------------------

class IBKStream {
public:
    virtual ~IBKStream() = default;
    virtual bool IsOpen() const = 0;
    virtual bool IsEOF() const = 0;
    virtual int GetMode() const = 0;
    virtual void SetMode(int mode) = 0;
    virtual void Close() = 0;
};

// The shared core. Streams own system resources, so they are not copied.
class CBKStream : public IBKStream {
public:
    bool IsOpen() const override { return m_bOpen; }
    bool IsEOF() const override { return m_bEOF; }
    int GetMode() const override { return m_iMode; }
    void SetMode(int mode) override { m_iMode = mode; }

    CBKStream(const CBKStream&) = delete;
    CBKStream& operator=(const CBKStream&) = delete;

protected:
    CBKStream() = default;

    bool m_bOpen = false;
    bool m_bEOF = false;
    int m_iMode = 0;
};

class IBKSeekableStream : public virtual CBKStream {
public:
    // Returns the new position, or -1 (and the position becomes -1) when the
    // target lies outside the stream. origin: BK_SEEK_BEGIN/CURRENT/END.
    virtual int Seek(int offset, int origin) = 0;
    virtual int GetSize() const = 0;
    virtual int GetPosition() const = 0;
};

class CBKSeekableStream : public IBKSeekableStream {
public:
    int GetSize() const override { return m_iSize; }
    int GetPosition() const override { return m_iPosition; }

protected:
    // The target of a seek before range checks (64-bit, so no overflow);
    // origin 2 counts from endBase (size for files, size - 1 for memory).
    // An unknown origin gives -1.
    int64_t SeekTarget(int offset, int origin, int64_t endBase) const;

    // The memory rule in full, for streams over a block: updates position
    // and end flag and returns the new position or -1.
    int SeekInBlock(int offset, int origin);

    // Bytes a read of `length` may take from a block at the current position
    // (0 when not positioned, at the end, or for a negative length).
    int ReadableInBlock(int length) const;

    // One read from a block at `current`: copies what ReadableInBlock allows
    // into `buffer`, advances the position and the end flag, and returns the
    // element count (the caller advances its own pointer and read count).
    template <class T>
    int ReadFromBlock(T* buffer, const T* current, int length)
    {
        const int count = buffer != nullptr ? ReadableInBlock(length) : 0;
        if (count == 0)
            return 0;
        std::memcpy(buffer, current, size_t(count) * sizeof(T));
        m_iPosition += count;
        if (m_iPosition >= m_iSize)
            m_bEOF = true;
        return count;
    }

    int m_iPosition = -1;
    int m_iSize = 0;
};

template <class T>
class IBKIStream : public virtual CBKStream {
public:
    virtual void Open(const CBKString& name) = 0;
    // Returns the number of elements delivered; 0 at the end.
    virtual int Read(T* buffer, int length) = 0;
    virtual int GetReadCount() const = 0;
};

template <class T>
class CBKIStream : public virtual IBKIStream<T> {
public:
    int GetReadCount() const override { return m_iReadCount; }

protected:
    int m_iReadCount = 0;  // delivered by Read since construction
};

template <class T>
class IBKOStream : public virtual CBKStream {
public:
    // Returns the number of elements accepted.
    virtual int Write(const T* buffer, int length) = 0;
    virtual int GetWriteCount() const = 0;
};

template <class T>
class CBKOStream : public virtual IBKOStream<T> {
public:
    int GetWriteCount() const override { return m_iWriteCount; }

protected:
    int m_iWriteCount = 0;  // accepted by Write since construction
};

// --- 3. File streams -----------------------------------------------------------

template <class T>
class CBKFStream : public CBKSeekableStream {
public:
    // Requested access. Read and write unless narrowed before opening (the
    // running executable, for one, cannot be opened for writing).
    static constexpr int eAccessRead = 0x01;
    static constexpr int eAccessWrite = 0x02;

    ~CBKFStream() override;

    void SetAccess(int access) { m_iAccess = access; }
    int GetAccess() const { return m_iAccess; }
    const CBKString& GetFileName() const { return m_CFileName; }

    // The file rule (see the top of this file); also moves the system's file
    // pointer, throwing CBKException with the system's text if that fails.
    int Seek(int offset, int origin) override;

protected:
    CBKFStream() = default;

    // Opens `name` per the mode flags and fills name, handle, mode, size and
    // position. Throws CBKFileNotFoundException (system text) on failure.
    void OpenFile(const CBKString& name, int mode, bool forReading);
    // Closes the handle; throws "An error occurred closing the file ..." if
    // the system reports a failure. Does nothing when no file is open.
    void CloseFile();

    CBKString m_CFileName;
    int m_hFile = fendrel::os::kInvalidFile;
    int m_iAccess = eAccessRead | eAccessWrite;
};

// An existing file, mapped whole and read-only while open: the base address
// holds the entire file until Close, so loaders may hand it on directly.
template <class T>
class CBKIFStream : public CBKFStream<T>, public CBKIStream<T> {
public:
    CBKIFStream() = default;
    explicit CBKIFStream(const CBKString& name) { Open(name); }
    ~CBKIFStream() override;

    // Closes a previous file, opens `name` (BK_OPEN_READ|BK_OPEN_EXISTING)
    // and maps it. An empty file opens with the end flag set.
    void Open(const CBKString& name) override;
    int Read(T* buffer, int length) override;
    int Seek(int offset, int origin) override;
    void Close() override;

    const T* GetBaseAddress() const { return m_pBase; }
    const T* GetCurrentAddress() const { return m_pCurrent; }

private:
    void Release(bool throwOnFailure);

    fendrel::os::MappedFile m_CMapping;
    const T* m_pBase = nullptr;
    const T* m_pCurrent = nullptr;
};

template <class T>
class CBKOFStream : public CBKFStream<T>, public CBKOStream<T> {
public:
    CBKOFStream() = default;
    // Opens or creates `name` per the mode flags (BK_OPEN_*). With
    // BK_OPEN_ALWAYS the stream starts at the end of an existing file.
    CBKOFStream(const CBKString& name, int mode) { Open(name, mode); }
    ~CBKOFStream() override;

    // Closes a previous file first.
    void Open(const CBKString& name, int mode);
    // Writes through at the current position; throws "Error writing to file
    // '%s' : '%s'" when the system refuses (also on a closed stream).
    int Write(const T* buffer, int length) override;
    void Close() override;
};

// --- 4. Memory streams ---------------------------------------------------------

template <class T>
class CBKMStream : public virtual CBKSeekableStream, public virtual CBKIStream<T> {
public:
    // How the block is released on Close.
    static constexpr int eReleaseFree = 0;         // std::free
    static constexpr int eReleaseDelete = 1;       // delete (a single object)
    static constexpr int eReleaseDeleteArray = 2;  // delete[]
    static constexpr int eReleaseNone = 3;         // not owned

    int Read(T* buffer, int length) override;
    // The memory rule (see the top of this file).
    int Seek(int offset, int origin) override;

    const T* GetBaseAddress() const { return m_pBase; }
    const T* GetCurrentAddress() const { return m_pCurrent; }
    int GetReleaseMode() const { return m_iReleaseMode; }

protected:
    CBKMStream() = default;

    // Takes the block: open, positioned at 0, end flag set when empty.
    void Attach(T* base, int size, int releaseMode);
    // Frees the block by its release mode and clears base and open flag.
    void ReleaseBlock();

    T* m_pBase = nullptr;
    T* m_pCurrent = nullptr;
    int m_iReleaseMode = eReleaseNone;
};

template <class T>
class CBKIMStream : public CBKMStream<T> {
public:
    // An open stream over `size` elements at `base`; releaseMode says whether
    // (and how) Close frees the block. A negative size counts as empty.
    CBKIMStream(T* base, int size, int releaseMode = CBKMStream<T>::eReleaseNone);
    ~CBKIMStream() override;

    // Always throws a heap-allocated CBKException ("Open is not supported on
    // CBKIMStream"); the catcher receives the pointer and deletes it.
    void Open(const CBKString& name) override;
    void Close() override;
};

// Artwork compiled into the player, looked up by its numeric id in the
// resource table (io/BKResources.h). The bytes are not copied and not owned.
class CBKIResByteStream : public CBKIMStream<char> {
public:
    // Throws "Finding resource of type 'IMAGE' failed: %s." when no resource
    // with this id is registered.
    explicit CBKIResByteStream(int resourceId);
    ~CBKIResByteStream() override;

    void Close() override;

private:
    int m_iResource = 0;                    // the id looked up
    const void* m_pLoadedResource = nullptr;  // the registered bytes
};

// --- 5. Null, fan-out and debugger-output streams ------------------------------

// Reads nothing and swallows everything written (the debug log without -dbg).
template <class T>
class CBKIONullStream : public CBKIStream<T>, public CBKOStream<T> {
public:
    void Open(const CBKString&) override {}
    int Read(T*, int) override { return 0; }
    int Write(const T*, int length) override
    {
        if (length > 0)
            this->m_iWriteCount += length;
        return length;
    }
    void Close() override {}
};

// Passes every write to each target in order. Targets are not owned.
template <class T>
class CBKOMultiStream : public CBKOStream<T> {
public:
    CBKOMultiStream() { this->m_bOpen = true; }

    void AddStream(IBKOStream<T>* target);
    int Write(const T* buffer, int length) override;
    // Closes every target, then this stream.
    void Close() override;

private:
    std::vector<IBKOStream<T>*> m_aTargets;
};

// Debugger output: on this platform, standard error. Writes exactly `length`
// bytes (no terminating NUL is needed).
class CBKOByteDbgStream : public CBKOStream<char> {
public:
    CBKOByteDbgStream() { m_bOpen = true; }
    int Write(const char* buffer, int length) override;
    void Close() override {}
};

// --- 6. Text writers -----------------------------------------------------------

// Write the text without terminator and without a line end. Numbers and
// bools use the text form of their typed value.
IBKOStream<char>& operator<<(IBKOStream<char>& out, const char* text);
IBKOStream<char>& operator<<(IBKOStream<char>& out, const CBKString& text);
IBKOStream<char>& operator<<(IBKOStream<char>& out, float value);
IBKOStream<char>& operator<<(IBKOStream<char>& out, bool value);
IBKOStream<char>& operator<<(IBKOStream<char>& out, int64_t value);
IBKOStream<char>& operator<<(IBKOStream<char>& out, unsigned int value);
IBKOStream<char>& operator<<(IBKOStream<char>& out, int value);

extern template class CBKIStream<char>;
extern template class CBKOStream<char>;
extern template class CBKFStream<char>;
extern template class CBKIFStream<char>;
extern template class CBKOFStream<char>;
extern template class CBKMStream<char>;
extern template class CBKIMStream<char>;
extern template class CBKIONullStream<char>;
extern template class CBKOMultiStream<char>;

}  // namespace Brakko::IO
