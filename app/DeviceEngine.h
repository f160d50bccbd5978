// CDeviceEngine: the part of the engine the player's start-up and frame loop
// need (device creation on the window or off screen, begin, clear, end,
// present, the refresh rate), until the full engine with its display-mode
// enumeration takes over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;

namespace fendrel::gfx {
class System;
class Device;
}  // namespace fendrel::gfx

class CDeviceEngine {
public:
    struct SSetting {
        int m_iWidth = 1024;
        int m_iHeight = 768;
        int m_iRefreshRate = 0;  // fullscreen: the mode's rate
        bool m_bWindowed = false;
        int m_iMultisampling = 4;
        float m_fAspectRatio = 4.0f / 3.0f;
    };

    CDeviceEngine();
    ~CDeviceEngine();
    CDeviceEngine(const CDeviceEngine&) = delete;
    CDeviceEngine& operator=(const CDeviceEngine&) = delete;

    // Opens the graphics system (off screen when headless) and reports its
    // desktop mode; false with error set when there is no graphics at all.
    bool Enumerate(bool headless, int width, int height, std::string& error);
    // The device on the window (or off screen without one). multithreaded:
    // commands may create objects from another thread.
    bool Init(SDL_Window* window, const SSetting& setting, bool multithreaded, std::string& error);

    void BeginFrame();
    void EndFrame();
    void Present();
    void SetShowFrameRate(bool show) { m_bShowFrameRate = show; }
    bool GetShowFrameRate() const { return m_bShowFrameRate; }
    // No font yet: the editing time display is skipped.
    bool HasFont() const { return false; }

    // Windowed: the desktop's current rate; fullscreen: the setting's. Never 0.
    int GetRefreshRate() const;
    int GetBackBufferWidth() const { return m_CSetting.m_iWidth; }
    int GetBackBufferHeight() const { return m_CSetting.m_iHeight; }
    fendrel::gfx::Device* GetDevice() const { return m_pDevice; }
    bool IsHeadless() const { return m_bHeadless; }
    std::uint64_t GetFrameCount() const { return m_uFrames; }

private:
    std::unique_ptr<fendrel::gfx::System> m_pSystem;
    fendrel::gfx::Device* m_pDevice = nullptr;
    SSetting m_CSetting;
    int m_iDesktopRefreshRate = 60;
    bool m_bHeadless = false;
    bool m_bShowFrameRate = false;
    std::uint64_t m_uFrames = 0;
};
