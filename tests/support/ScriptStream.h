// A readable script (docs/scripts.md) as the command stream a player reads
// from a script file; every line must parse. Header only: the tests that use
// it link the fendrel-send client.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tools/fendrel-send/Script.h"

namespace TestSupport {

inline std::string CompileScript(const std::string& script)
{
    std::string stream;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        fendrel::send::SCommand command;
        std::string error;
        EXPECT_TRUE(fendrel::send::ParseLine(line, command, error)) << line << ": " << error;
        if (!command.m_CName.empty())
            stream += fendrel::send::EncodeCommand(command);
    }
    return stream;
}

}  // namespace TestSupport
