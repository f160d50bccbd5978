// The player's command line as a user meets it: usage text, rejected options,
// exit codes, the dump service, crash reports, logs and debug mode. Without a
// display every box is written to standard error as "caption: headline: text".
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "PlayerProcess.h"

namespace PlayerTest {
namespace {

namespace fs = std::filesystem;

// Written out here on purpose: the text must match byte for byte.
const char* const kUsage =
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

// The exact standard error text of a headless usage box: caption "Demosystem options", headline
// "Usage", the player's path made canonical (absolute, links resolved), a space, the usage text
// with its CRLF line ends, and the newline that closes every box.
std::string UsageBox()
{
    return std::string("Demosystem options: Usage: ") + fs::canonical(FENDREL_PLAYER).string() + " " + kUsage + "\n";
}

// A box with empty caption and headline; for example InfoBox("x") gives ": : x\n".
std::string InfoBox(const std::string& text) { return ": : " + text + "\n"; }

// Every case must end with exit code 1 and put nothing but the usage box on standard error.
TEST(CommandLine, HelpShowsOnlyTheUsageTextAndExitsWithOne)
{
    struct {
        std::vector<std::string> args;
    } cases[] = {
        {{"-h"}},
        {{"/?"}},
        {{"-H"}},                         // option names ignore letter case
        {{"-wh", "0", "-i", "x", "-h"}},  // help wins even after invalid options
        {{"-w", "-dim", "-h"}},           // an option's argument is looked at as an option too
    };
    // One scratch directory serves all cases, since only the exit code and standard error are
    // compared.
    const fs::path dir = ScratchDir("help");
    for (const auto& c : cases) {
        // The first argument labels a failing case in the test output.
        const SRun run = RunIn(dir, c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args[0];
        EXPECT_EQ(run.err, UsageBox()) << c.args[0];
    }
}

TEST(CommandLine, RejectedOptionsShowTheirMessageThenTheUsage)
{
    // A 256-character value for -i, expected to be refused with the same message as a missing
    // file.
    const std::string longKind(20, 'K');  // one more than the 20-byte text holds with its terminator
    const std::string longValue(256, 'v');
    struct {
        std::vector<std::string> args;
        // The text of the info box that comes before the usage box.
        std::string message;
    } cases[] = {
        {{"-i"}, "Option -i: Invalid arguments."},
        {{"-i", "FILE"}, "Option -i: Invalid arguments."},
        {{"-i", "FILE", "no-such-script.txt"}, "Option -i: Invalid arguments."},
        {{"-i", longKind, "x"}, "Option -i: Invalid arguments."},
        {{"-i", "FILE", longValue}, "Option -i: Invalid arguments."},
        {{"-dim", "640"}, "Option -dim: Insufficient arguments."},
        {{"-ratio"}, "Option -ratio: Insufficient arguments."},
        {{"-videocodec", "h264"}, "Option -videocodec: mjpg or dib expected."},
        {{"-videoquality", "0"}, "Option -videoquality: a quality from 1 to 100 expected."},
        {{"-videoquality", "101"}, "Option -videoquality: a quality from 1 to 100 expected."},
        {{"-videoout"}, "Option -videoout: a base name for the AVI files is needed."},
        {{"-videorange", "500", "500"}, "Option -videorange: a start and a later end in milliseconds expected."},
        {{"-videorange", "-1", "500"}, "Option -videorange: a start and a later end in milliseconds expected."},
    };
    const fs::path dir = ScratchDir("rejected");
    for (const auto& c : cases) {
        const SRun run = RunIn(dir, c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args[0];
        // Standard error must be the message box directly followed by the usage box. The argument
        // count is streamed too, because several cases share a first option; the five -i cases
        // differ only in their arguments.
        EXPECT_EQ(run.err, InfoBox(c.message) + UsageBox()) << c.args.size() << " " << c.args[0];
    }
}

TEST(CommandLine, UnusableWindowHandleIsLoggedAndShowsTheUsage)
{
    // A zero, a non-number and a negative value are each refused; the upper-case -WH also checks
    // that option names ignore case.
    for (const char* handle : {"0", "abc", "-5"}) {
        // A directory per handle keeps each handle's Error.log apart from the others.
        const fs::path dir = ScratchDir(std::string("wh_") + handle);
        const SRun run = RunIn(dir, {"-WH", handle});
        EXPECT_EQ(run.exitCode, 1);
        // Only the usage box reaches standard error; the handle's message goes to the error log.
        EXPECT_EQ(run.err, UsageBox());
        // The log line ends with CRLF and is followed at once by the usage, which starts with
        // "Usage: fendrel", so this also checks their order in the log.
        EXPECT_NE(ReadFile(dir / "Error.log").find(std::string("Handle '") + handle + "' can not be used!\r\nUsage: fendrel"),
                  std::string::npos);
    }
}

TEST(CommandLine, OptionsThatOnlyWarnLetTheRunGoOn)
{
    struct {
        std::vector<std::string> args;
        // The expected standard error; empty where the option is accepted silently, as for
        // -multisampling without a value or a plugin directory that does not exist.
        std::string err;
    } cases[] = {
        {{"-wh"}, InfoBox("You have to specify a valid window handle after the -wh option.")},
        {{"-pl"}, InfoBox("You have to specify a valid plugin dir after the -pl option.")},
        {{"-ratio", "16"}, InfoBox("Option -ratio: argument such as 16:9 expected.")},
        {{"-ratio", ":9"}, InfoBox("Option -ratio: argument such as 16:9 expected.")},
        {{"-ratio", "16:0"}, InfoBox("Option -ratio: argument such as 16:9 expected.")},
        {{"-multisampling", "-1"}, InfoBox("Option -multisampling: expected a positive integer as argument.")},
        {{"-multisampling"}, ""},
        {{"-pl", "no/such/dir"}, ""},
        {{"-ratio", "16:10", "-w", "-s", "-video", "unknown", "-dim", "640", "480"}, ""},
        {{"-waitforprocessattach"}, "Thy bidding is my shelter: : I am ready when you are\n"},
    };
    const fs::path dir = ScratchDir("warn");
    for (const auto& c : cases) {
        // No script and no appended demo: the run ends at once with 0.
        const SRun run = RunIn(dir, c.args);
        // Warnings never change the exit code: every case here must end with 0.
        EXPECT_EQ(run.exitCode, 0) << c.args[0];
        EXPECT_EQ(run.err, c.err) << c.args[0];
    }
}

// A copy of the player with `archive` appended and its 32-bit size after it.
fs::path PlayerWithArchive(const fs::path& dir, const std::string& archive, std::int32_t count)
{
    // The copy is made inside dir, so the built player itself is left untouched.
    const fs::path copy = dir / "demo_player";
    // overwrite_existing lets the helper be called again in the same directory.
    fs::copy_file(FENDREL_PLAYER, copy, fs::copy_options::overwrite_existing);
    // Append mode puts the archive right after the executable's own bytes.
    std::ofstream out(copy, std::ios::binary | std::ios::app);
    out << archive;
    // The count is written low byte first, byte by byte, whatever the host's byte order; for
    // example 1 << 30 becomes 00 00 00 40.
    const unsigned char trailer[4] = {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
                                      static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
    out.write(reinterpret_cast<const char*>(trailer), 4);
    return copy;
}

TEST(CommandLine, DumpWritesTheAppendedArchive)
{
    const fs::path dir = ScratchDir("dump");
    const std::string archive = "Rar!\x1a\x07\x00 pretend archive bytes";
    // The trailer's count equals the number of appended bytes, which makes this the usable case.
    const fs::path player = PlayerWithArchive(dir, archive, static_cast<std::int32_t>(archive.size()));
    // -dump before -h: pass 1 stops at the dump, so no usage box.
    const SRun run = RunIn(dir, {"-dump", "-h"}, player.string());
    EXPECT_EQ(run.exitCode, 1);
    // The box reports the byte count, so it must equal the archive string's size.
    EXPECT_EQ(run.err, InfoBox("Dumped demo.rar. " + std::to_string(archive.size()) + " bytes written."));
    // The written file must hold exactly the appended bytes.
    EXPECT_EQ(ReadFile(dir / "demo.rar"), archive);
}

TEST(CommandLine, DumpWithoutUsableArchiveWritesAnEmptyFile)
{
    // Our own player has no archive; a count larger than the file is none either.
    const fs::path dir = ScratchDir("dump_none");
    // Two players without a usable archive: the build itself, and a copy whose trailer claims 1 <<
    // 30 bytes after only two appended ones.
    for (const fs::path& player : {fs::path(FENDREL_PLAYER), PlayerWithArchive(dir, "xy", 1 << 30)}) {
        // The upper-case -DUMP checks once more that option names ignore case.
        const SRun run = RunIn(dir, {"-DUMP"}, player.string());
        EXPECT_EQ(run.exitCode, 1);
        // Unlike the usable case, no box is shown at all.
        EXPECT_EQ(run.err, "");
        // ASSERT stops here when the file is missing, so file_size is never called on a path that
        // does not exist.
        ASSERT_TRUE(fs::exists(dir / "demo.rar"));
        // On the second pass demo.rar already exists from the first pass, and it must still be
        // empty.
        EXPECT_EQ(fs::file_size(dir / "demo.rar"), 0u);
    }
}

TEST(CommandLine, EscapingExceptionShowsTheCrashBoxAndExitsWithZero)
{
    // demo.rar cannot be created when a directory has its name.
    const fs::path dir = ScratchDir("crash");
    // A directory of that name makes creating the dump fail inside the player.
    fs::create_directory(dir / "demo.rar");
    const SRun run = RunIn(dir, {"-dump"});
    // An escaping exception ends with 0, not with the 1 that a successful dump gives.
    EXPECT_EQ(run.exitCode, 0);
    // rfind with position 0 checks only the prefix; the exception's own text follows it and must
    // name the file it could not write.
    EXPECT_EQ(run.err.rfind("Fendrel.W32: An exception occurred. Terminating.: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("demo.rar"), std::string::npos);
    // The box line reaches the error log too.
    EXPECT_NE(ReadFile(dir / "Error.log").find("Fendrel.W32: An exception occurred. Terminating.: "), std::string::npos);
}

TEST(CommandLine, LogsAreFramedAndDebugModeWritesTheSystemReport)
{
    const fs::path dir = ScratchDir("logs");
    // The mixed-case -Dbg both turns on debug mode and checks that option names ignore case.
    const SRun run = RunIn(dir, {"-Dbg"});
    EXPECT_EQ(run.exitCode, 0);
    // Each log must open with a start frame at byte 0 and contain an end frame.
    for (const char* name : {"Error.log", "Info.log", "Debug.log"}) {
        const std::string log = ReadFile(dir / name);
        EXPECT_EQ(log.rfind("*** Starting log at ", 0), 0u) << name;
        EXPECT_NE(log.find("*** End of log at "), std::string::npos) << name;
    }
    const std::string debug = ReadFile(dir / "Debug.log");
    // The system report's lines are searched only after this line, so text earlier in the log
    // cannot satisfy them.
    const size_t enabled = debug.find("[Fendrel] Debug mode enabled!\r\n");
    ASSERT_NE(enabled, std::string::npos);
    // Each label is matched together with its tab padding, so the report's layout must stay the
    // same byte for byte.
    for (const char* line : {" at ", "MHZ.\r\n", "Supports 3DNOW:\t\t\t\t", "Supports 'CMOV' instr:\t\t",
                             "Supports Hyperthreading:\t\t", "Support MMX:\t\t\t\t\t", "Supports 'RDTSC' instr.\t\t",
                             "Supports SSE:\t\t\t\t", "Supports SSE2:\t\t\t\t", "Total physical memory:\t\t",
                             "Available physical memory:\t"})
        EXPECT_NE(debug.find(line, enabled), std::string::npos) << line;

    // A second run appends its own frame.
    RunIn(dir, {});
    const std::string error = ReadFile(dir / "Error.log");
    // Searching from offset 1 skips the first run's frame at offset 0, so a hit proves the second
    // run appended a new frame instead of rewriting the log.
    EXPECT_NE(error.find("*** Starting log at ", 1), std::string::npos);
}

TEST(CommandLine, WithoutDebugModeNoDebugLogIsWritten)
{
    const fs::path dir = ScratchDir("nodebug");
    EXPECT_EQ(RunIn(dir, {"-w"}).exitCode, 0);
    // Without -dbg no Debug.log may appear at all, not even an empty one.
    EXPECT_FALSE(fs::exists(dir / "Debug.log"));
}

}  // namespace
}  // namespace PlayerTest
