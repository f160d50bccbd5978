// The session journal (-journal FILE): every message an editing tool sends
// is appended to FILE as a line of the readable command script, flushed after
// each command, so an editing session can be compiled into a demo script
// (fendrel-send --compile) and a crash loses nothing.
//
// What would act differently in a script is written as a comment: queries
// (which in a script do nothing, not even take their arguments), "quit"
// (which would end the demo before it plays), information texts (a box
// would stop the demo), and arguments the player dropped with their peer.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/Listener.h"

namespace Brakko::App {

class CBKSessionJournal : public IBKMessageJournal {
public:
    // Opens `path` for appending and writes the session's first line, a
    // comment with the date and time; false with the reason in `error`.
    bool Open(const std::string& path, std::string& error);
    ~CBKSessionJournal() override;

    void Record(const CBKMessage& message) override;
    void ConnectionChanged(size_t dropped) override;

    // One word of a script line: quoted when it must be; false when the
    // text cannot stand in a script (it holds a line break).
    static bool FormatWord(const std::string& text, std::string& word);

private:
    void WriteLine(const std::string& line);
    // The pushes no command took, as a comment.
    void DropPending(const char* why);
    // The command with its arguments as one script line; false when a text
    // cannot stand in a script.
    bool CommandLine(const std::string& name, std::string& line) const;

    std::FILE* m_pFile = nullptr;
    std::vector<std::string> m_aPending;  // pushed, in push order
};

}  // namespace Brakko::App
