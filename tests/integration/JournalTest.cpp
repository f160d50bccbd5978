// The session journal end to end: an editing session over TCP builds a
// timeline with controllers and keyframes while the player journals it; the
// journal, compiled by fendrel-send, then plays as a script without a
// failure, and rebuilds a graph that answers the session's queries as the
// edited one did.
#include <gtest/gtest.h>

#include "tests/integration/EditedPlayer.h"

using namespace Integration;

namespace {

fs::path SendTool() { return fs::path(FENDREL_BINARY_DIR) / "tools" / "fendrel-send"; }

bool HaveTools() { return HavePlayerAndProbe() && fs::exists(SendTool()); }

// The session: a nested timeline, a probe animated by two controllers, keyframes
// added, changed and deleted, timeline items placed, moved and removed, names
// changed, and an argument pushed by a peer that left without using it.
const char* const kSession[] = {
    "loadplugins",
    "setdemolength 8000",
    "createmodifier Intro \"Misc\\TimeLine\"",
    "createmodifier P \"Test\\Probe\"",
    "setparam 0.25 Level",
    "setparam \"a \\\"quoted\\\" label\" Label",
    "createcontroller K \"Lin Interpol\"",
    "attachcontroller \"Complex 1\" Level P \"Complex 2\" K",
    "ackf 2.5 1000 \"Complex 1\" K",
    "ackf 7.5 3000 \"Complex 1\" K",
    "ackf 9 5000 \"Complex 1\" K",
    "uckf 5 2000 1 \"Complex 1\" K",
    "dckf 2 \"Complex 1\" K",
    "createcontroller S Sine",
    "attachcontroller \"Complex 1\" Count P \"Complex 2\" S",
    "renamecplx Main P",
    "renameentity Wave Main S",
    "ssc 2",
    "nsi 8000 0 Main 0",
    "nsi 6000 1000 \"Complex 0\" 1",
    "nsi 7000 2000 \"Complex 0\" 0",
    "usi 7500 2500 0 1 1 0",
    "esi 0 1",
    "selectentity Main P",
};

const char* const kQueries[] = {
    "selectentity Main P",   "getparam Label",       "getparam Count",       "getparam Steps",
    "gckf Main K",           "gckf Main Wave",       "gcv 250 5000 0 Main K", "gcv 500 4000 0 Main Wave",
    "selectentity \"Complex 0\" Intro", "getparam \"Starting Time\"", "getparam \"End Time\"", "df false",
};

std::vector<std::vector<std::string>> Ask(CEditor& editor)
{
    std::vector<std::vector<std::string>> answers;
    for (const char* query : kQueries)
        answers.push_back(editor.Say(query));
    return answers;
}

}  // namespace

TEST(SessionJournal, ACompiledJournalRebuildsTheEditedGraph)
{
    if (!HaveTools())
        GTEST_SKIP() << "the player, the probe plugin or fendrel-send is not built";
    const fs::path journal = WorkDir("journal-files") / "session.txt";
    std::vector<std::vector<std::string>> edited;
    {
        CPlayer player("journal-edit", 120, "-journal '" + journal.string() + "'");
        {
            // A peer pushes and leaves: its argument must not be replayed.
            fendrel::send::CConnection hasty;
            std::string error;
            ASSERT_TRUE(hasty.Open(player.Address(), 20000, error)) << error;
            ASSERT_TRUE(hasty.Send(fendrel::send::EncodeMessage("stray", 3) + fendrel::send::EncodeMessage("", 1)));
            int type = 0;
            std::string reply;
            for (int i = 0; i < 2; ++i)
                ASSERT_EQ(hasty.Read(type, reply, 20000), fendrel::send::CConnection::eMessage);
        }
        CEditor editor;
        ASSERT_TRUE(editor.Connect(player.Address()));
        for (const char* line : kSession) {
            const std::vector<std::string> replies = editor.Say(line);
            // loadplugins lists the types first; every command ends in "OK".
            ASSERT_FALSE(replies.empty()) << line;
            EXPECT_EQ(replies.back().rfind("OK", 0), 0u) << line << ": " << replies.back();
        }
        edited = Ask(editor);
        // What the queries show: the label, the keyframes as changed, and a
        // nested timeline's parameter.
        EXPECT_EQ(edited[1], std::vector<std::string>{"a \"quoted\" label"});
        EXPECT_EQ(edited[4], std::vector<std::string>{"1000;2.5;2000;5.;"});
        EXPECT_EQ(edited[6], std::vector<std::string>{
                                 "2.5;2.5;2.5;2.5;2.5;3.125;3.75;4.375;5.;5.;5.;5.;5.;5.;5.;5.;5.;5.;5.;5.;"});
        QuitCleanly(player, editor);
    }
    const std::string text = ReadText(journal);
    EXPECT_NE(text.find("# pushed and dropped when their connection closed: stray"), std::string::npos) << text;
    EXPECT_NE(text.find("\n# query: gckf Main K\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n# the session ended the player: quit\n"), std::string::npos) << text;
    EXPECT_NE(text.find("createmodifier P Test\\Probe\n"), std::string::npos) << text;
    EXPECT_NE(text.find("setparam \"a \\\"quoted\\\" label\" Label\n"), std::string::npos) << text;

    // Compiled as a demo's script.
    const fs::path script = journal.parent_path() / "script.txt";
    ASSERT_EQ(std::system(("'" + SendTool().string() + "' --compile '" + journal.string() + "' -o '" +
                           script.string() + "'")
                              .c_str()),
              0);

    // Played as a script: every command succeeds (a failure leaves its text
    // in the error log), and the shot shows the player got through it.
    {
        const fs::path dir = WorkDir("journal-script");
        const std::string line = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 '" +
                                 FENDREL_PLAYER + "' -headless -w -dim 160 120 -pl '" + FENDREL_PROBE_PLUGINS +
                                 "' -i FILE '" + script.string() + "' -shot 1500 shot.png >out.txt 2>err.txt";
        EXPECT_EQ(std::system(line.c_str()), 0) << ReadText(dir / "err.txt");
        EXPECT_TRUE(fs::exists(dir / "shot.png"));
        const std::string errors = ReadText(dir / "Error.log");
        EXPECT_EQ(errors.find("FAILED"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("failed"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("Popping element"), std::string::npos) << errors;
    }

    // The same message stream, fed to a player over a connection so that it
    // can be asked: the same answers as the edited graph gave.
    {
        CPlayer player("journal-replay");
        fendrel::send::CConnection connection;
        std::string error;
        ASSERT_TRUE(connection.Open(player.Address(), 20000, error)) << error;
        ASSERT_TRUE(connection.Send(ReadText(script) + fendrel::send::EncodeMessage("replayed", 1)));
        for (;;) {
            int type = 0;
            std::string reply;
            ASSERT_EQ(connection.Read(type, reply, 20000), fendrel::send::CConnection::eMessage);
            if (reply == "Unrecognized command 'replayed'")
                break;
        }
        connection.Close();
        CEditor editor;
        ASSERT_TRUE(editor.Connect(player.Address()));
        const std::vector<std::vector<std::string>> replayed = Ask(editor);
        for (size_t i = 0; i < std::size(kQueries); ++i)
            EXPECT_EQ(replayed[i], edited[i]) << kQueries[i];
        QuitCleanly(player, editor);
    }
}
