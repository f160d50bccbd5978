// The application's command side: choosing the command input, running the
// listener over it, and the command table.
//
// With the editing connection, commands run on the main thread: the frame
// loop must call Brakko::App::CBKCommandQueue::Instance().RunPending() (from
// app/ListenerQueue.h) once per iteration, after taking the command lock and
// before the paused-timeline check, so commands also run while paused.
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/BKMessage.h"
#include "app/Fendrel.h"
#include "app/Listener.h"
#include "app/ListenerQueue.h"
#include "app/commands/CommandTable.h"
#include "bkcode/common/BKEHTranslator.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "io/BKIRARStream.h"
#include "io/BKStreamDispatcher.h"
#include "net/BKServerSocketStream.h"
#include "platform/os/SystemInfo.h"

using Brakko::Common::CBKLog;
using Brakko::Data::CBKMessage;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;
using Brakko::DemoSys::CBKStreamDispatcher;

namespace {

// The listener's view of the application.
class CApplicationHost : public Brakko::App::IBKListenerHost {
public:
    explicit CApplicationHost(CFendrel& application) : m_rApplication(application) {}

    bool CallCommand(CBKMessage& message) override
    {
        const int* number = m_rApplication.m_CCommandMap.Find(message.GetMsg());
        if (number == nullptr)
            return false;
        // A hardware fault inside a handler comes back as a structured
        // exception, which the listener answers like any failed command; the
        // handler's frames are abandoned, so the reply channel it bound is
        // unbound here.
        try {
            Brakko::Common::BKRunTranslated([&] {
                if (Brakko::App::CommandFunction command = Brakko::App::BKCommandHandler(*number))
                    command(m_rApplication, message);
            });
        } catch (Brakko::Data::Exceptions::CBKStructuredException&) {
            m_rApplication.SetReplyChannel(nullptr);
            throw;
        }
        return true;
    }

    void ShowInformation(const CBKString& caption, const CBKString& text) override
    {
        m_rApplication.GetMessageBox().Show(caption, text);
    }

    void ShowCrash(const CBKString& caption, const CBKString& text, const CBKString& headline) override
    {
        m_rApplication.GetMessageBox().Show(caption, text, headline, Brakko::GUI::eBoxCrash);
    }

    void DrawLoadingScreen(float) override
    {
        // The picture and the bar are overlays; until those exist a loading
        // frame is an empty one, presented at the same pace.
        if (molvar::Engine* engine = m_rApplication.GetEngine()) {
            engine->BeginFrame();
            engine->EndFrame();
            engine->Present();
        }
    }

private:
    CFendrel& m_rApplication;
};

void WriteDebug(const std::string& line) { CBKLog::Write(CBKLog::Instance().DebugLog(), line.c_str()); }

bool ContainsRarExtension(const char* value)
{
    std::string lowered(value);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered.find(".rar") != std::string::npos;
}

bool IsLoopbackHost(const std::string& host)
{
    return host.rfind("127.", 0) == 0 || host == "localhost";
}

}  // namespace

void CFendrel::FillCommandTable() { Brakko::App::BKRegisterCommands(m_CCommandMap); }

bool CFendrel::SelectCommandInput()
{
    const CBKString kind(m_szInputKind);
    m_pInput = nullptr;
    m_pReply = nullptr;
    m_pReplyHolder = Brakko::Common::CBKSmartPtr<Brakko::IO::IBKOStream<char>>();
    m_pInputHolder = Brakko::Common::CBKSmartPtr<Brakko::IO::IBKIStream<char>>();
    CBKStreamDispatcher& dispatcher = CBKStreamDispatcher::Instance();

    if (kind == "FILE") {
        try {
            if (!ContainsRarExtension(m_szInputValue)) {
                dispatcher.Init(nullptr, CBKStreamDispatcher::eFileSystem, 0);
                dispatcher.Open(m_szInputValue);
                m_pInputHolder = dispatcher.TakeStream();
                WriteDebug(std::string("Input has been set to file stream. Reading from ") + m_szInputValue + "\r\n");
            } else {
                dispatcher.Init(m_szInputValue, CBKStreamDispatcher::eArchiveFile, 0);
                dispatcher.Open("script.txt");
                m_pInputHolder = dispatcher.TakeStream();
                WriteDebug(std::string("Input has been set to rar streams. Reading from ") + m_szInputValue + "\r\n");
            }
        } catch (CBKException&) {
            // A missing script or archive: no input (the exception has logged why).
            m_pInputHolder = Brakko::Common::CBKSmartPtr<Brakko::IO::IBKIStream<char>>();
        }
        m_pInput = m_pInputHolder.Get();
        return m_pInput == nullptr;
    }

    if (kind == "NET") {
        // "<port>" listens on this machine only; "<address>:<port>" on the
        // address given, which lets other machines in.
        const std::string value(m_szInputValue);
        const size_t colon = value.rfind(':');
        const std::string host = colon == std::string::npos ? "127.0.0.1" : value.substr(0, colon);
        const std::string portText = colon == std::string::npos ? value : value.substr(colon + 1);
        const long port = std::strtol(portText.c_str(), nullptr, 10);
        if (port < 1 || port > 65535)
            return true;
        auto* stream = new Brakko::Net::CBKIOServerSocketStream(static_cast<int>(port), CBKString(host.c_str()));
        stream->SetKeepRunning(&m_bRunning);
        m_pInputHolder = Brakko::Common::CBKSmartPtr<Brakko::IO::IBKIStream<char>>(stream);
        m_pInput = stream;
        m_pReply = stream;
        dispatcher.Init(nullptr, CBKStreamDispatcher::eFileSystem, 0);
        WriteDebug("Input has been set to socket streams. Listening on port " + std::to_string(port) + "\r\n");
        if (!IsLoopbackHost(host)) {
            const std::string warning = "Warning: listening for editing commands on " + host + ":" +
                                        std::to_string(port) +
                                        "; any peer on that network can control this player.\r\n";
            std::cerr << warning;
            CBKLog::Write(CBKLog::Instance().InfoLog(), warning.c_str());
        }
        return false;
    }

    // Anything else: the archive appended to the player. The executable
    // stays mapped for the whole run, since the dispatcher reads resources
    // from that memory.
    try {
        if (!m_CArchiveFile.IsOpen()) {
            m_CArchiveFile.SetAccess(Brakko::IO::CBKFStream<char>::eAccessRead);
            m_CArchiveFile.Open(CBKString(fendrel::os::ModulePath().c_str()));
        }
        const char* archive = nullptr;
        int size = 0;
        if (!Brakko::IO::BKFindAppendedArchive(m_CArchiveFile.GetBaseAddress(), m_CArchiveFile.GetSize(), archive,
                                               size))
            return true;
        dispatcher.Init(archive, CBKStreamDispatcher::eMemoryArchive, size);
        dispatcher.Open("script.txt");
        m_pInputHolder = dispatcher.TakeStream();
        m_pInput = m_pInputHolder.Get();
        WriteDebug("Input has been set to memory rar stream.\r\n");
    } catch (CBKException&) {
        m_pInputHolder = Brakko::Common::CBKSmartPtr<Brakko::IO::IBKIStream<char>>();
        m_pInput = nullptr;
    }
    return m_pInput == nullptr;
}

int CFendrel::RunListener()
{
    Brakko::Common::CBKEHTranslator::Instance().Install();
    const bool randomAccess = dynamic_cast<Brakko::IO::IBKSeekableStream*>(m_pInput) != nullptr;
    Brakko::App::SListenerState state;
    state.m_pInput = m_pInput;
    state.m_pReply = m_pReply;
    state.m_pArguments = &m_CArguments;
    state.m_pRunning = &m_bRunning;
    state.m_pSendReply = &m_bSendReply;
    state.m_pEditing = &m_bEditing;
    state.m_pLoading = &m_bLoading;
    state.m_pCommandLock = &m_CCommandLock;
    state.m_pReplyLock = &m_CReplyLock;
    state.m_pMainThread = randomAccess ? nullptr : &Brakko::App::CBKCommandQueue::Instance();
    // The journal keeps what an editing tool sent; a script is its own record.
    state.m_pJournal = randomAccess ? nullptr : m_pJournal.get();
    CApplicationHost host(*this);
    Brakko::App::CBKListener listener(host, state);
    return listener.Run();
}
