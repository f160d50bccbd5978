// fendrel-send as a demo author runs it: compiling readable scripts, and
// driving a headless player over TCP.
#include <gtest/gtest.h>

#include "tests/integration/send/SendTestUtil.h"

using namespace SendTest;


TEST(Send, CompilesLinesIntoPushesAndACommand)
{
    if (!fs::exists(kSend))
        GTEST_SKIP() << "fendrel-send is not built";
    // A script and the exact stream that compiling it must give.
    struct Case {
        const char* script;
        const char* stream;
    };
    // Comments, blank and whitespace-only lines give nothing; \" inside quotes is a quote; "" is
    // an empty argument ("2;3;;"); # begins a comment only after whitespace, so x#y is kept; CRLF
    // input is accepted; each command ends with "\r\n".
    const Case cases[] = {
        {"createmodifier MyScene Scene\n", "9;3;MyScene;7;3;Scene;17;1;createmodifier;\r\n"},
        {"# only a comment\n\n   \t\nplay\n", "6;1;play;\r\n"},
        {"setparam \"a b \\\"c\\\"\" FileName # why\n", "9;3;a b \"c\";11;3;FileName;11;1;setparam;\r\n"},
        {"setparam \"Data\\tex.png\" \"\" x#y\r\n", "15;3;Data\\tex.png;2;3;;5;3;x#y;11;1;setparam;\r\n"},
        {"setdemolength 250000\nquit\n", "8;3;250000;16;1;setdemolength;\r\n6;1;quit;\r\n"},
    };
    const fs::path dir = WorkDir("compile");
    for (const Case& c : cases) {
        WriteText(dir / "demo.txt", c.script);
        ASSERT_EQ(Shell(dir, "'" + kSend + "' --compile demo.txt -o script.txt"), 0) << c.script;
        EXPECT_EQ(ReadText(dir / "script.txt"), c.stream) << c.script;
    }
    // Standard input and output work the same.
    ASSERT_EQ(Shell(dir, "'" + kSend + "' --compile - <demo.txt"), 0);
    // demo.txt still holds the last case; with "-" and no -o the stream goes to standard output.
    EXPECT_EQ(ReadText(dir / "stdout.txt"), cases[4].stream);
}

TEST(Send, RefusesLinesThePlayerCouldNotRead)
{
    if (!fs::exists(kSend))
        GTEST_SKIP() << "fendrel-send is not built";
    const fs::path dir = WorkDir("refuse");
    WriteText(dir / "demo.txt", "play\nsetparam a;b X\nmsg \"open\nmsg \"a\"b\nmsg " + std::string(256, 'x') +
                                    "\nmsg " + std::string(255, 'y') + "\n");
    EXPECT_EQ(Shell(dir, "'" + kSend + "' --compile demo.txt -o script.txt"), 1);
    const std::string err = ReadText(dir / "stderr.txt");
    EXPECT_NE(err.find("demo.txt:2: 'a;b' contains ';'"), std::string::npos) << err;
    EXPECT_NE(err.find("demo.txt:3: unterminated quoted text"), std::string::npos) << err;
    EXPECT_NE(err.find("demo.txt:4: text follows a closing quote"), std::string::npos) << err;
    EXPECT_NE(err.find("demo.txt:5: a text of 256 characters"), std::string::npos) << err;
    EXPECT_EQ(err.find("demo.txt:6:"), std::string::npos) << "255 characters fit";
    // No script.txt is written when any line is faulty.
    EXPECT_FALSE(fs::exists(dir / "script.txt")) << "nothing is written for a faulty script";
    // A connection to port 0 fails and gives exit code 1.
    EXPECT_EQ(Shell(dir, "'" + kSend + "' --connect 127.0.0.1:0 demo.txt"), 1);
    // With no arguments the exit code is 2.
    EXPECT_EQ(Shell(dir, "'" + kSend + "'"), 2);
}
