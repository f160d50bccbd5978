// The built player driven with fendrel-send over TCP, the bundled demo played
// to its end (as long as its tune), and the off-screen shot.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>

#include "platform/audio/VorbisDecoder.h"
#include "tests/integration/send/SendTestUtil.h"

using namespace SendTest;

namespace {

const std::string kDemo = std::string(FENDREL_BINARY_DIR) + "/examples/hello/fendrel-hello";
const std::string kDemoContent = std::string(FENDREL_BINARY_DIR) + "/examples/hello/content";

// Each expected line must appear after the previous one.
void ExpectInOrder(const std::string& output, const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (const std::string& line : lines) {
        // Matching the expected text plus "\n" only requires it to end a line, not to start one,
        // so "OK" is also found at the end of "[5] OK".
        const size_t found = output.find(line + "\n", at);
        ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line << "\n" << output;
        // Moves past the match and its newline, so a repeated expectation such as "OK", "OK" needs
        // two separate occurrences.
        at = found + line.size() + 1;
    }
}

std::string PlayerCommand(int port)
{
    // The headless player takes its commands from the network on `port` (-i NET) and loads plugins
    // from the built plugins folder (-pl); the paths are single-quoted for the shell.
    return "'" + kPlayer + "' -headless -i NET " + std::to_string(port) + " -pl '" + kPlugins + "'";
}

}  // namespace

TEST(SendToPlayer, EditingSessionBuildsQueriesAndSplits)
{
    if (!fs::exists(kSend) || !fs::exists(kPlayer) || !fs::exists(kPlugins + "/ExamplePlugin.so"))
        GTEST_SKIP() << "the player, the example plugin or fendrel-send is not built";
    const fs::path dir = WorkDir("session");
    const int port = FreePort();
    // Started before the session file is written; its exit code is read from a file by Wait at the
    // end of the test.
    Background player(dir, "player", PlayerCommand(port));
    WriteText(dir / "session.txt", R"(loadplugins
getplugins
createmodifier W1 "Example\Wave"
createmodifier W2 "Example\Wave"
conmods 0 "Complex 1" W2 0 "Complex 0" W1
slots W2
osi 0 W1
selectentity "Complex 0" W1
setparam 2.5 Amplitude
getparam Amplitude
createcontroller R "Example Ramp"
attachcontroller "Complex 0" Frequency W1 "Complex 1" R
ackf 0.5 1000 "Complex 0" R
gckf "Complex 0" R
delcon "Complex 0" W2 W1
selectentity __global__ $global
setparam 3 curtl
nosuch
PLAY
quit
)");
    // Exits 0 although some replies below are FAILED or Unrecognized, so failed replies alone do
    // not change the exit code.
    ASSERT_EQ(Shell(dir, "'" + kSend + "' --connect 127.0.0.1:" + std::to_string(port) + " session.txt"), 0)
        << ReadText(dir / "stderr.txt");
    const std::string out = ReadText(dir / "stdout.txt");
    // Each ExpectInOrder call searches from the start of the output again, so the three passes
    // check order only within their own lists, and lines shared between passes may match the same
    // occurrence.
    ExpectInOrder(out, {"[4] (EnumStart)", "[5] (EnumEnd)", "OK",                      // loadplugins
                        "[4] (EnumStart)", "[5] (EnumEnd)", "[5] OK",                  // getplugins
                        "OK;Complex 0", "OK;Complex 1", "OK", "[2] 1;1", "OK",
                        "class ExamplePlugin::WaveSample;class ExamplePlugin::WaveSample;", "OK", "OK"});
    // getparam answers the 2.5 set just before as a line of its own.
    EXPECT_NE(out.find("\n2.5"), std::string::npos) << out;
    ExpectInOrder(out, {"[2] 1;1", "OK;Complex 1", "OK", "OK"});  // controller, attach, key
    // ackf takes value then time (0.5 1000), while gckf lists the key as time;value.
    EXPECT_NE(out.find("\n1000;0.5"), std::string::npos) << out;
    // After the failure and the unknown command the session goes on: the last two OK lines come
    // after the nosuch reply, where only PLAY and quit remain.
    ExpectInOrder(out, {"OK;Complex 1", "OK", "FAILED: Index out of bounds", "Unrecognized command 'nosuch'", "OK",
                        "OK"});
    // quit ends the player, which must exit with 0.
    EXPECT_EQ(player.Wait(), 0) << ReadText(dir / "player-err.txt");
}

TEST(SendToPlayer, StandardInputOneReplyPerLine)
{
    if (!fs::exists(kSend) || !fs::exists(kPlayer))
        GTEST_SKIP() << "the player or fendrel-send is not built";
    const fs::path dir = WorkDir("stdin");
    const int port = FreePort();
    Background player(dir, "player", PlayerCommand(port));
    // Four lines: a failing command, a line with an unterminated quote, and two commands that
    // succeed.
    WriteText(dir / "typed.txt", "slots nobody\nbad \"quote\nssc 2\nquit\n");
    EXPECT_EQ(Shell(dir, "'" + kSend + "' --connect 127.0.0.1:" + std::to_string(port) + " <typed.txt"), 1)
        << "a faulty line makes the exit code 1";
    EXPECT_EQ(ReadText(dir / "stdout.txt"), "FAILED: Modifier not found\nOK\nOK\n");
    // The error names the input as <stdin> and gives its line number.
    EXPECT_NE(ReadText(dir / "stderr.txt").find("<stdin>:2: unterminated quoted text"), std::string::npos);
    EXPECT_EQ(player.Wait(), 0);
}

TEST(SendToPlayer, BundledDemoPlaysToItsEnd)
{
    if (!fs::exists(kDemo))
        GTEST_SKIP() << "the example demo is not built";
    const fs::path dir = WorkDir("demo");
    // No -i option: the demo plays its own content and must exit on its own at its end.
    Background demo(dir, "demo", "'" + kDemo + "' -headless");
    EXPECT_EQ(demo.Wait(), 0);
    const std::string errors = ReadText(dir / "Error.log");
    // The search is case-sensitive, so only lowercase "failed" anywhere in the log fails the test.
    EXPECT_EQ(errors.find("failed"), std::string::npos) << errors;
}

namespace {

// The messages of a compiled script (size;type;text; each, line breaks
// between them), as (type, text) pairs.
std::vector<std::pair<std::string, std::string>> Messages(const std::string& stream)
{
    std::vector<std::pair<std::string, std::string>> messages;
    size_t at = 0;
    for (;;) {
        // Skips the "\r\n" that ends each command in a compiled script.
        while (at < stream.size() && (stream[at] == '\r' || stream[at] == '\n'))
            ++at;
        const size_t sizeEnd = stream.find(';', at);
        // With no first ';' typeEnd stays npos, which ends the parse below.
        const size_t typeEnd = sizeEnd == std::string::npos ? sizeEnd : stream.find(';', sizeEnd + 1);
        if (typeEnd == std::string::npos)
            return messages;
        const std::string size = stream.substr(at, sizeEnd - at);
        const std::string type = stream.substr(sizeEnd + 1, typeEnd - sizeEnd - 1);
        // The size field counts the text plus the digits of the type and of the size itself; for
        // "17;1;createmodifier;" the text length is 17 - 2 - 1 = 14.
        const long length = std::atol(size.c_str()) - static_cast<long>(size.size() + type.size());
        // typeEnd + 1 + length is where the closing ';' must be, so a message cut short before it
        // ends the list.
        if (length < 0 || typeEnd + 1 + static_cast<size_t>(length) >= stream.size())
            return messages;
        messages.emplace_back(type, stream.substr(typeEnd + 1, static_cast<size_t>(length)));
        at = typeEnd + 1 + static_cast<size_t>(length) + 1;  // the closing ';'
    }
}

// Length in milliseconds of an Ogg Vorbis file, decoded with the player's own
// decoder; -1 when it does not decode.
long long TuneLengthMs(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return -1;
    fendrel::audio::VorbisIo io;
    io.read = [](void* ptr, size_t size, size_t count, void* source) {
        return std::fread(ptr, size, count, static_cast<std::FILE*>(source));
    };
    io.seek = [](void* source, std::int64_t offset, int origin) {
        // The 64-bit offset is narrowed to long for fseek.
        return std::fseek(static_cast<std::FILE*>(source), static_cast<long>(offset), origin);
    };
    io.tell = [](void* source) { return std::ftell(static_cast<std::FILE*>(source)); };
    long long length = -1;
    {
        // The inner scope destroys the decoder before the file is closed.
        fendrel::audio::VorbisDecoder decoder;
        // Open returning 0 counts as success, and a positive rate keeps the division below
        // defined.
        if (decoder.Open(file, io) == 0 && decoder.Rate() > 0) {
            const std::int64_t frames = decoder.PcmTotal();
            if (frames >= 0)
                length = frames * 1000 / decoder.Rate();
        }
    }
    std::fclose(file);
    return length;
}

}  // namespace

TEST(SendToPlayer, BundledDemoIsAsLongAsItsTune)
{
    if (!fs::exists(kDemoContent + "/tune.ogg"))
        GTEST_SKIP() << "the hello demo is not built";
    // What the player reads: the argument pushed right before setdemolength.
    const auto messages = Messages(ReadText(kDemoContent + "/script.txt"));
    long long demoLength = -1;
    // Starts at 1 to look at the previous message: type 1 is a command, type 3 an argument, as in
    // Encode; the last setdemolength found wins.
    for (size_t i = 1; i < messages.size(); ++i)
        if (messages[i] == std::make_pair(std::string("1"), std::string("setdemolength")) &&
            messages[i - 1].first == "3")
            demoLength = std::atoll(messages[i - 1].second.c_str());
    ASSERT_GT(demoLength, 0) << "no setdemolength in the compiled script";
    // The demo length must equal the tune length to the millisecond.
    EXPECT_EQ(TuneLengthMs(kDemoContent + "/tune.ogg"), demoLength);
}

TEST(SendToPlayer, ShotWritesTheFrameAsPng)
{
    if (!fs::exists(kDemo) || !fs::exists(kPlayer))
        GTEST_SKIP() << "the example demo is not built";
    const fs::path dir = WorkDir("shot");
    fs::copy(kDemoContent, dir, fs::copy_options::recursive);
    // -dim sets the frame size, and -shot 1500 renders the frame at 1500 ms and writes it to
    // thumb.png.
    ASSERT_EQ(Shell(dir, "'" + kPlayer + "' -headless -dim 320 240 -i FILE script.txt -shot 1500 thumb.png"), 0);
    const std::string png = ReadText(dir / "thumb.png");
    // Width and height lie in bytes 16 to 23, so at least 24 bytes must exist.
    ASSERT_GT(png.size(), 24u) << ReadText(dir / "stderr.txt");
    // Bytes 1 to 3 of the PNG signature spell "PNG".
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // Reads a big-endian 32-bit number, as PNG stores them.
    const auto be32 = [&](size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    // After the 8-byte signature, the IHDR chunk's 4-byte length and 4-byte type come the width at
    // 16 and the height at 20.
    EXPECT_EQ(be32(16), 320u);
    EXPECT_EQ(be32(20), 240u);
}

TEST(SendToPlayer, ShotThatCannotBeWrittenEndsWithExitCode3)
{
    if (!fs::exists(kDemo) || !fs::exists(kPlayer))
        GTEST_SKIP() << "the example demo is not built";
    const fs::path dir = WorkDir("shot-fails");
    fs::copy(kDemoContent, dir, fs::copy_options::recursive);
    // A directory at the target path makes writing the file fail.
    fs::create_directory(dir / "taken.png");  // a directory where the picture should go
    // Two failures: a parent folder that does not exist, and a path already taken by a directory.
    for (const std::string target : {"no/such/dir/x.png", "taken.png"}) {
        EXPECT_EQ(Shell(dir, "'" + kPlayer + "' -headless -dim 64 48 -i FILE script.txt -shot 1500 " + target), 3)
            << target;
        const std::string err = ReadText(dir / "stderr.txt");
        EXPECT_NE(err.find("-shot 1500 " + target + " failed"), std::string::npos) << err;
    }
    // The player must not create the missing folders.
    EXPECT_FALSE(fs::exists(dir / "no"));
}

namespace {

std::string Encode(const std::string& text, int type)
{
    // Size is the text length plus the digits of the type and of the size itself; for the
    // 8-character "FileName" of type 3: 8 + 1 = 9, plus 1 digit gives 10, which now has 2 digits,
    // so 11, as in "11;3;FileName;".
    const size_t typeDigits = std::to_string(type).size();
    size_t size = text.size() + typeDigits;
    const size_t before = std::to_string(size).size();
    size += before;
    const size_t after = std::to_string(size).size();
    // Adding one more digit cannot add another, so one correction is enough.
    size += after > before ? after - before : 0;
    return std::to_string(size) + ";" + std::to_string(type) + ";" + text + ";";
}

// A raw editing connection: sends a command with its arguments and an empty
// command as end marker, and reads replies up to the marker's answer.
class Connection {
public:
    explicit Connection(int port)
    {
        // Retries up to 100 times, 100 ms apart, since the background player may not be listening
        // yet.
        for (int attempt = 0; attempt < 100 && m_iSocket < 0; ++attempt) {
            // 0x7f000001 is the loopback address 127.0.0.1.
            m_iSocket = fendrel::os::SocketConnect(fendrel::os::HostToNetwork32(0x7f000001), port);
            if (m_iSocket < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~Connection()
    {
        if (m_iSocket >= 0)
            fendrel::os::SocketClose(m_iSocket);
    }
    bool IsOpen() const { return m_iSocket >= 0; }

    // True only when one send call takes every byte.
    bool SendRaw(const std::string& bytes)
    {
        return fendrel::os::SocketSend(m_iSocket, bytes.data(), static_cast<int>(bytes.size()), 0) ==
               static_cast<int>(bytes.size());
    }

    // The number of replies before the marker's, or -1 when none came.
    int Exchange(const std::vector<std::string>& arguments, const std::string& command)
    {
        std::string bytes;
        for (const std::string& argument : arguments)
            bytes += Encode(argument, 3);
        // Arguments go as type 3, then the command as type 1, then an empty command whose reply
        // marks the end.
        bytes += Encode(command, 1) + Encode("", 1);
        if (!SendRaw(bytes))
            return -1;
        int replies = 0;
        for (;;) {
            std::string size, type, text;
            if (!Field(size) || !Field(type))
                return -1;
            // The same length rule as in Encode: size minus its own digits and the type's.
            const long length = std::atol(size.c_str()) - static_cast<long>(size.size() + type.size());
            for (long i = 0; i < length; ++i) {
                char c;
                if (!Next(c))
                    return -1;
                text += c;
            }
            std::string rest;
            // Reads up to the closing ';' of the message.
            if (!Field(rest))
                return -1;
            // The empty marker command is answered as unrecognized; the count so far is the reply
            // to the real command.
            if (type == "1" && text == "Unrecognized command ''")
                return replies;
            // Messages of type 3 are not counted as replies.
            if (type != "3")
                ++replies;
        }
    }

private:
    bool Next(char& c)
    {
        if (m_iPos >= m_CBuffer.size()) {
            // False on a timeout, a socket error or a closed connection, which makes Exchange
            // return -1.
            if (fendrel::os::SocketWaitReadable(m_iSocket, 20000) != 1)
                return false;
            char block[4096];
            const int got = fendrel::os::SocketReceive(m_iSocket, block, sizeof(block), 0);
            if (got <= 0)
                return false;
            // The buffer holds only the last block received; m_iPos is the next unread byte in it.
            m_CBuffer.assign(block, static_cast<size_t>(got));
            m_iPos = 0;
        }
        c = m_CBuffer[m_iPos++];
        return true;
    }
    // Appends to `field` up to the next ';', which is dropped, so callers pass an empty string;
    // false when the stream ends first.
    bool Field(std::string& field)
    {
        char c;
        while (Next(c)) {
            if (c == ';')
                return true;
            field += c;
        }
        return false;
    }

    int m_iSocket = -1;
    std::string m_CBuffer;
    size_t m_iPos = 0;
};

}  // namespace

TEST(SendToPlayer, RandomCommandsWithDisconnectsAreAllAnswered)
{
    if (!fs::exists(kPlayer) || !fs::exists(kPlugins + "/ExamplePlugin.so"))
        GTEST_SKIP() << "the player or the example plugin is not built";
    const fs::path dir = WorkDir("soak");
    const int port = FreePort();
    Background player(dir, "player", PlayerCommand(port));
    // A fixed seed makes the 20000 commands the same on every run.
    std::mt19937 random(7);
    const std::vector<std::string> commands = {"createmodifier", "createcontroller", "conmods", "slots", "osi",
                                               "nsi", "attachcontroller", "selectentity", "getparam", "setparam",
                                               "gckf", "usi", "esi", "ackf", "dckf", "delcon", "ssc", "delen",
                                               "renamecplx", "gvs", "reset", "nosuch"};
    const std::vector<std::string> words = {"W", "R", "Complex 0", "Complex 1", "Example\\Wave", "Example Ramp",
                                            "Amplitude", "Frequency", "0", "1", "1000", "-1", "x", "true", ""};
    auto connection = std::make_unique<Connection>(port);
    ASSERT_TRUE(connection->IsOpen());
    // loadplugins must get at least one reply before the marker.
    ASSERT_GE(connection->Exchange({}, "loadplugins"), 1);
    const int kCommands = 20000;
    for (int i = 0; i < kCommands; ++i) {
        // About one command in 500 is replaced by a dangling argument and a new connection.
        if (random() % 500 == 0) {
            // Gone mid-command: arguments pushed, the command never sent.
            connection->SendRaw(Encode("W", 3));
            // The new connection is made before the assignment destroys and closes the old one, so
            // the player must accept it while the old one is still open.
            connection = std::make_unique<Connection>(port);
            ASSERT_TRUE(connection->IsOpen()) << "command " << i;
        }
        std::vector<std::string> arguments;
        // Zero to five arguments, the empty word included.
        for (size_t a = random() % 6; a > 0; --a)
            arguments.push_back(words[random() % words.size()]);
        const std::string& command = commands[random() % commands.size()];
        // Any command, unknown or with wrong arguments, must get at least one reply.
        ASSERT_GE(connection->Exchange(arguments, command), 1) << "command " << i << ": " << command;
    }
    // quit is sent without an end marker; the player must then exit with 0.
    EXPECT_TRUE(connection->SendRaw(Encode("quit", 1)));
    EXPECT_EQ(player.Wait(), 0) << ReadText(dir / "player-err.txt");
}
