// CFendrel: the player's application object. It parses the command line,
// starts the engine, creates the global complex, runs the command listener
// and then the frame loop, and owns everything those need.
//
// The command side (input selection, listener, command table and handlers)
// is implemented in the listener's own files against the members and hooks
// marked "listener" below.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/core/Engine.h"
#include "video/AVIVideoEncoder.h"
#include "video/VideoCapture.h"
#include "app/MessageBox.h"
#include "app/SessionJournal.h"
#include "app/Window.h"
#include "bkcode/DemoSys/BKDemoHost.h"
#include "bkcode/DemoSys/BKTimeLine.h"
#include "bkcode/common/BKArray.h"
#include "bkcode/common/BKAVLTree.h"
#include "bkcode/common/BKSmartPtr.h"
#include "bkcode/common/BKStack.h"
#include "bkcode/common/BKString.h"
#include "io/BKStream.h"

namespace Brakko::Data {
class CBKMessage;
namespace Serialization {
class CBKContextManager;
class CBKSerializationContext;
}  // namespace Serialization
}  // namespace Brakko::Data

// Process-wide display settings written by the option parser and read by the
// display-mode search and the engine start-up.
extern bool g_bFullScreen;
extern std::uint16_t g_wRenderWidth;
extern std::uint16_t g_wRenderHeight;

class CFendrel : public Brakko::DemoSys::CBKDemoHost, public Brakko::DemoSys::IBKTimeLineHost {
public:
    using CBKString = Brakko::Data::CBKString;

    // Results of ParseCommandLine.
    enum EParseResult { eParseRun = 0, eParseUsage = 1, eParseServiceDone = 2 };

    static constexpr size_t kInputKindSize = 20;
    static constexpr size_t kInputValueSize = 256;

    CFendrel();
    ~CFendrel() override;
    CFendrel(const CFendrel&) = delete;
    CFendrel& operator=(const CFendrel&) = delete;

    // The application object of the process (null outside its lifetime).
    static CFendrel* GetInstance() { return s_pInstance; }

    // The command line as the system reports it: program path, then the
    // arguments separated by single spaces.
    int ParseCommandLine(const char* commandLine);
    // Token 0 is the executable's file name (from modulePath), then the
    // command line split at spaces (runs of spaces skipped, no quoting).
    static Brakko::Data::CBKArray<CBKString> Tokenize(const char* commandLine, const char* modulePath);
    // Faults become exceptions unless the arguments (the command line after
    // the program path) start with exactly "-noseh".
    static bool WantsFaultTranslation(const char* argumentTail);
    // The usage text shown after "Usage: <path> ".
    static const char* GetUsageText();

    // Returns 1 when no command input can be opened, 0 otherwise.
    int Run();
    void StartEngine(bool liveInput);
    void FrameLoop();

    // --- listener hooks (implemented by the listener) -------------------------
    // Input selection from m_szInputKind / m_szInputValue; true on failure
    // (no input stream afterwards).
    bool SelectCommandInput();
    // Reads and dispatches messages until the input ends, the running flag is
    // cleared or an exception ends it. Main thread for random-access input,
    // the listener thread for network input. Returns 0.
    int RunListener();
    // Fills m_CCommandMap from the command table.
    void FillCommandTable();

    // --- -shot and -shotfrom (app/CommandsShot.cpp) ---------------------------
    // -shot <ms> <file.png>: after the script has run, the frame at that demo
    // time is written as PNG and the player ends (a negative time: no shot).
    int m_iShotTime = -1;
    CBKString m_CShotPath;
    // -shotfrom <ms>: the frames from that time up to the shot time are
    // rendered first on the fixed-step clock, so that anything with history
    // shows what playing shows (negative: the shot frame alone).
    int m_iShotFromTime = -1;
    // Renders the shot and writes it; false with the reason on failure.
    bool WriteShot(CBKString& error);

    // -journal FILE: the messages of the editing connection, appended to FILE
    // as a readable script (null without the option).
    std::unique_ptr<Brakko::App::CBKSessionJournal> m_pJournal;
    bool m_bShotFailed = false;
    // True after -shot could not write its picture: the process then exits
    // with kShotFailedExitCode instead of 0.
    bool ShotFailed() const { return m_bShotFailed; }
    static constexpr int kShotFailedExitCode = 3;

    // --- -video: capture into AVI files (app/FendrelCapture.cpp) -------------
    // -videocodec, -videoquality, -videoout BASE (parts BASE.01.avi, ...).
    molvar::AVIVideoEncoder::Settings m_CVideoSettings;
    // -videorange START END: only the frames whose time lies in [START, END).
    int m_iVideoRangeStart = 0;
    int m_iVideoRangeEnd = -1;  // negative: to the demo's end
    std::unique_ptr<molvar::VideoCapture> m_pCapture;
    bool m_bCaptureFailed = false;
    // Opens the first part; false (reported, running flag cleared) when a
    // part exists already or cannot be created.
    bool StartCapture();
    // The last frame's audio, then the files are finished; reports a failure.
    void FinishCapture();
    // Once per run on standard error and in the error log.
    void ReportCaptureFailure(const std::string& text);
    // A capture that could not write its files ends the process with this code.
    bool CaptureFailed() const { return m_bCaptureFailed; }
    static constexpr int kCaptureFailedExitCode = 4;

    // Starts RunListener on a new thread (fault translation installed there)
    // and keeps it in the listener threads the destructor waits for.
    void StartListenerThread();

    // --- state shared with the listener and the commands ----------------------
    bool IsRunning() const { return m_bRunning; }
    void SetRunning(bool running) { m_bRunning = running; }
    bool IsEditing() const { return m_bEditing; }
    void SetEditing(bool editing) { m_bEditing = editing; }
    bool IsHeadless() const { return m_bHeadless; }
    bool IsDebug() const { return m_bDebug; }
    bool IsVideoCapture() const { return m_bVideoCapture; }
    float GetAspectRatio() const { return m_fAspectRatio; }
    int GetMultisampling() const { return m_iMultisampling; }
    bool GetShowSettings() const { return m_bShowSettings; }
    int GetWindowHandleOverride() const { return m_iWindowHandleOverride; }
    const char* GetInputKind() const { return m_szInputKind; }
    const char* GetInputValue() const { return m_szInputValue; }
    Brakko::GUI::CBKWindow& GetWindow() { return m_CWindow; }
    Brakko::GUI::CBKMessageBox& GetMessageBox() { return m_CMessageBox; }
    molvar::Engine* GetEngine() { return m_pEngine.Get(); }
    std::recursive_mutex& GetCommandLock() { return m_CCommandLock; }

    // Timelines: index is the "curtl" value; entry 0 is the application's own.
    Brakko::Data::CBKArray<Brakko::DemoSys::CBKTimeLine*>& GetTimeLines() override { return m_aTimelines; }
    // A nested timeline going away: out of the list, and timeline 0 plays
    // again when it was the current one.
    void RemoveTimeLine(Brakko::DemoSys::CBKTimeLine* timeline) override;
    Brakko::DemoSys::CBKTimeLine* GetCurrentTimeline() { return m_pCurrentTimeline; }
    // Throws "Index out of bounds" at or beyond the count (the current one stays).
    void SetCurrentTimeline(int index);

    // Demo time from a music position in milliseconds: negative becomes 0.
    static int DemoTimeFromMusic(int musicMs) { return musicMs < 0 ? 0 : musicMs; }

    // Members below follow the application object's declared layout; the
    // listener and the command handlers use them directly.
    Brakko::Common::CBKSmartPtr<molvar::Engine> m_pEngine;
    Brakko::Common::CBKSmartPtr<Brakko::IO::IBKOStream<char>> m_pReplyHolder;   // listener
    Brakko::Common::CBKSmartPtr<Brakko::IO::IBKIStream<char>> m_pInputHolder;   // listener
    Brakko::Data::Serialization::CBKContextManager* m_pContextManager = nullptr;
    Brakko::Common::CBKSmartPtr<Brakko::Data::Serialization::CBKSerializationContext> m_pTextContext;
    std::atomic<bool> m_bLoading{false};                                        // listener
    bool m_bShowSettings = true;  // -s clears it
    int m_iWindowHandleOverride = 0;
    Brakko::GUI::CBKWindow m_CWindow;
    Brakko::GUI::CBKMessageBox m_CMessageBox;
    char m_szInputKind[kInputKindSize] = {};                                    // listener
    char m_szInputValue[kInputValueSize] = {};                                  // listener
    std::atomic<bool> m_bRunning{true};
    Brakko::IO::IBKOStream<char>* m_pReply = nullptr;                           // listener
    Brakko::IO::IBKIStream<char>* m_pInput = nullptr;                           // listener
    Brakko::IO::CBKIFStream<char> m_CArchiveFile;                               // listener, -dump
    std::atomic<bool> m_bSendReply{true};                                       // listener
    Brakko::Data::CBKStack<CBKString> m_CArguments;                           // listener
    Brakko::Data::CBKMap<CBKString, int> m_CCommandMap;                         // listener

    struct SListenerThread {
        std::thread m_CThread;
        std::atomic<bool> m_bFinished{false};
    };
    std::vector<std::unique_ptr<SListenerThread>> m_aListenerThreads;

    Brakko::DemoSys::CBKTimeLine* m_pCurrentTimeline = nullptr;
    Brakko::Common::CBKSmartPtr<Brakko::DemoSys::CBKTimeLine> m_pFirstTimeline;
    Brakko::Data::CBKArray<Brakko::DemoSys::CBKTimeLine*> m_aTimelines;
    bool m_bDebug = false;
    std::atomic<bool> m_bEditing{false};
    std::atomic<bool> m_bLoop{false};
    float m_fAspectRatio = 4.0f / 3.0f;
    bool m_bVideoCapture = false;
    int m_iMultisampling = 4;
    bool m_bHeadless = false;
    bool m_bNoReload = false;  // -noreload: changed files are not loaded again

    // The command lock: serialises commands against frames while editing.
    std::recursive_mutex m_CCommandLock;
    // Serialises what the listener and the main thread write to the replies.
    std::mutex m_CReplyLock;
    // The clock of capture and -shotfrom: frame n at start + n * 1000 / 60 ms.
    Brakko::DemoSys::CBKFixedStepClock m_CFixedStepClock;

private:
    void DumpAppendedArchive();
    void EnableDebugLog();
    void CreateGlobalComplex();
    void FrameLoopBody();
    // Live reload: on for file-system input unless -noreload, a capture or
    // a shot; between two editing frames, the objects whose files changed
    // load them again.
    void StartLiveReload();
    void ReloadChangedFiles();
    // The drawing part of a frame, shared by the frame loop and -shot: the
    // frame-rate overlay on for an editing frame, begin, the current
    // timeline at time, and for an editing frame the time display.
    void DrawFrame(int time, bool editing);
    void LogLeftoverArguments();

    static CFendrel* s_pInstance;
};
