// CBKStreamDispatcher: where every resource loader gets its input.
//
// A loader asks for a name and receives an input stream plus the address and
// size of the whole data, without knowing whether it came from the file
// system, a RAR archive file or the archive appended to the player.
#pragma once

#include "bkcode/common/BKSingleton.h"
#include "bkcode/common/BKSmartPtr.h"
#include "io/BKStream.h"

namespace Brakko::IO {
template <class T>
class CBKIRARStream;
}

namespace Brakko::DemoSys {

class CBKStreamDispatcher : public Brakko::Common::CBKSingleton<CBKStreamDispatcher> {
public:
    // Source kinds.
    static constexpr int eFileSystem = 1;
    static constexpr int eMemoryArchive = 2;  // a RAR archive held in memory
    static constexpr int eArchiveFile = 3;    // a RAR archive file

    // The process uses Instance(); separate dispatchers are for tests.
    CBKStreamDispatcher();
    ~CBKStreamDispatcher() override;

    // Closes the current input and the file list, then selects the source:
    // eMemoryArchive reads the `size` bytes at `source` (they must stay valid
    // while the dispatcher uses them), eArchiveFile opens the archive file
    // named `source`, eFileSystem needs nothing. Any other kind throws
    // "Unkown stream type for Init".
    void Init(const char* source, int kind, int size);

    // Opens `name` from the source (the file system when Init was never
    // called) and returns the current input stream, which the dispatcher
    // keeps until the next Open, Close or TakeStream. With the file list on,
    // the name is recorded first. A missing file throws; a missing archive
    // entry gives an empty stream.
    Brakko::IO::IBKIStream<char>* Open(const char* name);

    // The whole data of the last opened input (null and 0 after TakeStream
    // or Close). Valid while that input stays open.
    const char* GetDataAddress() const { return m_pData; }
    int GetDataSize() const { return m_iDataSize; }

    // Hands the last opened input to the caller: the file stream itself, or
    // the archive entry as a memory stream that owns its block. Empty when
    // there is nothing to hand over.
    Brakko::Common::CBKSmartPtr<Brakko::IO::IBKIStream<char>> TakeStream();

    // Closes the current input (an archive entry that was not taken is
    // freed).
    void Close();

    // Starts or stops recording every requested name in "filelist.txt" in
    // the working directory (created anew each time it is switched on).
    void SetFileList(bool on);

    int GetKind() const { return m_iKind; }
    bool IsInitialised() const { return m_bInitialised; }

private:
    void ForgetData();
    void DropArchive();

    int m_iKind = eFileSystem;
    bool m_bInitialised = false;
    Brakko::IO::CBKIFStream<char>* m_pFileStream = nullptr;     // kind 1
    Brakko::IO::CBKIRARStream<char>* m_pArchiveStream = nullptr;  // kinds 2 and 3
    const char* m_pData = nullptr;
    int m_iDataSize = 0;
    Brakko::Common::CBKSmartPtr<Brakko::IO::CBKOFStream<char>> m_pFileList;
};

}  // namespace Brakko::DemoSys
