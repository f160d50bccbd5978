/*
 * Builds the "class "-prefixed name of a type at run time: demangles the type_info name, keeps the
 * raw name when demangling fails, then drops every blank that follows a comma.
 */
#include "bkcode/DemoSys/BKTypeName.h"

#include <cxxabi.h>

#include <cstdlib>

namespace Brakko::DemoSys {

std::string BKRunTimeClassName(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : type.name();
    // The demangled buffer comes from malloc, and freeing a null pointer after a failure does
    // nothing.
    std::free(demangled);
    // Template argument lists are written without blanks after commas.
    std::string compact;
    compact.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == ' ' && i > 0 && name[i - 1] == ',') continue;
        compact += name[i];
    }
    return "class " + compact;
}

}  // namespace Brakko::DemoSys
