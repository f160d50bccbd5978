// molvar::Engine: the render engine as the player's start-up and frame loop
// see it: device creation on the window or off screen, begin, clear, end,
// present, the refresh rate, and the engine font with the frame-rate overlay.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bkcode/common/BKTimer.h"

struct SDL_Window;


namespace fendrel::gfx {
class System;
class Device;
}  // namespace fendrel::gfx

namespace molvar {

class Font2D;

class Engine {
public:
    struct SSetting {
        int m_iWidth = 1024;
        int m_iHeight = 768;
        int m_iRefreshRate = 0;  // fullscreen: the mode's rate
        bool m_bWindowed = false;
        int m_iMultisampling = 4;
        float m_fAspectRatio = 4.0f / 3.0f;
    };

    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Opens the graphics system (off screen when headless) and reports its
    // desktop mode; false with error set when there is no graphics at all.
    bool Enumerate(bool headless, int width, int height, std::string& error);
    // The device on the window (or off screen without one). multithreaded:
    // commands may create objects from another thread.
    bool Init(SDL_Window* window, const SSetting& setting, bool multithreaded, std::string& error);

    void BeginFrame();
    // With the frame-rate overlay on, draws it first, then ends the scene.
    void EndFrame();
    // Presents; with the overlay on, counts the frame for the rate.
    void Present();
    void SetShowFrameRate(bool show) { m_bShowFrameRate = show; }
    bool GetShowFrameRate() const { return m_bShowFrameRate; }
    // The engine font ("Arial", display-mode height / 60 points), made by
    // Init; without it the editing displays are skipped.
    bool HasFont() const { return m_pFont != nullptr; }
    // Draws text with the engine font in its colour (white), its top-left
    // corner at pixel (x, y); flags are the font's draw flags. False without font.
    bool DrawText(int x, int y, std::string_view text, std::uint32_t flags);
    // The rate the overlay shows, updated every 200 ms while it is on.
    float GetFrameRate() const { return m_CFrameTimer.m_fFrameRate; }
    // "Fps:  <rate>", the overlay's text.
    static std::string FrameRateText(float rate);

    // Windowed: the desktop's current rate; fullscreen: the setting's. Never 0.
    int GetRefreshRate() const;
    int GetBackBufferWidth() const { return m_CSetting.m_iWidth; }
    int GetBackBufferHeight() const { return m_CSetting.m_iHeight; }
    fendrel::gfx::Device* GetDevice() const { return m_pDevice; }
    bool IsHeadless() const { return m_bHeadless; }
    std::uint64_t GetFrameCount() const { return m_uFrames; }

private:
    void CreateFont();

    std::unique_ptr<fendrel::gfx::System> m_pSystem;
    fendrel::gfx::Device* m_pDevice = nullptr;
    std::unique_ptr<molvar::Font2D> m_pFont;
    // The overlay's frame counting (rate, last update, interval, frames).
    Brakko::Time::CBKTimer m_CFrameTimer;
    SSetting m_CSetting;
    int m_iDesktopRefreshRate = 60;
    int m_iDesktopHeight = 0;
    bool m_bHeadless = false;
    bool m_bShowFrameRate = false;
    std::uint64_t m_uFrames = 0;
};

}  // namespace molvar
