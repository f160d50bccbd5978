#include "app/SessionJournal.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "app/commands/CommandTable.h"

namespace Brakko::App {

namespace {

bool IsScriptBlank(char c) { return c == ' ' || c == '\t'; }

// A text for a comment line: line breaks written as \n and \r.
std::string CommentText(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

}  // namespace

bool CBKSessionJournal::Open(const std::string& path, std::string& error)
{
    m_pFile = std::fopen(path.c_str(), "ab");
    if (m_pFile == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    const std::time_t now = std::time(nullptr);
    char stamp[64] = "";
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr)
        std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
    // A journal that already holds sessions gets a blank line between them.
    if (std::ftell(m_pFile) > 0)
        WriteLine("");
    WriteLine(std::string("# Editing session started ") + stamp);
    return true;
}

CBKSessionJournal::~CBKSessionJournal()
{
    if (m_pFile == nullptr)
        return;
    DropPending("left on the stack when the session ended");
    std::fclose(m_pFile);
}

bool CBKSessionJournal::FormatWord(const std::string& text, std::string& word)
{
    if (text.find_first_of("\r\n") != std::string::npos)
        return false;
    bool quote = text.empty() || text[0] == '#' || text[0] == '"';
    for (char c : text)
        quote = quote || IsScriptBlank(c);
    if (!quote) {
        word = text;
        return true;
    }
    // Inside quotes only \" and \\ are escapes: a backslash is doubled only
    // where it would otherwise start one (or escape the closing quote).
    word = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            word += "\\\"";
        else if (c == '\\' && (i + 1 == text.size() || text[i + 1] == '"' || text[i + 1] == '\\'))
            word += "\\\\";
        else
            word += c;
    }
    word += '"';
    return true;
}

void CBKSessionJournal::Record(const CBKMessage& message)
{
    if (m_pFile == nullptr)
        return;
    const std::string text = message.GetMsg().c_str();
    switch (message.GetType()) {
    case Brakko::Data::eArgumentMessage:
        m_aPending.push_back(text);
        return;
    case Brakko::Data::eCommandMessage: {
        // The empty command an editing tool sends to mark the end of its
        // replies does nothing, and a script cannot name it: the pushes
        // before it stay for the next command, as they do in the player.
        if (text.empty())
            return;
        std::string line;
        if (!CommandLine(text, line)) {
            std::string comment = "# not replayable (a line break in a text): " + CommentText(text);
            for (const std::string& argument : m_aPending)
                comment += " | " + CommentText(argument);
            WriteLine(comment);
        } else if (Brakko::App::BKIsConnectionOnly(message.GetMsg()))
            WriteLine("# query: " + line);
        else if (message.GetMsg() == "quit")
            WriteLine("# the session ended the player: " + line);
        else
            WriteLine(line);
        m_aPending.clear();
        return;
    }
    case Brakko::Data::eInformationMessage:
        // A box for the editor's user; a demo script would stop on it.
        WriteLine("# message: " + CommentText(text));
        return;
    default:
        WriteLine("# message of type " + std::to_string(message.GetType()) + ": " + CommentText(text));
        return;
    }
}

bool CBKSessionJournal::CommandLine(const std::string& name, std::string& line) const
{
    bool writable = FormatWord(name, line);
    for (const std::string& argument : m_aPending) {
        std::string word;
        writable = writable && FormatWord(argument, word);
        line += ' ' + word;
    }
    return writable;
}

void CBKSessionJournal::ConnectionChanged(size_t dropped)
{
    // The pushes still pending are on the player's stack too; anything more
    // there was left by commands, which a script replays with the same
    // leftovers.
    if (dropped > m_aPending.size())
        WriteLine("# the player dropped " + std::to_string(dropped - m_aPending.size()) +
                  " more arguments that commands of the closed connection left on its stack; a script keeps them");
    DropPending("dropped when their connection closed");
}

void CBKSessionJournal::DropPending(const char* why)
{
    if (m_aPending.empty())
        return;
    std::string line = std::string("# pushed and ") + why + ":";
    for (const std::string& argument : m_aPending) {
        std::string word;
        line += ' ' + (FormatWord(argument, word) ? word : CommentText(argument));
    }
    WriteLine(line);
    m_aPending.clear();
}

void CBKSessionJournal::WriteLine(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), m_pFile);
    std::fputc('\n', m_pFile);
    std::fflush(m_pFile);
}

}  // namespace Brakko::App
