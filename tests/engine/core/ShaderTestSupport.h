// The engine's own Core with a device and the shader manager started on it,
// the error log captured; the manager goes before the Core, as in the
// engine's teardown.
#pragma once

#include <string>

#include "engine/core/ShaderManager.h"
#include "tests/bkcode/common/TestSupport.h"
#include "tests/engine/core/TextureTestSupport.h"

namespace molvar::test {

class StartedShaderManager {
public:
    StartedShaderManager(std::uint32_t width, std::uint32_t height) : m_CCore(width, height)
    {
        if (m_CCore.Started())
            ShaderManager::Instance().Startup();
    }
    ~StartedShaderManager() { ShaderManager::Destroy(); }
    StartedShaderManager(const StartedShaderManager&) = delete;
    StartedShaderManager& operator=(const StartedShaderManager&) = delete;

    bool Started() const { return m_CCore.Started(); }
    ShaderManager& Manager() const { return ShaderManager::Instance(); }

    std::string errors;

private:
    FoundationTest::ErrorLogCapture m_CCapture{&errors};
    SingletonCoreOnDevice m_CCore;
};

}  // namespace molvar::test
