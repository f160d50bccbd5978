// The session journal: what an editing connection sent, as a readable script
// that fendrel-send compiles back into the same messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/SessionJournal.h"
#include "tools/fendrel-send/Script.h"

using Brakko::App::CBKSessionJournal;
using Brakko::Data::CBKMessage;
using Brakko::Data::CBKString;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

fs::path FreshFile(const char* name)
{
    const fs::path path = fs::temp_directory_path() / name;
    fs::remove(path);
    return path;
}

}  // namespace

TEST(SessionJournal, WritesCommandsWithTheirArgumentsAndEverythingElseAsComments)
{
    const fs::path path = FreshFile("fendrel-journal-lines.txt");
    {
        CBKSessionJournal journal;
        std::string error;
        ASSERT_TRUE(journal.Open(path.string(), error)) << error;
        auto record = [&](const char* text, int type) { journal.Record(CBKMessage(CBKString(text), type)); };
        record("Intro", 3);
        record("Misc\\TimeLine", 3);
        record("createmodifier", 1);
        record("", 1);  // the end-of-replies marker: nothing
        record("Complex 0", 3);
        record("", 1);  // a marker between a push and its command keeps the push
        record("a \"b\"", 3);
        record("selectentity", 1);
        record("hello\nthere", 2);
        record("(EnumStart)", 4);
        record("Level", 3);
        record("getparam", 1);  // a query: in a script it would leave "Level" behind
        record("left", 3);
        journal.ConnectionChanged(3);  // "left" and two more
        record("quit", 1);
        record("x\ny", 3);
        record("setparam", 1);
        record("tail", 3);
    }
    const std::vector<std::string> lines = Lines(path);
    const std::vector<std::string> expected = {
        "createmodifier Intro Misc\\TimeLine",
        "selectentity \"Complex 0\" \"a \\\"b\\\"\"",
        "# message: hello\\nthere",
        "# message of type 4: (EnumStart)",
        "# query: getparam Level",
        "# the player dropped 2 more arguments that commands of the closed connection left on its stack; a "
        "script keeps them",
        "# pushed and dropped when their connection closed: left",
        "# the session ended the player: quit",
        "# not replayable (a line break in a text): setparam | x\\ny",
        "# pushed and left on the stack when the session ended: tail",
    };
    ASSERT_EQ(lines.size(), expected.size() + 1);
    EXPECT_EQ(lines[0].rfind("# Editing session started 20", 0), 0u) << lines[0];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);

    // A second session appends, after a blank line.
    {
        CBKSessionJournal journal;
        std::string error;
        ASSERT_TRUE(journal.Open(path.string(), error));
    }
    const std::vector<std::string> again = Lines(path);
    ASSERT_EQ(again.size(), lines.size() + 2);
    EXPECT_EQ(again[lines.size()], "");
    EXPECT_EQ(again[lines.size() + 1].rfind("# Editing session started ", 0), 0u);
    fs::remove(path);
}

TEST(SessionJournal, AFileThatCannotBeAppendedToIsAnError)
{
    CBKSessionJournal journal;
    std::string error;
    EXPECT_FALSE(journal.Open((fs::temp_directory_path() / "no-such-dir" / "j.txt").string(), error));
    EXPECT_FALSE(error.empty());
}

// Any text a field can carry but a line break comes back from the script
// reader as it was written: blanks, quotes, backslashes at every place, '#'.
TEST(SessionJournal, WordsReadBackAsTheyWere)
{
    const std::string alphabet = " \t\"\\#aZ0;";
    std::mt19937 random(99);
    std::vector<std::string> texts = {"", "#", "a#b", "\\", "\\\\", "\"", "C:\\Data\\tex.png", "x\\", "\\\"",
                                      "  ", "Complex 0"};
    for (int i = 0; i < 3000; ++i) {
        std::string text(random() % 12, ' ');
        for (char& c : text)
            c = alphabet[random() % (alphabet.size() - 1)];  // no ';': a field never holds one
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        std::string word;
        ASSERT_TRUE(CBKSessionJournal::FormatWord(text, word));
        fendrel::send::SCommand command;
        std::string error;
        ASSERT_TRUE(fendrel::send::ParseLine("cmd " + word + " end", command, error)) << word << ": " << error;
        ASSERT_EQ(command.m_aArguments, (std::vector<std::string>{text, "end"})) << "[" << text << "] as " << word;
    }
}
