#pragma once
// Loading shared libraries (plugins) and looking up their exported symbols.

#include <string>

namespace fendrel::os {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary() { Close(); }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads the library with all its symbols resolved now; false (with the
    // loader's message in LastError) when it cannot be loaded.
    bool Open(const char* path);
    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;
    void Close();
    bool IsOpen() const { return m_pHandle != nullptr; }
    const std::string& LastError() const { return m_sError; }

private:
    void* m_pHandle = nullptr;
    std::string m_sError;
};

}  // namespace fendrel::os
