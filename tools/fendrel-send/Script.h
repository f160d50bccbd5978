// The readable command script: one command per line, the command's name
// first, then its arguments in the order the player's stack receives them.
// Turned into the player's message stream ("size;type;text;" messages: each
// argument as a push, type 3, then the command, type 1).
#pragma once

#include <string>
#include <vector>

namespace fendrel::send {

// One command line of a script.
struct SCommand {
    int m_iLine = 0;
    std::string m_CName;
    std::vector<std::string> m_aArguments;  // push order
};

// Longest text one message field carries.
constexpr size_t kMaxFieldLength = 255;

// Splits one line into a command. Returns false with a reason in `error`;
// true with an empty name for a blank or comment-only line.
bool ParseLine(const std::string& line, SCommand& command, std::string& error);

// The written form of one message: size, type and text, each followed by a
// semicolon; the size counts every character but the three semicolons.
std::string EncodeMessage(const std::string& text, int type);

// The messages of one command: its pushes, then the command itself.
std::string EncodeCommand(const SCommand& command);

}  // namespace fendrel::send
