// Stand-ins for the command side until the listener lands: an input file or
// the appended archive can be selected, but no command is read or run yet.
#include <string>

#include "app/Fendrel.h"
#include "bkcode/common/BKException.h"
#include "io/BKIRARStream.h"
#include "platform/os/SystemInfo.h"

void CFendrel::FillCommandTable() {}

bool CFendrel::SelectCommandInput()
{
    const CBKString kind(m_szInputKind);
    m_pInput = nullptr;
    m_pReply = nullptr;
    if (kind == "FILE") {
        auto* file = new Brakko::IO::CBKIFStream<char>();
        m_pInputHolder = Brakko::Common::CBKSmartPtr<Brakko::IO::IBKIStream<char>>(file);
        try {
            file->Open(CBKString(m_szInputValue));
        } catch (Brakko::Data::Exceptions::CBKException&) {
            m_pInputHolder = Brakko::Common::CBKSmartPtr<Brakko::IO::IBKIStream<char>>();
            return true;
        }
        m_pInput = file;
        return false;
    }
    if (kind == "NET")
        return true;
    // Any other kind: the archive appended to the executable.
    try {
        if (!m_CArchiveFile.IsOpen()) {
            m_CArchiveFile.SetAccess(Brakko::IO::CBKFStream<char>::eAccessRead);
            m_CArchiveFile.Open(CBKString(fendrel::os::ModulePath().c_str()));
        }
    } catch (Brakko::Data::Exceptions::CBKException&) {
        return true;
    }
    const char* archive = nullptr;
    int size = 0;
    if (!Brakko::IO::BKFindAppendedArchive(m_CArchiveFile.GetBaseAddress(), m_CArchiveFile.GetSize(), archive, size))
        return true;
    auto* script = new Brakko::IO::CBKIMStream<char>(const_cast<char*>(archive), size);
    m_pInputHolder = Brakko::Common::CBKSmartPtr<Brakko::IO::IBKIStream<char>>(script);
    m_pInput = script;
    return false;
}

int CFendrel::RunListener() { return 0; }
