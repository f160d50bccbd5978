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

namespace Brakko::Common {

// The buffer size used for formatted strings and messages (1023 characters + NUL).
inline constexpr size_t BK_FORMAT_BUFFER_SIZE = 1024;

int BKFormat(char* out, size_t size, const char* fmt, ...);
int BKVFormat(char* out, size_t size, const char* fmt, va_list args);

// Float text in the general format with 12 significant digits, keeping the
// decimal point of whole numbers ("1.", "0.5", "1.e+20"). Returns the length.
int BKFloatToText(float value, char* out, size_t size);

}  // namespace Brakko::Common
