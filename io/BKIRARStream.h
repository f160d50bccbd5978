// CBKIRARStream: one entry of a RAR archive, extracted whole, read as a
// memory block.
//
// The archive is either a block of memory (the archive appended to the
// player, read in place from its mapped executable) or a .rar file mapped
// whole. Open extracts the named entry into a new block; a missing or
// unreadable entry gives an open, empty stream (loaders then see data of
// size 0). Read and Seek follow the memory rule of io/BKStream.h.
#pragma once

#include <memory>
#include <string>

#include "io/BKStream.h"

namespace platform::rar {
class Archive;
}

namespace Brakko::IO {

template <class T>
class CBKIRARStream : public CBKIStream<T>, public CBKSeekableStream {
public:
    // Reads the archive file `fileName` (opened as an input file stream;
    // a missing file throws CBKFileNotFoundException).
    explicit CBKIRARStream(const char* fileName);
    // Reads the archive in the `size` bytes at `address`, which must stay
    // valid for the life of the stream.
    CBKIRARStream(const T* address, int size);
    ~CBKIRARStream() override;

    // Releases a held entry, then extracts `name`: letter case is ignored and
    // '\' and '/' are alike; the first matching entry wins. The stream is
    // open and at position 0 afterwards, with the entry's size (0 when the
    // entry is missing or could not be extracted; GetExtractError says why).
    void Open(const CBKString& name) override;
    int Read(T* buffer, int length) override;
    int Seek(int offset, int origin) override;
    // Frees the held entry and clears the open flag.
    void Close() override;

    // The extracted entry (null and 0 when none is held).
    const T* GetEntryAddress() const { return m_pEntry; }
    int GetEntrySize() const { return m_pEntry ? m_iSize : 0; }
    // Why the last Open gave an empty stream (empty after a good Open).
    const std::string& GetExtractError() const { return m_sExtractError; }

    // Gives the held entry to a new memory stream that owns it (freed with
    // std::free, release mode 0); this stream forgets it and is closed.
    CBKIMStream<T>* HandOver();

    // The archive's own memory block.
    const T* GetArchiveAddress() const { return m_pArchive; }
    int GetArchiveSize() const { return m_iArchiveSize; }

private:
    void ReleaseEntry();

    std::unique_ptr<CBKIFStream<T>> m_pArchiveFile;  // only for an archive file
    const T* m_pArchive = nullptr;
    int m_iArchiveSize = 0;
    T* m_pEntry = nullptr;  // owned, std::malloc
    T* m_pCurrent = nullptr;
    std::unique_ptr<platform::rar::Archive> m_pDirectory;
    std::string m_sExtractError;
};

// The archive appended to an executable image: its last four bytes give the
// archive size S (little-endian, signed) and the archive ends right before
// them. Returns false (and sets nothing) when there is none: fewer than four
// bytes, S <= 0, or S larger than what precedes the trailer.
bool BKFindAppendedArchive(const char* image, int64_t imageSize, const char*& archive, int& archiveSize);

extern template class CBKIRARStream<char>;

}  // namespace Brakko::IO
