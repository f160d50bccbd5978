#include "platform/os/SystemError.h"

#include <cerrno>
#include <cstring>

namespace platform::os {

int LastSystemError()
{
    return errno;
}

bool SystemErrorText(int code, char* out, std::size_t size)
{
    if (out == nullptr || size == 0)
        return false;
    out[0] = '\0';
    // Unlike strerror, this gives no invented "Unknown error N" text.
    const char* text = strerrordesc_np(code);
    if (text == nullptr)
        return false;
    std::size_t length = std::strlen(text);
    if (length >= size)
        length = size - 1;
    std::memcpy(out, text, length);
    out[length] = '\0';
    return true;
}

}  // namespace platform::os
