// molvar::Engine: the render engine as the player's start-up and frame loop
// see it. It drives the Core (engine/core/Core.h): BKPREINIT through
// Enumerate, device creation through Init, and the Core's teardown when it
// goes; its frame (begin with a clear, end, present) goes through the
// Core's, and on top it keeps the refresh rate and the engine font with the
// frame-rate overlay.
//
// One engine at a time: the Core is one per process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bkcode/common/BKTimer.h"

struct SDL_Window;

namespace fendrel::gfx {
class Device;
}  // namespace fendrel::gfx

namespace molvar {

class DisplayEnumerator;
class Font2D;
struct DisplaySettings;

class Engine {
public:
    // What Init(window, SSetting, ...) asks for; the player's defaults.
    struct SSetting {
        int m_iWidth = 1024;
        int m_iHeight = 768;
        bool m_bWindowed = false;
        int m_iMultisampling = 4;  // samples per pixel; 0 and 1: none
        float m_fAspectRatio = 4.0f / 3.0f;
    };

    Engine();
    // Tears the Core down when this engine started it.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // BKPREINIT: the graphics system (off screen when headless, as one
    // display of width x height) and its enumeration. False with error set
    // when there is no graphics at all, or when another engine holds the Core.
    bool Enumerate(bool headless, int width, int height, std::string& error);
    // The displays and their configurations, after Enumerate.
    const DisplayEnumerator& GetEnumerator() const;
    // The device on the window (null off screen) with the half of the
    // settings in use; the Core's aspect ratio and multithreaded flag are set
    // before. Then the built-in shaders (ShaderManager::Startup) and the
    // engine font. On failure the Core is torn down.
    bool Init(SDL_Window* window, const DisplaySettings& settings);
    // After Enumerate, the player's start-up in one call: the choice for the
    // setting's samples and size, its windowed flag and aspect ratio, and
    // Init. multithreaded: commands may create objects from another thread.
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

    // Windowed: the desktop's current rate; fullscreen: the mode's. 60 when
    // the display reports none.
    int GetRefreshRate() const { return m_iRefreshRate > 0 ? m_iRefreshRate : 60; }
    // The back buffer's size; 0 without a device.
    int GetBackBufferWidth() const;
    int GetBackBufferHeight() const;
    fendrel::gfx::Device* GetDevice() const;
    bool IsHeadless() const { return m_bHeadless; }
    std::uint64_t GetFrameCount() const { return m_uFrames; }

private:
    // Height: the display mode's (the desktop's when windowed).
    void CreateFont(int modeHeight);
    void Teardown();

    std::unique_ptr<molvar::Font2D> m_pFont;
    // The overlay's frame counting (rate, last update, interval, frames).
    Brakko::Time::CBKTimer m_CFrameTimer;
    int m_iRefreshRate = 0;
    bool m_bOwnsCore = false;
    bool m_bHeadless = false;
    bool m_bShowFrameRate = false;
    std::uint64_t m_uFrames = 0;
};

}  // namespace molvar
