/*
 * Wraps dlopen, dlsym and dlclose around one handle. Open closes any earlier library first, keeps
 * the loader's message on failure and clears it on success.
 */
#include "platform/os/SharedLibrary.h"

#include <dlfcn.h>

namespace fendrel::os {

bool SharedLibrary::Open(const char* path)
{
    Close();
    // RTLD_LOCAL: two plugins may export the same names without clashing.
    m_pHandle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!m_pHandle) {
        const char* error = dlerror();
        // dlerror can return null, so a fixed text keeps LastError non-empty after a failed Open.
        m_sError = error ? error : "unknown error";
        return false;
    }
    m_sError.clear();
    return true;
}

void* SharedLibrary::Symbol(const char* name) const
{
    if (!m_pHandle || !name) return nullptr;
    return dlsym(m_pHandle, name);
}

void SharedLibrary::Close()
{
    if (m_pHandle) {
        dlclose(m_pHandle);
        m_pHandle = nullptr;
    }
}

}  // namespace fendrel::os
