// Peers that misbehave on the editing connection, against the built headless
// player over loopback: none of them may silence the player, and each peer
// gets its own replies and its own argument stack.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "tests/integration/EditedPlayer.h"

using namespace Integration;
using fendrel::send::CConnection;
using fendrel::send::EncodeMessage;

namespace {

// Every reply until the player closes the connection or stays silent for
// `quietMs`; "type:text" each.
std::vector<std::string> Drain(CConnection& connection, int quietMs)
{
    std::vector<std::string> replies;
    for (;;) {
        int type = 0;
        std::string text;
        if (connection.Read(type, text, quietMs) != CConnection::eMessage)
            return replies;
        replies.push_back(std::to_string(type) + ":" + text);
    }
}

// The player's answers to a fixed exchange, exactly: a push, the global
// modifier selected, two parameters read.
void ExpectExactService(const std::string& address)
{
    CEditor editor;
    ASSERT_TRUE(editor.Connect(address));
    EXPECT_EQ(editor.Say("push"), std::vector<std::string>{"OK"});
    EXPECT_EQ(editor.Say("selectentity __global__ $global"), std::vector<std::string>{"OK"});
    EXPECT_EQ(editor.Say("getparam dumpfiles"), std::vector<std::string>{"true"});
    EXPECT_EQ(editor.Say("getparam curtl"), std::vector<std::string>{"0"});
}

void Quit(CPlayer& player)
{
    CEditor editor;
    ASSERT_TRUE(editor.Connect(player.Address()));
    QuitCleanly(player, editor);
}

}  // namespace

TEST(PeerHandling, OverLongFieldHangsUpOnThatPeerAndTheNextIsServed)
{
    if (!HavePlayerAndProbe())
        GTEST_SKIP() << "the player is not built";
    CPlayer player("overlong-field");
    CConnection bad;
    std::string error;
    ASSERT_TRUE(bad.Open(player.Address(), 20000, error)) << error;
    // A push, then a field of 256 characters and a message after it in the
    // same send: the push is answered, then the peer is hung up on.
    ASSERT_TRUE(bad.Send(EncodeMessage("kept?", 3) + "300;3;" + std::string(256, 'x') + ";" +
                         EncodeMessage("push", 1)));
    EXPECT_EQ(Drain(bad, 20000), std::vector<std::string>{"3:OK"});
    ExpectExactService(player.Address());
    EXPECT_NE(player.ErrorLog().find("Buffer overflow at GetValue"), std::string::npos) << player.ErrorLog();
    // The faulty peer's push was dropped and said so.
    EXPECT_NE(player.ErrorLog().find("Popping element 'kept?'"), std::string::npos) << player.ErrorLog();
    Quit(player);
}

TEST(PeerHandling, RandomBytesFromManyShortConnectionsLeaveThePlayerExact)
{
    if (!HavePlayerAndProbe())
        GTEST_SKIP() << "the player is not built";
    CPlayer player("random-peers");
    {
        CEditor first;  // waits until the player listens
        ASSERT_TRUE(first.Connect(player.Address()));
    }
    std::mt19937 random(1234);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    int connections = 0;
    for (; connections < 3000 && std::chrono::steady_clock::now() < deadline; ++connections) {
        CConnection noise;
        std::string error;
        ASSERT_TRUE(noise.Open(player.Address(), 20000, error)) << error;
        std::string bytes(random() % 400, '\0');
        for (char& c : bytes) {
            // Mostly digits and separators, so that many pieces parse as
            // messages of every type; the rest anything.
            const unsigned pick = random() % 8;
            c = pick < 3 ? static_cast<char>('0' + random() % 6) : pick < 5 ? ';' : static_cast<char>(random());
        }
        (void)noise.Send(bytes);
    }
    EXPECT_GE(connections, 200);
    ExpectExactService(player.Address());
    Quit(player);
}

TEST(PeerHandling, APeerThatLeavesBeforeItsRepliesLeavesNoneToTheNext)
{
    if (!HavePlayerAndProbe())
        GTEST_SKIP() << "the player is not built";
    CPlayer player("batch-and-leave");
    std::string batch;
    for (int i = 0; i < 300; ++i)
        batch += EncodeMessage("x", 3) + EncodeMessage("push", 1);
    for (int round = 0; round < 5; ++round) {
        {
            CConnection hasty;
            std::string error;
            ASSERT_TRUE(hasty.Open(player.Address(), 20000, error)) << error;
            ASSERT_TRUE(hasty.Send(batch));
        }
        // The next peer's first exchange: exactly its own replies.
        CConnection next;
        std::string error;
        ASSERT_TRUE(next.Open(player.Address(), 20000, error)) << error;
        ASSERT_TRUE(next.Send(EncodeMessage("push", 1) + EncodeMessage("", 1)));
        std::vector<std::string> replies;
        for (int i = 0; i < 2; ++i) {
            int type = 0;
            std::string text;
            ASSERT_EQ(next.Read(type, text, 20000), CConnection::eMessage);
            replies.push_back(std::to_string(type) + ":" + text);
        }
        EXPECT_EQ(replies, (std::vector<std::string>{"1:OK", "1:Unrecognized command ''"})) << "round " << round;
        // Nothing else follows.
        EXPECT_EQ(Drain(next, 200), std::vector<std::string>{}) << "round " << round;
    }
    Quit(player);
}

TEST(PeerHandling, ArgumentsLeftByADepartedPeerDoNotReachTheNextPeersCommand)
{
    if (!HavePlayerAndProbe())
        GTEST_SKIP() << "the player is not built";
    CPlayer player("leftover-arguments");
    {
        // Pushed and never used: a parameter name that getparam would answer.
        CConnection departing;
        std::string error;
        ASSERT_TRUE(departing.Open(player.Address(), 20000, error)) << error;
        ASSERT_TRUE(departing.Send(EncodeMessage("curtl", 3) + EncodeMessage("", 1)));
        int type = 0;
        std::string text;
        for (const char* expected : {"OK", "Unrecognized command ''"}) {
            ASSERT_EQ(departing.Read(type, text, 20000), CConnection::eMessage);
            EXPECT_EQ(text, expected);
        }
    }
    {
        CEditor next;
        ASSERT_TRUE(next.Connect(player.Address()));
        EXPECT_EQ(next.Say("selectentity __global__ $global"), std::vector<std::string>{"OK"});
        // With the departed peer's "curtl" it would answer that parameter.
        EXPECT_EQ(next.Say("getparam"), std::vector<std::string>{"FAILED. Error getting parameter: not enough arguments!"});
    }
    EXPECT_NE(player.ErrorLog().find("Popping element 'curtl'"), std::string::npos) << player.ErrorLog();
    Quit(player);
}
