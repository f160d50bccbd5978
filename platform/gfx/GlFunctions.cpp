/*
 * Loads every OpenGL entry point listed in FENDREL_GL_FUNCTIONS into a GlFunctions table. Each
 * lookup goes through a caller-supplied resolver with the caller's user pointer. The first failed
 * lookup stops the load.
 */
#include "platform/gfx/GlFunctions.h"

namespace fendrel::gfx {

bool GlFunctions::Load(void* (*getProc)(const char* name, void* user), void* user, const char** missing)
{
// Each expansion asks for the name with its "gl" prefix. On a null result it reports that name and
// returns at once, so the entries after it are never looked up.
#define FENDREL_GL_LOAD(type, name)                                                                    \
    name = reinterpret_cast<type>(getProc("gl" #name, user));                                          \
    if (!name) {                                                                                       \
        if (missing)                                                                                   \
            *missing = "gl" #name;                                                                     \
        return false;                                                                                  \
    }
    FENDREL_GL_FUNCTIONS(FENDREL_GL_LOAD)
#undef FENDREL_GL_LOAD
    return true;
}

} // namespace fendrel::gfx
