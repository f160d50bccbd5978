/*
 * Reads messages from the command input, runs each one through the host, and keeps the argument
 * stack and the replies. Run counts the messages of a seekable input for the progress bar, then
 * loops: read a message (through ReadFromPeer on a connection stream), journal it, update the
 * loading screen, and either Execute it in place or hand a batch to the main-thread queue. Execute
 * takes the command lock while editing and calls Dispatch, which replaces the message text with
 * its reply. SendReply then writes that reply unless a handler cleared the send-reply flag. An
 * exception that escapes the loop ends it and is shown in a crash box.
 */
#include "app/Listener.h"

#include <chrono>
#include <exception>
#include <functional>
#include <vector>

#include "app/ListenerQueue.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"

namespace Brakko::App {

using Brakko::Common::CBKLog;
using Brakko::Data::Exceptions::CBKException;

namespace {

// Most messages one turn of the main thread runs.
constexpr size_t kMaxBatch = 1024;

constexpr const char* kCrashCaption = "Fendrel.W32";
constexpr const char* kCrashHeadline = "Listening thread has been terminated due to an exception.";

std::int64_t NowMilliseconds()
{
    using namespace std::chrono;
    // The steady clock never goes back, so changing the wall clock cannot stall or rush the 10 ms
    // redraw pacing.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void BKDiscardArguments(Brakko::Data::CBKStack<CBKString>& arguments)
{
    // Pops until the stack is empty and logs each element it drops; an already empty stack writes
    // nothing.
    while (!arguments.IsEmpty()) {
        auto& log = CBKLog::Instance().ErrorLog();
        CBKLog::Write(log, "Warning: Argument stack is not empty: Popping element '");
        CBKLog::Write(log, arguments.Top().c_str());
        CBKLog::Write(log, "'\r\n");
        arguments.Pop();
    }
}

CBKListener::CBKListener(IBKListenerHost& host, const SListenerState& state) : m_rHost(host), m_CState(state) {}

void CBKListener::CountMessages(Brakko::IO::IBKSeekableStream& seekable)
{
    // One pass over the whole script; the count only feeds the progress bar.
    char block[65536];
    int semicolons = 0;
    for (;;) {
        // Reads through m_pInput up to the end. The seekable view is used only to rewind
        // afterwards, so that Run's reader starts at the first byte.
        const int count = m_CState.m_pInput->Read(block, static_cast<int>(sizeof(block)));
        if (count <= 0)
            break;
        for (int i = 0; i < count; ++i)
            semicolons += block[i] == ';';
    }
    // Integer division by three: 31 semicolons give 10 expected messages.
    m_iExpectedCount = semicolons / 3;
    // An empty input is not rewound.
    if (seekable.GetSize() > 0)
        seekable.Seek(0, Brakko::IO::BK_SEEK_BEGIN);
}

void CBKListener::UpdateLoadingScreen()
{
    // Run resets the count to -1, so the first message makes it 0. Without an injected clock, the
    // clock is read only at counts 0, 64, 128 and so on.
    ++m_iReadCount;
    // Reading the steady clock costs more than most commands (in a virtual
    // machine it may be a system call): it is read every 64th message, which
    // delays a redraw by microseconds.
    if (m_CState.m_pfnMilliseconds == nullptr && (m_iReadCount & 63) != 0)
        return;
    const std::int64_t now = m_CState.m_pfnMilliseconds != nullptr ? m_CState.m_pfnMilliseconds() : NowMilliseconds();
    // Run sets m_iLastDrawMs to 0, so the first clock reading is far past 10 ms and draws at once.
    if (now - m_iLastDrawMs <= kRedrawMilliseconds)
        return;
    // With 500 of 1000 expected messages read, done is 0.5 and the bar is 0.5 × 0.845 = 0.4225
    // wide.
    const float done = m_iExpectedCount > 0 ? static_cast<float>(m_iReadCount) / static_cast<float>(m_iExpectedCount)
                                            : 0.0f;
    m_rHost.DrawLoadingScreen(done * kFullBarWidth);
    ++m_iDrawCount;
    m_iLastDrawMs = now;
}

void CBKListener::Execute(CBKMessage& message)
{
    // A default unique_lock owns nothing, so outside editing the message runs unlocked. The mutex
    // is recursive because the frame loop already holds it when RunPending calls in here on the
    // main thread.
    const bool editing = m_CState.m_pEditing != nullptr && m_CState.m_pEditing->load();
    std::unique_lock<std::recursive_mutex> lock;
    if (editing && m_CState.m_pCommandLock != nullptr)
        lock = std::unique_lock<std::recursive_mutex>(*m_CState.m_pCommandLock);
    Dispatch(message);
}

void CBKListener::Dispatch(CBKMessage& message)
{
    switch (message.GetType()) {
    case Brakko::Data::eCommandMessage: {
        // Copied before the call, because the handler and the "OK" overwrite the message text; the
        // log line and the unrecognized reply need the command name.
        const CBKString name = message.GetMsg();
        bool found = false;
        try {
            found = m_rHost.CallCommand(message);
            if (found)
                message.SetMsg("OK");
        } catch (CBKException& e) {
            m_rHost.ShowInformation(CBKString(""), CBKString(e.GetMessage()));
            // Setting the flag to true makes SendReply write the FAILED text even when the handler
            // cleared the flag before it threw.
            if (m_CState.m_pSendReply != nullptr)
                *m_CState.m_pSendReply = true;
            message.SetMsg(CBKString::FromFormat("FAILED: %s", e.GetMessage()));
            auto& log = CBKLog::Instance().ErrorLog();
            CBKLog::Write(log, name.c_str());
            CBKLog::Write(log, " failed: '");
            CBKLog::Write(log, e.GetMessage());
            CBKLog::Write(log, "'\r\n");
            return;
        }
        if (!found)
            message.SetMsg(CBKString::FromFormat("Unrecognized command '%o'", &name));
        return;
    }
    case Brakko::Data::eInformationMessage:
        m_rHost.ShowInformation(CBKString("Message"), message.GetMsg());
        message.SetMsg("OK");
        return;
    // Pushed onto the shared stack, where later commands pop their arguments.
    case Brakko::Data::eArgumentMessage:
        m_CState.m_pArguments->Push(message.GetMsg());
        message.SetMsg("OK");
        return;
    // The text is left as it is, so the reply echoes it. Empty messages of an unknown type are not
    // logged.
    default:
        if (message.GetSize() != 0) {
            auto& log = CBKLog::Instance().ErrorLog();
            CBKLog::Write(log, "Unknown message type '");
            CBKLog::Write(log, message.GetType());
            CBKLog::Write(log, "' msg: ");
            CBKLog::Write(log, message.GetMsg().c_str());
            CBKLog::Write(log, "\r\n");
        }
        return;
    }
}

void CBKListener::SendReply(CBKMessage& message, Brakko::IO::IBKOStream<char>& replies)
{
    // A handler that answered itself cleared the flag: nothing more for it.
    if (m_CState.m_pSendReply != nullptr && !m_CState.m_pSendReply->load()) {
        *m_CState.m_pSendReply = true;
        return;
    }
    // Without a shared reply lock the write is unlocked.
    std::unique_lock<std::mutex> lock;
    if (m_CState.m_pReplyLock != nullptr)
        lock = std::unique_lock<std::mutex>(*m_CState.m_pReplyLock);
    message.Write(replies);
}

bool CBKListener::ReadFromPeer(Brakko::Data::CBKMessageReader& reader, CBKMessage& message,
                               Brakko::IO::IBKConnectionStream& connections)
{
    try {
        message.Read(reader);
        return true;
    } catch (Brakko::Data::CBKConnectionChanged&) {
        CBKLog::Write(CBKLog::Instance().DebugLog(),
                      "A message cut off by its peer's leaving was dropped.\r\n");
        return false;
    } catch (Brakko::Data::CBKFieldOverflow&) {
        // The field's error text reaches the error log when the exception
        // dies. Only that peer goes: the next one may connect.
        // Its arguments go when the next peer's first message arrives.
        connections.CloseReadConnection();
        // Drops what is still buffered from the faulty peer, so the next peer's bytes are not read
        // as the rest of its message.
        reader.DiscardBuffered();
        CBKLog::Write(CBKLog::Instance().DebugLog(),
                      "Closed the editing connection after a faulty message; waiting for the next peer.\r\n");
        return false;
    }
}

int CBKListener::Run()
{
    // SendReply writes to this multi-stream; with no reply stream it holds nothing.
    Brakko::IO::CBKOMultiStream<char> replies;
    if (m_CState.m_pReply != nullptr)
        replies.AddStream(m_CState.m_pReply);
    auto* seekable = dynamic_cast<Brakko::IO::IBKSeekableStream*>(m_CState.m_pInput);
    if (seekable != nullptr) {
        if (m_CState.m_pLoading != nullptr)
            *m_CState.m_pLoading = true;
        CountMessages(*seekable);
        m_iReadCount = -1;
        m_iLastDrawMs = 0;
    }

    CBKString crashText;
    bool crashed = false;
    if (m_CState.m_pInput != nullptr) {
        CBKMessage message;
        // One message object is reused for every read, so the lambda always sees the latest one.
        const std::function<void()> execute = [this, &message] { Execute(message); };
        std::vector<CBKMessage> batch;
        try {
            Brakko::Data::CBKMessageReader reader(*m_CState.m_pInput);
            auto* connections = dynamic_cast<Brakko::IO::IBKConnectionStream*>(m_CState.m_pInput);
            std::uint64_t peer = 0;
            // m_pRunning must be set; it is checked before every read.
            while (m_CState.m_pRunning->load()) {
                if (reader.AtEnd()) {
                    CBKLog::Write(CBKLog::Instance().DebugLog(), "Listener thread going down due to EOS.\r\n");
                    break;
                }
                if (connections == nullptr)
                    message.Read(reader);
                else {
                    if (!ReadFromPeer(reader, message, *connections))
                        continue;
                    // A new peer finds the stack as a fresh player would.
                    if (reader.GetMessageConnection() != peer) {
                        // Peer 0 means none has been seen yet, so the first peer clears nothing.
                        // If peer 1 left two arguments, peer 2's first message leads to
                        // ConnectionChanged(2). This happens before that message runs, so a push
                        // it makes survives.
                        if (peer != 0) {
                            const size_t dropped = m_CState.m_pArguments->GetSize();
                            BKDiscardArguments(*m_CState.m_pArguments);
                            if (m_CState.m_pJournal != nullptr)
                                m_CState.m_pJournal->ConnectionChanged(dropped);
                        }
                        peer = reader.GetMessageConnection();
                    }
                }
                if (m_CState.m_pJournal != nullptr)
                    m_CState.m_pJournal->Record(message);
                if (seekable != nullptr)
                    UpdateLoadingScreen();
                // An argument push (or an ignored type) touches nothing the
                // renderer uses: only commands and boxes go to the main thread.
                const int type = message.GetType();
                // With no queue (a seekable input), every message runs here. With a queue, only
                // commands and information boxes are sent to the main thread.
                if (m_CState.m_pMainThread == nullptr ||
                    (type != Brakko::Data::eCommandMessage && type != Brakko::Data::eInformationMessage)) {
                    execute();
                    if (m_CState.m_pReply != nullptr)
                        SendReply(message, replies);
                    continue;
                }
                // The command and every whole message that arrived with it
                // run in one turn of the main thread: handing each over on
                // its own costs two thread switches per command.
                if (batch.empty())
                    batch.emplace_back();
                // The vector outlives the iterations and its elements are reused, so it grows to
                // at most kMaxBatch entries.
                batch[0] = message;
                size_t count = 1;
                // Only messages already wholly buffered are taken, so building a batch never waits
                // on the reader.
                for (; count < kMaxBatch && reader.HasCompleteMessage(); ++count) {
                    if (count == batch.size())
                        batch.emplace_back();
                    batch[count].Read(reader);
                    if (m_CState.m_pJournal != nullptr)
                        m_CState.m_pJournal->Record(batch[count]);
                }
                const std::function<void()> runBatch = [&] {
                    // If running is cleared partway, the rest of the batch neither runs nor gets a
                    // reply.
                    for (size_t i = 0; i < count && m_CState.m_pRunning->load(); ++i) {
                        Execute(batch[i]);
                        if (m_CState.m_pReply != nullptr)
                            SendReply(batch[i], replies);
                    }
                };
                // False when the queue is closed, or running was cleared before the main thread
                // took the batch. An exception raised by the batch is rethrown here and caught
                // below.
                if (!m_CState.m_pMainThread->Run(runBatch, *m_CState.m_pRunning))
                    break;  // the player stops: no frame will run the command
            }
            // Reached only when the loop ends without an exception.
            if (connections != nullptr)
                connections->Flush();
        } catch (CBKException& e) {
            crashed = true;
            crashText = e.GetMessage();
        } catch (std::exception& e) {
            crashed = true;
            crashText = e.what();
        }
    }
    if (crashed) {
        // crashText is captured by reference, so it must outlive the call. It does, because both
        // paths below run show before returning.
        const std::function<void()> show = [this, &crashText] {
            m_rHost.ShowCrash(CBKString(kCrashCaption), crashText, CBKString(kCrashHeadline));
        };
        // Boxes belong to the main thread; when it no longer runs frames the
        // exception's own error-log line is what remains.
        if (m_CState.m_pMainThread == nullptr)
            show();
        else
            m_CState.m_pMainThread->Run(show, *m_CState.m_pRunning);
    }
    // Cleared whether the loop ended normally or through one of the caught exceptions.
    if (m_CState.m_pLoading != nullptr)
        *m_CState.m_pLoading = false;
    return 0;
}

}  // namespace Brakko::App
