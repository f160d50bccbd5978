// molvar::Core: the one owner of the graphics device. Every engine part draws
// through it. A process-wide singleton (Instance()), empty when made: it
// comes to life in two steps and goes back to empty in one:
//
//   BKPREINIT   the display system (from a replaceable factory, so tests can
//               use made-up displays) and its enumeration with the player's
//               thresholds
//   Init        the device for a DisplaySettings: hardware, then mixed, then
//               software vertex processing; the back buffer as target slot 0
//               with a depth-stencil surface of its own; cleared to black
//   Teardown    releases every target slot, the device and the display
//               system, and leaves the state of a new Core
//
// Nothing here throws: failures return a failing result, write a line to the
// error log and stay in GetLastResult(). Progress goes to the info log.
// Main thread only (the device's thread rule, platform/gfx/Device.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "bkcode/common/BKSingleton.h"
#include "engine/core/DisplayEnumerator.h"
#include "engine/core/DisplaySystem.h"
#include "platform/gfx/Device.h"

struct SDL_Window;

namespace molvar {

struct DisplaySettings;

// One surface the Core can draw into: the back buffer or a render texture.
// The surfaces and the texture are references the slot holds.
struct TargetSlot {
    fendrel::gfx::Surface* m_pColorSurface = nullptr;  // empty when the slot draws into m_pTexture
    fendrel::gfx::Surface* m_pDepthSurface = nullptr;
    fendrel::gfx::Texture* m_pTexture = nullptr;
    std::uint32_t m_dwWidth = 0;
    std::uint32_t m_dwHeight = 0;
    bool m_bHasDepth = false;
    bool m_bHasStencil = false;
};

// The vertex processing the device was created with.
enum class EVertexProcessing : int { eNone = -1, eSoftware = 0, eHardware = 1, eMixed = 2 };

class Core : public Brakko::Common::CBKSingleton<Core> {
public:
    static constexpr int kTargetSlotCount = 100;  // slot 0 is the back buffer
    // Makes the display system BKPREINIT enumerates: off screen when
    // headless, where the one display is width x height. Null: no graphics.
    using DisplaySystemFactory =
        std::function<std::unique_ptr<IDisplaySystem>(bool headless, std::uint32_t width, std::uint32_t height)>;

    // Empty: no device, no display system, aspect ratio 4/3. The player uses
    // Instance(); a test may make its own.
    Core();
    ~Core() override;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // An empty factory restores the graphics system's (GfxDisplaySystem on a
    // fendrel::gfx::System). Takes effect at the next BKPREINIT.
    void SetDisplaySystemFactory(DisplaySystemFactory factory);

    // Makes the display system and enumerates it with the player's
    // thresholds; the enumeration's result. Res::Fail without a display
    // system, or while one is held (Teardown first).
    fendrel::gfx::Result BKPREINIT(bool headless, std::uint32_t width, std::uint32_t height);
    IDisplaySystem* GetDisplaySystem() const { return m_CState.m_pDisplaySystem.get(); }
    const DisplayEnumerator& GetEnumerator() const { return *m_CState.m_pEnumerator; }

    // Set before Init: commands may create objects from another thread.
    void SetMultithreaded(bool multithreaded) { m_CState.m_bMultithreaded = multithreaded; }
    bool IsMultithreaded() const { return m_CState.m_bMultithreaded; }
    // Width over height of the monitor the picture is shown on.
    void SetMonitorAspectRatio(float ratio) { m_CState.m_fMonitorAspectRatio = ratio; }
    float GetMonitorAspectRatio() const { return m_CState.m_fMonitorAspectRatio; }

    // Creates the device on the window (null off screen) with the half of
    // the settings in use, whose records come from GetEnumerator(). On
    // failure what was made so far stays held: the caller tears down.
    // Res::Fail before BKPREINIT or while a device exists.
    fendrel::gfx::Result Init(SDL_Window* window, const DisplaySettings& settings);
    // Back to the state of a new Core; the factory stays. Safe to repeat.
    void Teardown();

    fendrel::gfx::Device* GetDevice() const { return m_CState.m_pDevice; }
    const fendrel::gfx::PresentParameters& GetPresentParameters() const { return m_CState.m_CPresentParameters; }
    SDL_Window* GetWindow() const { return m_CState.m_pWindow; }
    bool IsFullScreen() const { return m_CState.m_bFullScreen; }
    EVertexProcessing GetVertexProcessing() const { return m_CState.m_eVertexProcessing; }
    const fendrel::gfx::Caps& GetCaps() const { return m_CState.m_CCaps; }
    // Slot 0; null without a device.
    const TargetSlot* GetBackBuffer() const { return m_CState.m_aTargetSlots[0].get(); }
    // The format of the back buffer's depth-stencil surface.
    std::uint32_t GetBackBufferDepthFormat() const { return m_CState.m_dwBackBufferDepthFormat; }
    // Null for an empty slot or an index outside 0..kTargetSlotCount-1.
    const TargetSlot* GetTargetSlot(int index) const;
    const TargetSlot* GetCurrentTarget() const { return m_CState.m_pCurrentTarget; }
    const fendrel::gfx::Viewport& GetViewport() const { return m_CState.m_CViewport; }
    const fendrel::gfx::Matrix& GetWorld() const { return m_CState.m_CWorld; }
    const fendrel::gfx::Matrix& GetView() const { return m_CState.m_CView; }
    const fendrel::gfx::Matrix& GetProjection() const { return m_CState.m_CProjection; }
    // The result of the last call that failed, or of the last creation.
    fendrel::gfx::Result GetLastResult() const { return m_CState.m_lastResult; }

private:
    // Everything Teardown resets: a new field here starts and ends empty.
    struct SState {
        fendrel::gfx::Device* m_pDevice = nullptr;
        std::unique_ptr<IDisplaySystem> m_pDisplaySystem;
        std::unique_ptr<DisplayEnumerator> m_pEnumerator = std::make_unique<DisplayEnumerator>();
        fendrel::gfx::PresentParameters m_CPresentParameters;
        SDL_Window* m_pWindow = nullptr;
        bool m_bMultithreaded = false;
        bool m_bFullScreen = false;
        EVertexProcessing m_eVertexProcessing = EVertexProcessing::eNone;
        fendrel::gfx::Caps m_CCaps{};
        std::uint32_t m_dwBackBufferDepthFormat = 0;
        // Slot 0 is the back buffer; the current target is one of the slots.
        std::array<std::unique_ptr<TargetSlot>, kTargetSlotCount> m_aTargetSlots;
        TargetSlot* m_pCurrentTarget = nullptr;
        fendrel::gfx::Viewport m_CViewport{};
        fendrel::gfx::Matrix m_CWorld{};
        fendrel::gfx::Matrix m_CView{};
        fendrel::gfx::Matrix m_CProjection{};
        float m_fMonitorAspectRatio = 4.0f / 3.0f;
        fendrel::gfx::Result m_lastResult = fendrel::gfx::Res::Ok;
    };

    // The device with the first vertex processing it accepts; the last
    // result says why none did.
    bool CreateDevice(std::uint32_t adapter, bool pureDevice);
    bool CreateBackBufferSlot();
    // The pool of shared vertex streams every mesh draws from is not built
    // yet, so there is nothing to create.
    fendrel::gfx::Result CreateVertexStreamPool();

    DisplaySystemFactory m_pfnDisplaySystemFactory;
    SState m_CState;
};

}  // namespace molvar
