// The application's run: engine start-up, the global complex, the listener
// and the frame loop.
#include <cstdio>
#include <string>

#include "app/BKMessage.h"
#include "app/Fendrel.h"
#include "app/GlobalModifier.h"
#include "app/ListenerQueue.h"
#include "app/SettingsDialog.h"
#include "bkcode/common/BKEHTranslator.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "bkcode/common/BKTimer.h"
#include "engine/core/Core.h"
#include "engine/core/DisplaySettings.h"
#include "io/BKLiveReload.h"
#include "io/BKStreamDispatcher.h"
#include "platform/os/AppWindow.h"
#include "platform/os/Sync.h"
#include "platform/os/SystemInfo.h"
#include "platform/os/Termination.h"
#include "sound/BKMusicPlayer.h"

using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;

namespace {
constexpr const char* kInitCaption = "Error at init";
}

int CFendrel::Run()
{
    // The appended archive when no -i chose an input.
    if (!m_pInput) {
        m_szInputKind[0] = '\0';
        if (SelectCommandInput())
            return 1;
    }
    StartLiveReload();
    // A socket is not random-access: commands then arrive while frames render.
    const bool randomAccess = dynamic_cast<Brakko::IO::IBKSeekableStream*>(m_pInput) != nullptr;
    StartEngine(!randomAccess);
    if (!m_bRunning || !m_pEngine.Get())
        return 0;
    // Refused before the script runs, so that a long load is not wasted.
    if (m_bVideoCapture && m_iShotTime < 0 && !StartCapture())
        return 0;
    // With network input the editing tool asks for the plugins itself.
    if (!m_pReply)
        LoadPlugins();
    CreateGlobalComplex();
    if (randomAccess) {
        RunListener();
        if (m_iShotTime >= 0) {
            CBKString error;
            m_bShotFailed = !WriteShot(error);
            if (m_bShotFailed)
                std::fprintf(stderr, "fendrel: -shot %d %s failed: %s\n", m_iShotTime, m_CShotPath.c_str(),
                             error.c_str());
            return 0;
        }
    } else {
        // A connected editor decides when the demo is complete; no shot then.
        if (m_iShotTime >= 0)
            std::fprintf(stderr, "fendrel: -shot needs a script (-i FILE or an appended archive); "
                                 "ignored with network input\n");
        StartListenerThread();
    }
    if (m_bVideoCapture) {
        Brakko::Sound::CBKMusicPlayer& music = Brakko::Sound::CBKMusicPlayer::Instance();
        music.Stop();
        music.SetPos(0);
        // Captured frames follow each other on the fixed-step clock, however
        // long each takes to render. A range starts at its first frame of
        // the whole capture's grid, so that ranges join frame for frame.
        m_CFixedStepClock.SetTimeMs(0);
        while (m_CFixedStepClock.GetTimeMs() < m_iVideoRangeStart)
            m_CFixedStepClock.FrameDone();
        SetDemoClock(&m_CFixedStepClock);
        // Split renders read the length here to choose their ranges.
        if (m_pCapture)
            CBKLog::Write(CBKLog::Instance().InfoLog(),
                          CBKString::FromFormat("Video capture: the demo ends at %d ms.\r\n",
                                                m_pCurrentTimeline->GetInterval().GetEnd())
                              .c_str());
    }
    FrameLoop();
    return 0;
}

void CFendrel::CreateGlobalComplex()
{
    Brakko::DemoSys::CBKComplex* global = NewComplex();
    global->SetName(CBKString("__global__"));
    if (Brakko::DemoSys::IEntity* modifier = CreateGlobalModifier(*this)) {
        modifier->SetName(CBKString("$global"));
        global->AddVertex(modifier);
    }
}

void CFendrel::StartListenerThread()
{
    auto thread = std::make_unique<SListenerThread>();
    SListenerThread* state = thread.get();
    state->m_CThread = std::thread([this, state] {
        Brakko::Common::CBKEHTranslator::Instance().Install();
        try {
            Brakko::Common::BKRunTranslated([this] { RunListener(); });
        } catch (...) {
            // The listener reports its own failures; nothing may escape a thread.
        }
        state->m_bFinished = true;
    });
    m_aListenerThreads.push_back(std::move(thread));
}

void CFendrel::SetCurrentTimeline(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_aTimelines.GetSize())
        throw CBKException("Index out of bounds");
    m_pCurrentTimeline = m_aTimelines[static_cast<size_t>(index)];
}

void CFendrel::RemoveTimeLine(Brakko::DemoSys::CBKTimeLine* timeline)
{
    IBKTimeLineHost::RemoveTimeLine(timeline);
    if (m_pCurrentTimeline == timeline) {
        m_pCurrentTimeline = m_aTimelines.GetSize() > 0 ? m_aTimelines[0] : nullptr;
        CBKLog::Write(CBKLog::Instance().DebugLog(),
                      "The current timeline's modifier is gone: timeline 0 is current again.\r\n");
    }
}

void CFendrel::StartEngine(bool liveInput)
{
    auto engine = Brakko::Common::CBKSmartPtr<molvar::Engine>(new molvar::Engine());
    std::string error;
    // The graphics system and its displays.
    if (!engine->Enumerate(m_bHeadless, g_wRenderWidth, g_wRenderHeight, error)) {
        m_CMessageBox.ShowThree(CBKString(kInitCaption), CBKString("Could not initialise DirectX"),
                                CBKString("Get the latest graphics runtime from your system's package manager and "
                                          "update your display drivers."));
        return;
    }
    // The display setting for the samples and the size asked for.
    molvar::DisplaySettings settings;
    if (g_wRenderWidth == 0 || g_wRenderHeight == 0 ||
        !molvar::ChooseInitialSettingsForSamples(engine->GetEnumerator(), m_iMultisampling, g_wRenderWidth,
                                                 g_wRenderHeight, &settings)) {
        m_CMessageBox.ShowThree(CBKString(kInitCaption),
                                CBKString("Display card's capabilities are not enough for this demo"),
                                CBKString("Could not find any suitable display setting for any adapter available."));
        return;
    }
    // Off screen there is no display to switch: frames go to a back buffer
    // of the -dim size, as a window's would.
    settings.m_bWindowed = !g_bFullScreen || m_bHeadless;
    settings.m_fMonitorAspectRatio = m_fAspectRatio;
    // The settings dialog, unless -s: not off screen, where nobody can answer
    // it, nor for -shot, whose picture must come without a person's help.
    if (m_bShowSettings && !m_bHeadless && m_iShotTime < 0) {
        std::string dialogError;
        const auto outcome = Brakko::GUI::ShowSettingsDialog(engine->GetEnumerator(), settings, &m_bLoop, dialogError);
        if (outcome == Brakko::GUI::CSettingsDialog::eCancelled)
            m_bRunning = false;
        else if (outcome == Brakko::GUI::CSettingsDialog::eOpen)
            CBKLog::Write(CBKLog::Instance().ErrorLog(),
                          CBKString::FromFormat("The settings dialog could not be shown (%s): starting with the "
                                                "settings chosen automatically.\r\n",
                                                dialogError.c_str())
                              .c_str());
    }
    if (!m_bRunning)
        return;
    // The window (none headless), the music output, the device.
    g_bFullScreen = !settings.m_bWindowed;
    const bool popup = g_bFullScreen || m_iWindowHandleOverride != 0;
    const std::uint32_t style = popup ? Brakko::GUI::eStylePopup : (Brakko::GUI::eStyleCaption | Brakko::GUI::eStyleSysMenu);
    m_iWindowHandleOverride = 0;
    if (!m_bHeadless) {
        const fendrel::gfx::DisplayMode& mode = settings.m_CFullscreen.m_CDisplayMode;
        const int width = static_cast<int>(g_bFullScreen ? mode.width : settings.m_dwWindowWidth);
        const int height = static_cast<int>(g_bFullScreen ? mode.height : settings.m_dwWindowHeight);
        m_CWindow.Create(style, width, height, true);
        m_CWindow.LoadIcon(true);
        m_CWindow.LoadIcon(false);
        if (g_bFullScreen && !m_bDebug)
            fendrel::os::AppWindow::ShowCursor(false);
    }
    Brakko::Sound::CBKMusicPlayer::Instance().Init(m_CWindow.GetNativeWindow());
    molvar::Core& core = molvar::Core::Instance();
    core.SetMonitorAspectRatio(settings.m_fMonitorAspectRatio);
    core.SetMultithreaded(liveInput);
    if (!engine->Init(m_CWindow.GetNativeWindow(), settings)) {
        m_CMessageBox.ShowThree(CBKString(kInitCaption),
                                CBKString("Engine initialization failed. Try to update DirectX and your display "
                                          "drivers."),
                                CBKString("OpenGL 4.5 comes with current Mesa or vendor drivers."));
        return;
    }
    m_pEngine = engine;
}

void CFendrel::StartLiveReload()
{
    Brakko::DemoSys::CBKLiveReload& live = Brakko::DemoSys::CBKLiveReload::Instance();
    const bool fromFiles =
        Brakko::DemoSys::CBKStreamDispatcher::Instance().GetKind() == Brakko::DemoSys::CBKStreamDispatcher::eFileSystem;
    if (m_bNoReload || !fromFiles || m_bVideoCapture || m_iShotTime >= 0) {
        live.Disable();
        return;
    }
    if (live.Enable())
        CBKLog::Write(CBKLog::Instance().InfoLog(), "Live reload: files the demo opens are watched for changes.\r\n");
}

void CFendrel::ReloadChangedFiles()
{
    Brakko::DemoSys::CBKLiveReload& live = Brakko::DemoSys::CBKLiveReload::Instance();
    if (!live.IsEnabled())
        return;
    for (const auto& reload : live.ReloadChanged()) {
        if (reload.succeeded) {
            char line[64];
            std::snprintf(line, sizeof line, "' in %.1f ms.\r\n", reload.milliseconds);
            CBKLog::Write(CBKLog::Instance().InfoLog(), ("Reloaded '" + reload.file + line).c_str());
            continue;
        }
        const CBKString text =
            CBKString::FromFormat("Reloading '%s' failed: %s", reload.file.c_str(), reload.error.c_str());
        CBKLog::Write(CBKLog::Instance().ErrorLog(), (std::string(text.c_str()) + "\r\n").c_str());
        // The author sees it in the editing tool, without switching windows.
        if (m_pReply) {
            std::lock_guard<std::mutex> lock(m_CReplyLock);
            // A message field stays under the 256 characters a peer takes.
            std::string shown(text.c_str());
            if (shown.size() > 250)
                shown = shown.substr(0, 247) + "...";
            try {
                Brakko::Data::CBKMessage(CBKString(shown.c_str()), Brakko::Data::eInformationMessage).Write(*m_pReply);
            } catch (CBKException&) {
                // The peer left; the error log has it.
            }
        }
    }
}

void CFendrel::FrameLoop()
{
    std::shared_ptr<fendrel::os::NamedEvent> musicEvent =
        fendrel::os::NamedEvent::Open("TUNEX_player_event", true, true);
    if (!musicEvent)
        throw CBKException(CBKString::FromFormat("Error opening TUNEX player event: %s", BKGetLastErrorString()));
    // The capture's files are finished before a crash box waits for a person.
    try {
        Brakko::Common::BKRunTranslated([this] { FrameLoopBody(); });
    } catch (CBKException& e) {
        FinishCapture();
        m_CMessageBox.ShowCrashReport(e.GetMessage());
    } catch (...) {
        FinishCapture();
        m_CMessageBox.ShowCrashReport(Brakko::GUI::kUnknownCrashText);
    }
    FinishCapture();
    m_CWindow.SetClosed(true);
    m_bRunning = false;
}

void CFendrel::DrawFrame(int time, bool editing)
{
    molvar::Engine& engine = *m_pEngine.Get();
    engine.SetShowFrameRate(editing);
    engine.BeginFrame();
    m_pCurrentTimeline->SetCurrentTime(time);
    m_pCurrentTimeline->Render(time, false);
    if (editing && engine.HasFont())
        engine.DrawText(engine.GetBackBufferWidth() - 100, 20, std::to_string(time), 0);
}

void CFendrel::FrameLoopBody()
{
    Brakko::DemoSys::IBKDemoClock& clock = *GetDemoClock();
    molvar::Engine& engine = *m_pEngine.Get();
    const int period = 1000 / engine.GetRefreshRate();
    Brakko::Time::CBKTimer timer;
    for (;;) {
        // One window message.
        if (m_CWindow.IsCreated() && m_CWindow.PumpMessage())
            break;
        // Ctrl+C or SIGTERM: a close request that needs no window.
        if (fendrel::os::TerminationRequested())
            break;
        if (!m_bRunning)
            break;
        // Escape, only while our window has the keyboard.
        if (!m_bEditing && m_CWindow.IsCreated() && m_CWindow.HasKeyboardFocus() &&
            fendrel::os::AppWindow::IsEscapeDown())
            m_bRunning = false;
        // Demo time is the clock's (the music position while playing).
        const int t = DemoTimeFromMusic(clock.HasTime() ? clock.GetTimeMs() : 0);
        // The end of the current timeline.
        Brakko::DemoSys::CBKTimeLine* timeline = m_pCurrentTimeline;
        // A capture ends there: looping would capture for ever.
        if (t < timeline->GetInterval().GetStart() || t >= timeline->GetInterval().GetEnd()) {
            if (m_bLoop && !m_pCapture)
                clock.SetTimeMs(0);
            else if (!m_bEditing)
                break;
        }
        if (m_pCapture && m_iVideoRangeEnd >= 0 && t >= m_iVideoRangeEnd)
            break;
        // The command lock, taken only for an editing frame.
        const bool editing = m_bEditing;
        std::unique_lock<std::recursive_mutex> lock(m_CCommandLock, std::defer_lock);
        if (editing)
            lock.lock();
        // Commands of the editing connection run here, between two frames, on
        // the thread that owns the device; the listener waits for each.
        Brakko::App::CBKCommandQueue& commands = Brakko::App::CBKCommandQueue::Instance();
        commands.RunPending();
        if (editing)
            ReloadChangedFiles();
        // A command may have switched the current timeline or deleted the
        // modifier that owned it.
        timeline = m_pCurrentTimeline;
        // A paused demo renders nothing (video capture renders anyway).
        if (timeline->IsPaused() && !m_bVideoCapture) {
            if (lock.owns_lock())
                lock.unlock();
            commands.RunPendingFor(10);
            continue;
        }
        // The frame at the time read above, so that it never renders past the end checked.
        timer.Start();
        DrawFrame(t, editing);
        engine.EndFrame();
        engine.Present();
        if (m_pCapture && !m_pCapture->CaptureFrame(*engine.GetDevice(), t)) {
            ReportCaptureFailure("Video capture failed: " + m_pCapture->GetError());
            m_bRunning = false;
        }
        clock.FrameDone();
        // The rest of the refresh period; a capture renders as fast as it can.
        const int elapsed = timer.GetElapsedMilliseconds();
        if (elapsed < period && !m_bVideoCapture)
            commands.RunPendingFor(period - elapsed);
    }
}
