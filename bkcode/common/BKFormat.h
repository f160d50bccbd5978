#pragma once
// The message formatter behind every message text of the system.
//
// Directives: %d (int, decimal), %b (int, binary), %x (unsigned, lower-case
// hexadecimal), %s (const char*, "<NULL>" for null), %o (const IObject*, its
// ToString, "<NULLOBJ>" for null), %f (double, printed as a float with 12
// significant digits), %e (double, the float's sign, mantissa and exponent).
// Any other character after "%" is copied together with the "%" and takes no
// argument; there are no width, precision or length modifiers.
//
// Output never goes past out[size - 1]: text that does not fit is cut and
// the result is always NUL-terminated (when size > 0). The return value is
// the number of characters written plus one (0 when size is 0).

#include <cstdarg>
#include <cstddef>
#include <type_traits>

#include "Data/IObject.h"

namespace Brakko::Common {

// The buffer size used for formatted strings and messages (1023 characters + NUL).
inline constexpr size_t BK_FORMAT_BUFFER_SIZE = 1024;

int BKFormat(char* out, size_t size, const char* fmt, ...);
int BKVFormat(char* out, size_t size, const char* fmt, va_list args);

// Arguments as the formatter reads them: a pointer to any typed value class
// becomes the IObject pointer that "%o" expects (its address may differ from
// the derived pointer's under multiple inheritance); other numbers and
// pointers pass unchanged. Objects by value are refused at compile time.
template <class T>
inline auto BKFormatArg(T value)
{
    static_assert(std::is_scalar_v<T>, "format arguments are numbers and pointers");
    if constexpr (std::is_pointer_v<T> && std::is_convertible_v<T, const Data::IObject*>)
        return static_cast<const Data::IObject*>(value);
    else
        return value;
}

// The checked form used whenever arguments are given.
template <class... Args>
    requires(sizeof...(Args) > 0)
inline int BKFormat(char* out, size_t size, const char* fmt, Args... args)
{
    int (*raw)(char*, size_t, const char*, ...) = &BKFormat;
    return raw(out, size, fmt, BKFormatArg(args)...);
}

// Float text in the general format with 12 significant digits, keeping the
// decimal point of whole numbers ("1.", "0.5", "1.e+20"). Returns the length.
int BKFloatToText(float value, char* out, size_t size);

}  // namespace Brakko::Common
