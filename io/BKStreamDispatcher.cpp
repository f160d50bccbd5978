/*
 * Routes every named resource request to the current source: the file system, or one RAR reader
 * that serves both an in-memory archive and an archive file. Init picks the source and builds that
 * reader, Open opens a name and records the address and size of its whole data, and TakeStream
 * moves the open input out to the caller, after which the dispatcher no longer frees it.
 * ForgetData runs on every open, hand-over and close, so the data address never outlives its
 * input.
 */
#include "io/BKStreamDispatcher.h"

#include <cstring>
#include <string>

#include "bkcode/common/BKException.h"
#include "io/BKIRARStream.h"
#include "io/BKLiveReload.h"
#include "platform/os/MappedFile.h"

namespace Brakko::DemoSys {

using Brakko::Common::CBKSmartPtr;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;
using Brakko::IO::CBKIFStream;
using Brakko::IO::CBKIRARStream;
using Brakko::IO::CBKOFStream;
using Brakko::IO::IBKIStream;

namespace {

// Scripts written on Windows name files with '\'. On the file system the
// name is used as given when it exists, otherwise with '/' separators when
// that exists; a name that exists in neither form fails as given.
std::string FileSystemName(const char* name)
{
    std::string given(name);
    // A name without '\\' is returned unchanged, with no file check. Example: "gfx\\a.png" that
    // does not exist while "gfx/a.png" does gives "gfx/a.png".
    if (given.find('\\') == std::string::npos || fendrel::os::IsRegularFile(given.c_str()))
        return given;
    std::string converted(given);
    for (char& c : converted)
        if (c == '\\')
            c = '/';
    return fendrel::os::IsRegularFile(converted.c_str()) ? converted : given;
}

}  // namespace

CBKStreamDispatcher::CBKStreamDispatcher() = default;

CBKStreamDispatcher::~CBKStreamDispatcher()
{
    delete m_pFileStream;
    DropArchive();
}

void CBKStreamDispatcher::Init(const char* source, int kind, int size)
{
    // Closes with the previous kind still set, so the old source's input is the one closed, even
    // when the new kind is then rejected.
    Close();
    m_pFileList = nullptr;
    if (kind != eFileSystem && kind != eMemoryArchive && kind != eArchiveFile)
        throw CBKException("Unkown stream type for Init");

    // The new reader is made before the old one goes, so a failure (a
    // missing archive file) leaves the previous source in place.
    CBKIRARStream<char>* archive = nullptr;
    if (kind == eMemoryArchive)
        archive = new CBKIRARStream<char>(source, size);
    else if (kind == eArchiveFile)
        archive = new CBKIRARStream<char>(source != nullptr ? source : "");
    DropArchive();
    // m_iKind is set only after the reader exists, so kinds 2 and 3 always come with a non-null
    // m_pArchiveStream, which Open relies on.
    m_pArchiveStream = archive;
    m_iKind = kind;
    m_bInitialised = true;
}

IBKIStream<char>* CBKStreamDispatcher::Open(const char* name)
{
    if (!m_bInitialised) {
        m_iKind = eFileSystem;
        m_bInitialised = true;
    }
    if (name == nullptr)
        name = "";
    // The name is recorded before the open is tried, so names that fail to open are listed too.
    if (!m_pFileList.IsNull()) {
        m_pFileList->Write(name, int(std::strlen(name)));
        m_pFileList->Write("\r\n", 2);
    }

    // Cleared first so a throwing open leaves address null and size 0, not those of the previous
    // input.
    ForgetData();
    switch (m_iKind) {
    case eFileSystem: {
        // The previous file stream is freed here; if the new open throws, m_pFileStream stays null
        // and nothing leaks.
        delete m_pFileStream;
        m_pFileStream = nullptr;
        auto* stream = new CBKIFStream<char>();
        const std::string path = FileSystemName(name);
        try {
            stream->Open(CBKString(path.c_str()));
        } catch (...) {
            delete stream;
            throw;
        }
        m_pFileStream = stream;
        CBKLiveReload::Instance().Opened(path);
        m_pData = stream->GetBaseAddress();
        m_iDataSize = stream->GetSize();
        return stream;
    }
    case eMemoryArchive:
    case eArchiveFile:
        m_pArchiveStream->Open(CBKString(name));
        m_pData = m_pArchiveStream->GetEntryAddress();
        m_iDataSize = m_pArchiveStream->GetEntrySize();
        // The reader itself is returned and stays owned by the dispatcher, which deletes it in
        // Init or the destructor.
        return m_pArchiveStream;
    default:
        throw CBKException("Unkown stream type for Open");
    }
}

CBKSmartPtr<IBKIStream<char>> CBKStreamDispatcher::TakeStream()
{
    CBKSmartPtr<IBKIStream<char>> taken;
    switch (m_iKind) {
    case eFileSystem:
        if (m_pFileStream != nullptr) {
            taken = m_pFileStream;
            // Cleared so Open, Close and the destructor no longer delete the stream the smart
            // pointer now owns.
            m_pFileStream = nullptr;
        }
        break;
    case eMemoryArchive:
    case eArchiveFile:
        if (m_pArchiveStream != nullptr)
            taken = m_pArchiveStream->HandOver();
        break;
    default:
        break;
    }
    ForgetData();
    return taken;
}

void CBKStreamDispatcher::Close()
{
    ForgetData();
    if (m_iKind == eFileSystem) {
        CBKIFStream<char>* stream = m_pFileStream;
        // The member is cleared before closing, so even when Close throws the stream is deleted
        // exactly once and nothing dangles.
        m_pFileStream = nullptr;
        if (stream != nullptr) {
            try {
                stream->Close();
            } catch (...) {
                delete stream;
                throw;
            }
            delete stream;
        }
    } else if (m_pArchiveStream != nullptr) {
        m_pArchiveStream->Close();
    }
}

void CBKStreamDispatcher::SetFileList(bool on)
{
    // The old list is released before the new one is created, since the new one rewrites the same
    // file.
    m_pFileList = nullptr;
    if (on)
        m_pFileList = new CBKOFStream<char>(CBKString("filelist.txt"),
                                            Brakko::IO::BK_OPEN_WRITE | Brakko::IO::BK_OPEN_CREATE_ALWAYS);
}

void CBKStreamDispatcher::ForgetData()
{
    m_pData = nullptr;
    m_iDataSize = 0;
}

void CBKStreamDispatcher::DropArchive()
{
    delete m_pArchiveStream;
    m_pArchiveStream = nullptr;
}

}  // namespace Brakko::DemoSys
