/*
 * Reads single entries out of a RAR archive that lies either in a file opened for reading or in
 * memory supplied by the caller. platform::rar::Archive indexes the whole archive once, at
 * construction. Open copies one named entry into a malloc'd block that this object owns. Read and
 * Seek then move a cursor through that block, and HandOver moves the block to a memory stream.
 * BKFindAppendedArchive locates an archive that has been appended to another image.
 */
#include "io/BKIRARStream.h"

#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "platform/rar/RarArchive.h"

namespace Brakko::IO {

template <class T>
CBKIRARStream<T>::CBKIRARStream(const char* fileName)
    : m_pArchiveFile(std::make_unique<CBKIFStream<T>>())
{
    m_pArchiveFile->SetAccess(CBKFStream<T>::eAccessRead);
    m_pArchiveFile->Open(CBKString(fileName));
    m_pArchive = m_pArchiveFile->GetBaseAddress();
    m_iArchiveSize = m_pArchiveFile->GetSize();
    m_pDirectory = std::make_unique<platform::rar::Archive>();
    m_pDirectory->Open(m_pArchive, size_t(m_iArchiveSize) * sizeof(T));
}

template <class T>
CBKIRARStream<T>::CBKIRARStream(const T* address, int size)
    : m_pArchive(address), m_iArchiveSize(address && size > 0 ? size : 0)
{
    m_pDirectory = std::make_unique<platform::rar::Archive>();
    m_pDirectory->Open(m_pArchive, size_t(m_iArchiveSize) * sizeof(T));
}

template <class T>
CBKIRARStream<T>::~CBKIRARStream()
{
    ReleaseEntry();
}

template <class T>
void CBKIRARStream<T>::ReleaseEntry()
{
    // free on null does nothing, so this is called before every Open as well as by Close and the
    // destructor.
    std::free(m_pEntry);
    m_pEntry = nullptr;
    m_pCurrent = nullptr;
    m_iSize = 0;
    m_iPosition = -1;
}

template <class T>
void CBKIRARStream<T>::Open(const CBKString& name)
{
    // Names in the archive are compared byte for byte apart from case and
    // separators; no code-page conversion is needed on this platform.
    ReleaseEntry();
    m_sExtractError.clear();
    // A stored entry is copied once, straight out of the archive; a
    // compressed one is decoded into a vector first.
    std::vector<uint8_t> decoded;
    std::span<const uint8_t> bytes;
    const platform::rar::Entry* entry = m_pDirectory->Find(std::string_view(name.c_str()));
    bool ok;
    // Unlisted names still go through Extract, only to fill m_sExtractError.
    if (entry == nullptr) {
        // Fails, and its error says what is missing.
        ok = m_pDirectory->Extract(std::string_view(name.c_str()), decoded, m_sExtractError);
    } else if (entry->isStored()) {
        ok = m_pDirectory->StoredBytes(*entry, bytes, m_sExtractError);
    } else {
        ok = m_pDirectory->Extract(*entry, decoded, m_sExtractError);
        // bytes points into decoded, which dies when Open returns, so it is copied below.
        bytes = decoded;
    }
    // After a failure or an empty entry the stream is still open, with size 0 and EOF set;
    // m_sExtractError holds the reason.
    if (ok && !bytes.empty()) {
        const size_t count = bytes.size() / sizeof(T);
        if (count > size_t(INT32_MAX)) {
            m_sExtractError = "entry too large";
        } else {
            m_pEntry = static_cast<T*>(std::malloc(count * sizeof(T)));
            if (!m_pEntry) {
                m_sExtractError = "out of memory";
            } else {
                std::memcpy(m_pEntry, bytes.data(), count * sizeof(T));
                m_iSize = int(count);
            }
        }
    }
    m_pCurrent = m_pEntry;
    m_iPosition = 0;
    m_bOpen = true;
    m_bEOF = m_iSize == 0;
}

template <class T>
int CBKIRARStream<T>::Read(T* buffer, int length)
{
    // Nothing is read without a buffer or an entry.
    const int count = buffer != nullptr && m_pEntry != nullptr ? ReadableInBlock(length) : 0;
    if (count == 0)
        return 0;
    std::memcpy(buffer, m_pCurrent, size_t(count) * sizeof(T));
    m_pCurrent += count;
    m_iPosition += count;
    this->m_iReadCount += count;
    if (m_iPosition >= m_iSize)
        m_bEOF = true;
    return count;
}

template <class T>
int CBKIRARStream<T>::Seek(int offset, int origin)
{
    const int position = SeekInBlock(offset, origin);
    // A failed seek, signalled by a negative position, leaves the cursor null.
    m_pCurrent = position >= 0 ? m_pEntry + position : nullptr;
    return position;
}

template <class T>
void CBKIRARStream<T>::Close()
{
    ReleaseEntry();
    m_bOpen = false;
    m_bEOF = false;
}

template <class T>
CBKIMStream<T>* CBKIRARStream<T>::HandOver()
{
    T* block = m_pEntry;
    const int size = block ? m_iSize : 0;
    // The memory stream frees the block (eReleaseFree); clearing m_pEntry stops Close from freeing
    // it too.
    m_pEntry = nullptr;
    auto* stream = new CBKIMStream<T>(block, size, CBKMStream<T>::eReleaseFree);
    Close();
    return stream;
}

// On success, archive points inside image and holds no copy, so image must outlive it.
bool BKFindAppendedArchive(const char* image, int64_t imageSize, const char*& archive, int& archiveSize)
{
    if (image == nullptr || imageSize < 4)
        return false;
    auto found = platform::rar::FindAppendedArchive(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(image), size_t(imageSize)));
    if (found.empty())
        return false;
    archive = reinterpret_cast<const char*>(found.data());
    // The size is narrowed to int.
    archiveSize = int(found.size());
    return true;
}

// Only char streams are instantiated.
template class CBKIRARStream<char>;

}  // namespace Brakko::IO
