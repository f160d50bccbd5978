/*
 * Sets up the demo player and reads its command line. The constructor wires the music player in as
 * the demo clock, builds the first timeline on that clock, fills the command table, opens the text
 * context and points plugins at the directory beside the executable. The destructor finishes a
 * running capture, waits out the listener threads and tears down complexes. ParseCommandLine
 * tokenizes the line, settles headlessness before any message box, handles -h, /? and -dump in a
 * first pass, then applies the other options to member fields and to the render globals. Its
 * result tells the caller to show the usage, to stop because a service was done, or to run.
 */
#include "app/Fendrel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Data/Serialization/BKContextManager.h"
#include "app/GlobalModifier.h"
#include "app/SystemReport.h"
#include "app/commands/CommandTable.h"
#include "bkcode/DemoSys/BKPluginFactory.h"
#include "bkcode/common/BKEHTranslator.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "bkcode/common/BKTimer.h"
#include "io/BKIRARStream.h"
#include "platform/os/AppWindow.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Sync.h"
#include "platform/os/SystemInfo.h"
#include "sound/BKMusicPlayer.h"

// Render defaults; -w clears the fullscreen flag and -dim overwrites both sizes during parsing.
bool g_bFullScreen = true;
std::uint16_t g_wRenderWidth = 1024;
std::uint16_t g_wRenderHeight = 768;

CFendrel* CFendrel::s_pInstance = nullptr;

using Brakko::Common::CBKLog;
using Brakko::Data::CBKArray;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;

namespace {

constexpr const char* kUsageText =
    " [-i stream option] [-s] [-w] [-h] \r\n"
    " [-wh handle] [-pl directory] [-ratio value]\r\n"
    " [-dim width height] [-dbg] [-multisampling samples]\r\n"
    "\r\n"
    "  -i    Indicates the source stream for commands sent to the demo. Valid\r\n"
    "        values are either 'FILE' or 'NET'\r\n"
    "        For FILE, option indicates the file to read the commands from;\r\n"
    "        In case the file is a rar file, searches for a file 'script.txt'\r\n"
    "        inside the rar archive.\r\n"
    "        NET expects a port to listen.\r\n"
    "        If no stream is indicated, the application uses an internal\r\n"
    "        stream if there is any.\r\n"
    "  -s    Skips the demo-configuration dialog.\r\n"
    "  -w    Changes the default visualization property from fullscreen \r\n"
    "        to windowed.\r\n"
    "  -h    Shows this helptext and ignores further commandline arguments.\r\n"
    "  -wh   Provides the engine with a different window handle to use to display\r\n"
    "        images.\r\n"
    "  -pl   Indicates a nonstandard plugin directory. The directory has to exist\r\n"
    "        and must not end with a backslash.\r\n"
    "        Defaults to .\\plugins\r\n"
    "  -ratio\r\n"
    "        Indicates your monitor's ratio. Given in the form w:h. \r\n"
    "        Examples: 4:3, 16:10 or 16:9.\r\n"
    "  -dim  Indicates render width and height. These values must not be nondefault\r\n"
    "        values.\r\n"
    "  -dbg  Plot diagnostic information into a debug log.\r\n"
    "  -multisampling\r\n"
    "        If given indicates the preferred number of subsamples to take per pixel\r\n"
    "        in the resaterization stage. \r\n"
    "        Examples: 2, 4 or 8.\r\n"
    "        \r\n"
    "  -videocodec\r\n"
    "        With -video: how frames are stored, mjpg (one JPEG per frame, the\r\n"
    "        default) or dib (uncompressed).\r\n"
    "  -videoquality\r\n"
    "        With -video and mjpg: the JPEG quality from 1 to 100. Defaults to 90.\r\n"
    "  -videoout\r\n"
    "        With -video: the base name of the AVI files written; the parts are\r\n"
    "        base.01.avi, base.02.avi, ... Existing files are never overwritten.\r\n"
    "        Defaults to capture.\r\n"
    "  -videorange\r\n"
    "        With -video: start and end in milliseconds; only the frames from\r\n"
    "        start up to (not including) end are captured, so that parts of a\r\n"
    "        demo can be rendered apart and joined.\r\n"
    "  -noreload\r\n"
    "        While editing from files, changed files are not loaded again.\r\n";

// The integer conversion of a typed value: leading blanks, a sign, digits;
// anything else ends the number (no digits: 0).
int ToInteger(const char* text)
{
    // Null reads as empty text and so yields 0; the long result is narrowed to int.
    return static_cast<int>(std::strtol(text ? text : "", nullptr, 10));
}

bool CopyBounded(char* out, size_t size, const CBKString& text)
{
    // The terminator needs a byte too: with size 16, a 15-character text fits and a 16-character
    // one is refused, leaving out unchanged.
    if (text.GetLength() + 1 > size)
        return false;
    std::memcpy(out, text.c_str(), text.GetLength() + 1);
    return true;
}

}  // namespace

const char* CFendrel::GetUsageText() { return kUsageText; }

bool CFendrel::WantsFaultTranslation(const char* argumentTail)
{
    // Only an argument tail that starts with -noseh turns translation off; a null tail counts as
    // empty and keeps it on. Just six characters are compared, so anything beginning with -noseh
    // matches.
    return std::strncmp(argumentTail ? argumentTail : "", "-noseh", 6) != 0;
}

// ---------------------------------------------------------------- lifetime

CFendrel::CFendrel() : CBKDemoHost(&Brakko::DemoSys::CPluginFactory::Instance())
{
    // s_pInstance points at the newest player until its destructor clears it.
    s_pInstance = this;
    // The demo clock is the music, and the first timeline reads it.
    SetDemoClock(&Brakko::Sound::CBKMusicPlayer::Instance());
    // The clock must be set first: the timeline is handed whatever GetDemoClock returns at this
    // moment.
    m_pFirstTimeline =
        Brakko::Common::CBKSmartPtr<Brakko::DemoSys::CBKTimeLine>(new Brakko::DemoSys::CBKTimeLine(GetDemoClock()));
    m_aTimelines.Add(m_pFirstTimeline.Get());
    m_pCurrentTimeline = m_pFirstTimeline.Get();
    // The command map.
    FillCommandTable();
    // The text context of command messages.
    m_pContextManager = &Brakko::Data::Serialization::CBKContextManager::Instance();
    m_pTextContext = m_pContextManager->CreateContext(CBKString("text"));
    // Plugins live beside the executable: a library planted in whatever
    // directory the player is started from must not run.
    std::string module = fendrel::os::ModulePath();
    // Without a module path the plugin directory cannot be placed, so construction fails with the
    // system's last error.
    if (module.empty())
        throw CBKException(BKGetLastErrorString());
    // Everything from the last slash on is cut: /opt/demo/player becomes /opt/demo, and then
    // /opt/demo/Plugins.
    module.erase(module.find_last_of('/') == std::string::npos ? 0 : module.find_last_of('/'));
    SetPluginDirectory(CBKString((module + "/Plugins").c_str()));
    // The machine description (discarded unless -dbg redirected the log).
    Brakko::Time::WriteSystemReport(CBKLog::Instance().DebugLog());
    // The built-in factory ("<internal>" is already the first plugin entry).
    RegisterGlobalModifierFactory();
    Brakko::App::BKRegisterBuiltInEntities();
}

CFendrel::~CFendrel()
{
    // A capture still open (the run left early) is finished while the device lives.
    FinishCapture();
    // Listener threads first: poll each with a short wait until all have ended.
    while (!m_aListenerThreads.empty()) {
        // Each pass sleeps 100 ms for every thread still running, then checks it again; finished
        // threads are joined and erased without advancing i, because the next thread slides into
        // that index.
        for (size_t i = 0; i < m_aListenerThreads.size();) {
            SListenerThread& t = *m_aListenerThreads[i];
            if (!t.m_bFinished)
                fendrel::os::SleepMilliseconds(100);
            if (t.m_bFinished) {
                if (t.m_CThread.joinable())
                    t.m_CThread.join();
                m_aListenerThreads.erase(m_aListenerThreads.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    // Every complex but the global one; the rest goes with the demo host.
    DestroyComplexes(GetComplexes().GetSize() > 0 ? 1 : 0);
    // Arguments nobody popped.
    LogLeftoverArguments();
    // Cleared only if it still points here, so a newer player's pointer is left alone.
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

void CFendrel::LogLeftoverArguments() { Brakko::App::BKDiscardArguments(m_CArguments); }

// ---------------------------------------------------------------- command line

CBKArray<CBKString> CFendrel::Tokenize(const char* commandLine, const char* modulePath)
{
    CBKArray<CBKString> tokens;
    const char* path = modulePath ? modulePath : "";
    const char* slash = std::strrchr(path, '/');
    // Token 0 is the executable's file name, taken after the last slash of the module path, or the
    // whole path when there is no slash.
    tokens.Add(CBKString(slash ? slash + 1 : path));
    const char* p = commandLine ? commandLine : "";
    // Only spaces separate tokens: runs of spaces collapse, while tabs and quotes stay inside a
    // token, so '-dim  800 600' gives -dim, 800 and 600.
    while (*p) {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        const char* start = p;
        while (*p && *p != ' ')
            ++p;
        tokens.Add(CBKString(std::string(start, p).c_str()));
    }
    return tokens;
}

void CFendrel::EnableDebugLog()
{
    m_bDebug = true;
    CBKLog& logs = CBKLog::Instance();
    // The factory is installed before the close, so the write just below reopens the debug log as
    // Debug.log.
    logs.SetFactory(CBKLog::eDebug, [] { return CBKLog::OpenFileLog("Debug.log"); });
    logs.CloseDebugLog();  // the next write opens the file
    CBKLog::Write(logs.DebugLog(), "[Fendrel] Debug mode enabled!\r\n");
    Brakko::Time::WriteSystemReport(logs.DebugLog());
}

void CFendrel::DumpAppendedArchive()
{
    const CBKString outputName("demo.rar");
    // The output is created before the search, so demo.rar exists even when no archive is found.
    Brakko::IO::CBKOFStream<char> output(outputName, Brakko::IO::BK_OPEN_WRITE | Brakko::IO::BK_OPEN_CREATE_ALWAYS);
    // The player's own executable is opened for reading unless an earlier call already opened it.
    if (!m_CArchiveFile.IsOpen()) {
        m_CArchiveFile.SetAccess(Brakko::IO::CBKFStream<char>::eAccessRead);
        m_CArchiveFile.Open(CBKString(fendrel::os::ModulePath().c_str()));
    }
    const char* archive = nullptr;
    int archiveSize = 0;
    // A count larger than the file in front of it is no archive either.
    if (Brakko::IO::BKFindAppendedArchive(m_CArchiveFile.GetBaseAddress(), m_CArchiveFile.GetSize(), archive,
                                          archiveSize)) {
        const int written = output.Write(archive, archiveSize);
        m_CMessageBox.Show(CBKString::FromFormat("Dumped %s. %d bytes written.", outputName.c_str(), written));
    }
    output.Close();
}

int CFendrel::ParseCommandLine(const char* commandLine)
{
    const CBKArray<CBKString> tokens = Tokenize(commandLine, fendrel::os::ModulePath().c_str());
    const size_t count = tokens.GetSize();

    // Whether anything can be shown is settled before the first box.
    bool headless = false;
    for (size_t i = 0; i < count; ++i)
        if (tokens[i] == "-headless")
            headless = true;
    // A window system that cannot be used forces headless even without the option, and a GUI that
    // is already headless stays so.
    m_bHeadless = headless || !fendrel::os::WindowSystemUsable();
    Brakko::GUI::SetHeadless(m_bHeadless || Brakko::GUI::IsHeadless());

    // Pass 1: help and dump end the parsing at once.
    for (size_t i = 0; i < count; ++i) {
        // The first of -h, /? and -dump in token order decides the result, and no other option is
        // applied.
        if (tokens[i] == "-h" || tokens[i] == "/?")
            return eParseUsage;
        if (tokens[i] == "-dump") {
            DumpAppendedArchive();
            return eParseServiceDone;
        }
    }

    // Pass 2: every option moves on by one token, so arguments are looked at
    // as options too.
    for (size_t i = 0; i < count; ++i) {
        const CBKString& token = tokens[i];
        const bool hasNext = i + 1 < count;
        const bool hasTwo = i + 2 < count;
        if (token == "-w") {
            g_bFullScreen = false;
        } else if (token == "-s") {
            m_bShowSettings = false;
        } else if (token == "-i") {
            // The kind and value texts have fixed room; longer arguments are refused.
            if (!hasTwo || !CopyBounded(m_szInputKind, sizeof(m_szInputKind), tokens[i + 1]) ||
                !CopyBounded(m_szInputValue, sizeof(m_szInputValue), tokens[i + 2]) || SelectCommandInput()) {
                // Reached when fewer than two tokens follow, when either text overflows its
                // buffer, or when SelectCommandInput returns true.
                m_CMessageBox.Show(CBKString("Option -i: Invalid arguments."));
                return eParseUsage;
            }
        } else if (token == "-wh") {
            // A missing handle only shows a box; parsing goes on.
            if (!hasNext) {
                m_CMessageBox.Show(CBKString("You have to specify a valid window handle after the -wh option."));
                continue;
            }
            const int handle = ToInteger(tokens[i + 1].c_str());
            // Text that is not a number converts to 0, so it is refused here along with negatives;
            // the error goes to the error log with the program name from token 0.
            if (handle < 1) {
                auto& log = CBKLog::Instance().ErrorLog();
                CBKLog::Write(log, "Handle '");
                CBKLog::Write(log, tokens[i + 1].c_str());
                CBKLog::Write(log, "' can not be used!\r\nUsage: ");
                CBKLog::Write(log, tokens[0].c_str());
                CBKLog::Write(log, "\r\n");
                return eParseUsage;
            }
            m_iWindowHandleOverride = handle;
        } else if (token == "-pl") {
            if (!hasNext) {
                m_CMessageBox.Show(CBKString("You have to specify a valid plugin dir after the -pl option."));
                continue;
            }
            // A path that is not an existing directory is ignored without a message, and the
            // current plugin directory stays.
            if (fendrel::os::IsDirectory(tokens[i + 1].c_str()))
                SetPluginDirectory(tokens[i + 1]);
        } else if (token == "-dim") {
            if (!hasTwo) {
                m_CMessageBox.Show(CBKString("Option -dim: Insufficient arguments."));
                return eParseUsage;
            }
            // Each dimension keeps only the low 16 bits of the converted number.
            g_wRenderWidth = static_cast<std::uint16_t>(ToInteger(tokens[i + 1].c_str()));
            g_wRenderHeight = static_cast<std::uint16_t>(ToInteger(tokens[i + 2].c_str()));
        } else if (token == "-ratio") {
            if (!hasNext) {
                m_CMessageBox.Show(CBKString("Option -ratio: Insufficient arguments."));
                return eParseUsage;
            }
            const char* text = tokens[i + 1].c_str();
            const char* colon = std::strchr(text, ':');
            // '16:9' splits into w 16 and h 9, giving about 1.778; ':9' is refused because the
            // colon is the first character, and '16x9' because there is no colon.
            const int w = colon ? ToInteger(std::string(text, colon).c_str()) : 0;
            const int h = colon ? ToInteger(colon + 1) : 0;
            // A zero or negative side gives no usable ratio (w:0 would be infinite).
            if (!colon || colon == text || w <= 0 || h <= 0) {
                m_CMessageBox.Show(CBKString("Option -ratio: argument such as 16:9 expected."));
                continue;
            }
            m_fAspectRatio = static_cast<float>(static_cast<double>(w) / static_cast<double>(h));
        } else if (token == "-video") {
            m_bVideoCapture = true;
        } else if (token == "-videocodec") {
            // A missing argument becomes empty text and matches neither name.
            const CBKString codec = hasNext ? tokens[i + 1] : CBKString("");
            if (codec == "mjpg") {
                m_CVideoSettings.m_eCodec = molvar::VideoCodec::Mjpg;
            } else if (codec == "dib") {
                m_CVideoSettings.m_eCodec = molvar::VideoCodec::Dib;
            } else {
                m_CMessageBox.Show(CBKString("Option -videocodec: mjpg or dib expected."));
                return eParseUsage;
            }
        } else if (token == "-videoquality") {
            // A missing argument reads as 0 and falls outside 1 to 100.
            const int quality = hasNext ? ToInteger(tokens[i + 1].c_str()) : 0;
            if (quality < 1 || quality > 100) {
                m_CMessageBox.Show(CBKString("Option -videoquality: a quality from 1 to 100 expected."));
                return eParseUsage;
            }
            m_CVideoSettings.m_iQuality = quality;
        } else if (token == "-videoout") {
            if (!hasNext || tokens[i + 1].GetLength() == 0) {
                m_CMessageBox.Show(CBKString("Option -videoout: a base name for the AVI files is needed."));
                return eParseUsage;
            }
            m_CVideoSettings.m_CBase = tokens[i + 1].c_str();
        } else if (token == "-videorange") {
            const int start = hasTwo ? ToInteger(tokens[i + 1].c_str()) : -1;
            const int end = hasTwo ? ToInteger(tokens[i + 2].c_str()) : -1;
            // The end must lie after the start: 0 5000 is taken, 5000 5000 is refused, and a
            // missing pair reads as -1 and fails.
            if (start < 0 || end <= start) {
                m_CMessageBox.Show(CBKString("Option -videorange: a start and a later end in milliseconds expected."));
                return eParseUsage;
            }
            m_iVideoRangeStart = start;
            m_iVideoRangeEnd = end;
        } else if (token == "-multisampling") {
            // A missing count is skipped silently; a negative one shows a box while parsing goes
            // on, and 0 is stored as given.
            if (!hasNext)
                continue;
            const int samples = ToInteger(tokens[i + 1].c_str());
            if (samples < 0)
                m_CMessageBox.Show(CBKString("Option -multisampling: expected a positive integer as argument."));
            else
                m_iMultisampling = samples;
        } else if (token == "-waitforprocessattach") {
            m_CMessageBox.Show(CBKString("Thy bidding is my shelter"), CBKString("I am ready when you are"));
        } else if (token == "-dbg") {
            EnableDebugLog();
        } else if (token == "-headless") {
            // Seen here too, although the pre-scan has already set the flag.
            m_bHeadless = true;
        } else if (token == "-noreload") {
            m_bNoReload = true;
        } else if (token == "-shot") {
            // -shot <ms> <file.png>: the frame at that demo time, written after the script.
            if (!hasTwo) {
                m_CMessageBox.Show(CBKString("Option -shot: a time in milliseconds and a file name are needed."));
                return eParseUsage;
            }
            // Negative times are clamped: -shot -20 out.png renders at 0.
            m_iShotTime = std::max(0, ToInteger(tokens[i + 1].c_str()));
            m_CShotPath = tokens[i + 2];
        } else if (token == "-shotfrom") {
            // -shotfrom <ms>: the frames from there up to the shot, on the fixed-step clock.
            if (!hasNext) {
                m_CMessageBox.Show(CBKString("Option -shotfrom: a time in milliseconds is needed."));
                return eParseUsage;
            }
            // Clamped to 0 in the same way as the shot time.
            m_iShotFromTime = std::max(0, ToInteger(tokens[i + 1].c_str()));
        } else if (token == "-journal") {
            // -journal FILE: the editing session appended to FILE as a script.
            // A session asked to be kept must not run unrecorded.
            if (!hasNext) {
                m_CMessageBox.Show(CBKString("Option -journal: a file name is needed."));
                return eParseUsage;
            }
            // The file is opened during parsing, and only a successful open replaces any journal
            // that an earlier -journal set.
            auto journal = std::make_unique<Brakko::App::CBKSessionJournal>();
            std::string error;
            if (!journal->Open(tokens[i + 1].c_str(), error)) {
                m_CMessageBox.Show(CBKString::FromFormat("Option -journal: cannot append to '%s': %s",
                                                         tokens[i + 1].c_str(), error.c_str()));
                return eParseUsage;
            }
            m_pJournal = std::move(journal);
        }
    }
    // Reached only when no option returned early.
    return eParseRun;
}
