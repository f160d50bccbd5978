// The command listener: reads messages from the command input, keeps the
// argument stack, runs commands through its host and writes the replies.
//
// With a random-access input (a script file or archive member) it runs on
// the main thread before the first frame and feeds a loading screen. With the
// editing connection it runs on its own thread; each command (and each box)
// is then executed on the main thread through CBKCommandQueue while the
// listener waits, and the reply is sent afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "app/BKMessage.h"
#include "bkcode/common/BKStack.h"
#include "bkcode/common/BKString.h"
#include "io/BKStream.h"

namespace Brakko::App {

class CBKCommandQueue;
using Brakko::Data::CBKMessage;
using Brakko::Data::CBKString;

// What the listener needs from the application.
class IBKListenerHost {
public:
    virtual ~IBKListenerHost() = default;
    // Calls the handler registered under the message's text (any letter
    // case) with the message; false when no command has that name.
    virtual bool CallCommand(CBKMessage& message) = 0;
    // The information box (kind 0); returns when it was closed.
    virtual void ShowInformation(const CBKString& caption, const CBKString& text) = 0;
    // The crash box (kind 2).
    virtual void ShowCrash(const CBKString& caption, const CBKString& text, const CBKString& headline) = 0;
    // One loading-screen frame with the progress bar `barWidth` wide
    // (fraction of the screen).
    virtual void DrawLoadingScreen(float barWidth) { (void)barWidth; }
};

// Keeps a record of the messages that arrive over the editing connection.
class IBKMessageJournal {
public:
    virtual ~IBKMessageJournal() = default;
    // One message as read, before it runs.
    virtual void Record(const CBKMessage& message) = 0;
    // A new peer: the player dropped the `dropped` arguments the previous
    // one left on the stack.
    virtual void ConnectionChanged(size_t dropped) = 0;
};

// Empties the argument stack, writing each element it drops to the error log.
void BKDiscardArguments(Brakko::Data::CBKStack<CBKString>& arguments);

// The application's state the listener works on (not owned).
struct SListenerState {
    Brakko::IO::IBKIStream<char>* m_pInput = nullptr;
    Brakko::IO::IBKOStream<char>* m_pReply = nullptr;  // null: no replies
    Brakko::Data::CBKStack<CBKString>* m_pArguments = nullptr;
    std::atomic<bool>* m_pRunning = nullptr;
    std::atomic<bool>* m_pSendReply = nullptr;
    std::atomic<bool>* m_pEditing = nullptr;
    std::atomic<bool>* m_pLoading = nullptr;
    std::recursive_mutex* m_pCommandLock = nullptr;
    // Held while a message is written to the replies, which the main thread
    // also writes to (live reload's errors). Null: not shared.
    std::mutex* m_pReplyLock = nullptr;
    // Null: commands run on the listener's own thread (random-access input,
    // on the main thread). Otherwise they are handed to this queue.
    CBKCommandQueue* m_pMainThread = nullptr;
    // The milliseconds that pace the loading screen; null: the steady clock.
    std::int64_t (*m_pfnMilliseconds)() = nullptr;
    // Null: no journal.
    IBKMessageJournal* m_pJournal = nullptr;
};

class CBKListener {
public:
    // Width of the progress bar at the end of the script.
    static constexpr float kFullBarWidth = 0.845f;
    // The loading screen is drawn at most this often.
    static constexpr std::int64_t kRedrawMilliseconds = 10;

    CBKListener(IBKListenerHost& host, const SListenerState& state);

    // Runs until the input ends, the running flag is cleared or an exception
    // ends it. Returns 0.
    //
    // On an editing connection a faulty peer never ends it: a peer that
    // sends an over-long field is hung up on (the field's error in the error
    // log), its partial message and its arguments are dropped, and the next
    // peer is served. Each peer starts with an empty argument stack.
    int Run();

    // One message's execution: the command lock while editing, dispatch by
    // type, the reply text.
    void Execute(CBKMessage& message);

    // Semicolons ÷ 3 of a random-access input (0 for a connection).
    int GetExpectedCount() const { return m_iExpectedCount; }
    // Messages read from a random-access input, minus one.
    int GetReadCount() const { return m_iReadCount; }
    int GetLoadingDrawCount() const { return m_iDrawCount; }

private:
    void Dispatch(CBKMessage& message);
    void CountMessages(Brakko::IO::IBKSeekableStream& seekable);
    void UpdateLoadingScreen();
    void SendReply(CBKMessage& message, Brakko::IO::IBKOStream<char>& replies);
    // Reads one message of a peer; false when there was none to run (the
    // message was cut off, or faulty and its peer hung up on).
    bool ReadFromPeer(Brakko::Data::CBKMessageReader& reader, CBKMessage& message,
                      Brakko::IO::IBKConnectionStream& connections);

    IBKListenerHost& m_rHost;
    SListenerState m_CState;
    int m_iExpectedCount = 0;
    int m_iReadCount = -1;
    int m_iDrawCount = 0;
    std::int64_t m_iLastDrawMs = 0;
};

}  // namespace Brakko::App
