// The system's last-error code and its text.
#pragma once

#include <cstddef>

namespace platform::os {

// The calling thread's last error code (errno).
int LastSystemError();

// Copies the system's description of an error code into out (cut to fit,
// always NUL-terminated when size > 0). Returns false, leaving out empty,
// when the system has no text for the code.
bool SystemErrorText(int code, char* out, std::size_t size);

}  // namespace platform::os
