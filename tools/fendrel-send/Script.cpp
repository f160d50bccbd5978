/*
 * Turns script lines into commands and commands into the player's message bytes. ParseLine splits
 * a line into blank-separated tokens, quoted or bare, checks each with CheckToken and takes the
 * first token as the name. EncodeCommand then frames each argument as a type 3 message and the
 * name as a type 1 message through EncodeMessage.
 */
#include "tools/fendrel-send/Script.h"

namespace fendrel::send {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool CheckToken(const std::string& token, std::string& error)
{
    // The player ends a field at the first semicolon: the rest would be read
    // as the next message.
    if (token.find(';') != std::string::npos) {
        error = "'" + token + "' contains ';', which cannot be sent";
        return false;
    }
    // A token of exactly 255 characters passes; one of 256 fails.
    if (token.size() > kMaxFieldLength) {
        error = "a text of " + std::to_string(token.size()) + " characters is longer than " +
                std::to_string(kMaxFieldLength);
        return false;
    }
    return true;
}

}  // namespace

// Clears the command first, so a blank or comment-only line leaves an empty name and no arguments
// even when the same command object is reused.
bool ParseLine(const std::string& line, SCommand& command, std::string& error)
{
    command.m_CName.clear();
    command.m_aArguments.clear();
    std::vector<std::string> tokens;
    size_t i = 0;
    const size_t n = line.size();
    while (true) {
        while (i < n && IsBlank(line[i]))
            ++i;
        if (i >= n || line[i] == '#')
            break;  // end of line, or a comment up to it
        std::string token;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // Only \" and \\ are escapes, so Windows-style paths stay as written.
                if (c == '\\' && i < n && (line[i] == '"' || line[i] == '\\')) {
                    token += line[i++];
                    continue;
                }
                token += c;
            }
            if (!closed) {
                error = "unterminated quoted text";
                return false;
            }
            // For example, "a"b fails here, while "a"#note ends the token and the next pass stops
            // at the comment.
            if (i < n && !IsBlank(line[i]) && line[i] != '#') {
                error = "text follows a closing quote without a blank";
                return false;
            }
        } else {
            while (i < n && !IsBlank(line[i]))
                token += line[i++];
        }
        if (!CheckToken(token, error))
            return false;
        tokens.push_back(std::move(token));
    }
    if (tokens.empty())
        return true;
    // Only a quoted empty first token, as in "" x, reaches this; empty quoted arguments are
    // allowed.
    if (tokens[0].empty()) {
        error = "empty command name";
        return false;
    }
    command.m_CName = tokens[0];
    command.m_aArguments.assign(tokens.begin() + 1, tokens.end());
    return true;
}

// The size counts its own digits, so adding them can carry it to one more digit: text of 8
// characters with type 1 gives 9, plus 1 digit is 10, which has 2 digits, so the size becomes 11
// and the message reads "11;1;xxxxxxxx;".
std::string EncodeMessage(const std::string& text, int type)
{
    const size_t typeDigits = std::to_string(type).size();
    size_t size = text.size() + typeDigits;
    const size_t before = std::to_string(size).size();
    size += before;
    const size_t after = std::to_string(size).size();
    if (after > before)
        size += after - before;
    return std::to_string(size) + ";" + std::to_string(type) + ";" + text + ";";
}

std::string EncodeCommand(const SCommand& command)
{
    std::string out;
    for (const std::string& argument : command.m_aArguments)
        out += EncodeMessage(argument, 3);
    out += EncodeMessage(command.m_CName, 1);
    return out;
}

}  // namespace fendrel::send
