// The worked example of docs/scripts.md, taken from the guide itself: it
// compiles, runs from a script file, packs into a demo that runs, and a live
// player answers it and the follow-up session exactly as the guide shows.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tests/integration/send/SendTestUtil.h"

using namespace SendTest;

namespace {

const std::string kGuide = std::string(FENDREL_SOURCE_DIR) + "/docs/scripts.md";
const std::string kTune = std::string(FENDREL_BINARY_DIR) + "/examples/hello/content/tune.ogg";
const std::string kPack = std::string(FENDREL_BINARY_DIR) + "/tools/fendrel-pack";

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The first indented block after the first line equal to `marker`, without
// its indentation. It ends at a line that is neither blank nor indented, and
// with `stopAtBlank` at the first blank line too.
std::string Block(const std::vector<std::string>& lines, const std::string& marker, bool stopAtBlank)
{
    std::string block;
    size_t i = 0;
    while (i < lines.size() && lines[i] != marker)
        ++i;
    if (i == lines.size())
        return block;
    ++i;
    while (i < lines.size() && lines[i].rfind("    ", 0) != 0)  // prose before the block
        ++i;
    for (; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            if (stopAtBlank)
                break;
            block += "\n";
            continue;
        }
        if (lines[i].rfind("    ", 0) != 0)
            break;
        block += lines[i].substr(4) + "\n";
    }
    return block;
}

// Command names from the guide's command table (`play` / `pause` gives two).
std::set<std::string> CommandNames(const std::vector<std::string>& lines)
{
    std::set<std::string> names;
    const std::regex name("`([a-z]+)`");
    for (const std::string& line : lines) {
        if (line.rfind("| `", 0) != 0)
            continue;
        const std::string cell = line.substr(0, line.find('|', 1));
        for (std::sregex_iterator it(cell.begin(), cell.end(), name), end; it != end; ++it)
            names.insert((*it)[1]);
    }
    return names;
}

}  // namespace

TEST(ScriptsGuide, WorkedExampleCompilesRunsAndAnswersAsShown)
{
    if (!fs::exists(kSend) || !fs::exists(kPack) || !fs::exists(kPlayer) || !fs::exists(kTune))
        GTEST_SKIP() << "the player, fendrel-send, fendrel-pack or the hello demo's tune is not built";
    const std::vector<std::string> guide = Lines(ReadText(kGuide));
    const std::string script = Block(guide, "`intro.txt`, a tune whose volume a sine controller sways, and a nested",
                                     false);
    const std::string replies = Block(guide, "    $ fendrel-send --connect 127.0.0.1:5000 intro.txt", true);
    const std::string session = Block(guide, "    $ fendrel-send --connect 127.0.0.1:5000", true);
    ASSERT_NE(script.find("createmodifier"), std::string::npos) << "the worked example was not found";
    ASSERT_FALSE(replies.empty());
    ASSERT_FALSE(session.empty());
    const std::set<std::string> commands = CommandNames(guide);
    ASSERT_EQ(commands.size(), 37u) << "the guide's command table";

    const fs::path dir = WorkDir("guide");
    fs::copy_file(kTune, dir / "tune.ogg");
    WriteText(dir / "intro.txt", script);

    // Compiled and run from a file: every command succeeds.
    ASSERT_EQ(Shell(dir, "'" + kSend + "' --compile intro.txt -o script.txt"), 0) << ReadText(dir / "stderr.txt");
    ASSERT_EQ(Shell(dir, "'" + kPlayer + "' -headless -dim 320 240 -i FILE script.txt -shot 1000 intro.png"), 0)
        << ReadText(dir / "stderr.txt");
    EXPECT_EQ(CommandErrors(ReadText(dir / "Error.log")), "");

    // Packed as the guide says, with our tools in place of the names it uses.
    const std::string build = Block(guide, "Build a demo from it:", true);
    ASSERT_NE(build.find("fendrel-pack"), std::string::npos) << build;
    for (std::string line : Lines(build)) {
        for (const auto& [name, path] : {std::pair<std::string, std::string>{"build/app/fendrel ", kPlayer + " "},
                                         {"fendrel-send ", kSend + " "}, {"fendrel-pack ", kPack + " "}})
            if (const size_t at = line.find(name); at != std::string::npos)
                line.replace(at, name.size(), path);
        ASSERT_EQ(Shell(dir, line), 0) << line << "\n" << ReadText(dir / "stderr.txt");
    }
    ASSERT_EQ(Shell(dir, "./intro -headless -dim 320 240 -shot 1000 packed.png"), 0) << ReadText(dir / "stderr.txt");
    EXPECT_TRUE(fs::exists(dir / "packed.png"));

    // Live, after the types are loaded as the guide says: the replies it
    // prints, then the typed session, whose lines are commands (sent) or
    // replies (expected).
    const int port = FreePort();
    Background player(dir, "player", "'" + kPlayer + "' -headless -i NET " + std::to_string(port));
    const std::string connect = "'" + kSend + "' --connect 127.0.0.1:" + std::to_string(port);
    ASSERT_NE(ReadText(kGuide).find("$ echo loadplugins | fendrel-send --connect 127.0.0.1:5000 >/dev/null\n"),
              std::string::npos);
    WriteText(dir / "load.txt", "loadplugins\n");
    ASSERT_EQ(Shell(dir, connect + " <load.txt"), 0) << ReadText(dir / "stderr.txt");
    ASSERT_EQ(Shell(dir, connect + " intro.txt"), 0) << ReadText(dir / "stderr.txt");
    EXPECT_EQ(ReadText(dir / "stdout.txt"), replies);

    std::string typed, expected;
    for (const std::string& line : Lines(session))
        (commands.count(line.substr(0, line.find(' '))) ? typed : expected) += line + "\n";
    WriteText(dir / "typed.txt", typed);
    EXPECT_EQ(Shell(dir, connect + " <typed.txt"), 0) << ReadText(dir / "stderr.txt");
    EXPECT_EQ(ReadText(dir / "stdout.txt"), expected);
    EXPECT_EQ(player.Wait(), 0) << ReadText(dir / "player-err.txt");
}
