// Case-insensitive name comparison for effect files (state names and values,
// type names, semantics). Internal to platform/fx.
#pragma once

#include <cctype>
#include <cstring>
#include <string>

namespace fendrel::fx {

inline bool EqualNoCase(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace fendrel::fx
