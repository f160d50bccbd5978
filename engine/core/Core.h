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
// With a device it offers the frame (begin with a clear, end, present),
// render targets (slot 0 the back buffer, letter-boxed to a 1.6 picture;
// render textures in slots 1..99), the state cache, and wrappers of the
// device's texture, light, vertex input, transform and shader calls.
//
// State cache: render, texture-stage and sampler states are set here, never
// on the device: a set writes a pending value and BKFlushStates (also the
// first step of BKDrawIndexed) sends only the values that changed; the device
// holds its own defaults until the Core sends a value (see StateCache.h).
// Textures and vertex streams are cached by address: whoever releases one
// that may be bound calls Forget first, so that a new object made at the same
// address is not taken for the old one.
//
// Nothing here throws but CreateGrid: failures return a failing result and
// write a line to the error log. Every call that reaches the device stores
// the device's result, read with GetLastResult() after the call. Progress
// goes to the info log.
// Main thread only (the device's thread rule, platform/gfx/Device.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "bkcode/common/BKSingleton.h"
#include "engine/core/DisplayEnumerator.h"
#include "engine/core/DisplaySystem.h"
#include "engine/core/ScreenGrid.h"
#include "engine/core/StateCache.h"
#include "engine/core/VertexStreamPool.h"
#include "platform/gfx/Device.h"

struct SDL_Window;

namespace molvar {

struct DisplaySettings;
class MolvarEffectStateManager;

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
    // The render texture of a slot; null for the back buffer and empty slots.
    fendrel::gfx::Texture* GetTargetTexture(int index) const;
    const TargetSlot* GetCurrentTarget() const { return m_CState.m_pCurrentTarget; }
    // The slot the current target is in; -1 without a device.
    int GetCurrentTargetIndex() const { return m_CState.m_iCurrentTarget; }
    const fendrel::gfx::Viewport& GetViewport() const { return m_CState.m_CViewport; }
    const fendrel::gfx::Matrix& GetWorld() const { return m_CState.m_CWorld; }
    const fendrel::gfx::Matrix& GetView() const { return m_CState.m_CView; }
    const fendrel::gfx::Matrix& GetProjection() const { return m_CState.m_CProjection; }
    // The result of the last call that reached the device (or was refused).
    fendrel::gfx::Result GetLastResult() const { return m_CState.m_lastResult; }

    // --- Frame. Every call needs a device; without one it returns Res::Fail.
    // Begins the scene; with clear, clears the current target's colour (to
    // the clear colour), depth and stencil as far as it has them. Inside a
    // scene: logs and does nothing.
    fendrel::gfx::Result BKBeginRender(bool clear);
    // Ends the scene and, with present, presents it (see BKPresent). Outside
    // a scene: logs and does nothing. The scene is over even when the end or
    // the present failed.
    fendrel::gfx::Result BKEndRender(SDL_Window* overrideWindow, bool present);
    // Shows the back buffer; with an override window there, and then in the
    // device's own window too.
    fendrel::gfx::Result BKPresent(SDL_Window* overrideWindow);
    // Clears the current target; the z-buffer flag is dropped when it has no
    // depth. The back buffer is cleared whole, whatever the viewport.
    fendrel::gfx::Result BKClear(std::uint32_t flags, fendrel::gfx::Color color, float depth);
    bool IsInScene() const { return m_CState.m_bInScene; }
    // ARGB; opaque black until set.
    void SetClearColor(fendrel::gfx::Color color) { m_CState.m_dwClearColor = color; }
    fendrel::gfx::Color GetClearColor() const { return m_CState.m_dwClearColor; }

    // --- Render targets. Slot 0 is the back buffer; render textures take
    // slots 1..99.
    // A render texture of that size (A8R8G8B8, one level) and, with depth,
    // a D16 depth-stencil surface of its own. Returns the slot, or -1 when
    // either cannot be made (logged for the depth surface), when the table
    // is full or without a device.
    int BKCreateRenderTargetSlot(std::uint32_t width, std::uint32_t height, bool withDepth);
    // Frees the slot's surfaces and texture; the caches forget the texture
    // first. When it is the current target the back buffer becomes current
    // (the scene stays open). Slot 0, empty slots and other indices: nothing.
    void BKReleaseRenderTargetSlot(int slot);
    // Makes the slot the current target: nothing when it already is. Inside
    // a scene the scene is ended and begun again on the new target, cleared
    // when clear is set. The viewport becomes the whole target, but the
    // back buffer's is letter-boxed to a 1.6 picture on the monitor's aspect
    // ratio (see LetterBox). A target without depth draws with the depth
    // surface bound before it, as the device would. A target the device
    // refuses leaves the old one current (and its scene open); the failure
    // is logged and returned. An empty slot or index outside the table:
    // Res::InvalidArg, logged.
    fendrel::gfx::Result BKSetRenderTarget(int slot, bool clear);
    // The viewport the back buffer gets for a picture of aspect 1.6 on a
    // monitor of aspect monitorAspect: bars left and right on a wider
    // monitor, above and below on a narrower one.
    static fendrel::gfx::Viewport LetterBox(std::uint32_t width, std::uint32_t height, float monitorAspect);
    // Copies the source rectangle (null: all of it) onto the whole
    // destination, filtered linearly.
    fendrel::gfx::Result BKStretchRect(fendrel::gfx::Surface* source, const fendrel::gfx::Rect* sourceRect,
                                       fendrel::gfx::Surface* dest);

    // --- State cache. A state number outside the device's (render states
    // 7..209, stage states 1..32 of stages 0..7, sampler states 1..13 of
    // samplers 0..7) is refused with an error-log line and Res::InvalidArg.
    fendrel::gfx::Result SetRenderState(std::uint32_t state, std::uint32_t value);
    fendrel::gfx::Result SetTextureStageState(std::uint32_t stage, std::uint32_t state, std::uint32_t value);
    fendrel::gfx::Result SetSamplerState(std::uint32_t sampler, std::uint32_t state, std::uint32_t value);
    // The value the next flush leaves on the device; 0 outside the ranges.
    std::uint32_t GetRenderState(std::uint32_t state) const;
    // Sends the changed states, then the changed stream and index bindings.
    // The first stream the device refuses ends the flush.
    fendrel::gfx::Result BKFlushStates();
    // The engine's starting states for drawing, flushed.
    fendrel::gfx::Result BKSetDefaultStates();
    // c12 = 1, c13 = 0.5, c14 = 0 (all four components): the engine's vertex
    // shaders rely on them.
    fendrel::gfx::Result BKSetShaderConstantDefaults();
    // Forgets everything the device was sent: the next set of each state,
    // texture and stream reaches the device. Made by Init.
    void ResetStateCache();
    const StateCacheStats& GetStateCacheStats() const { return m_CState.m_CCacheStats; }

    // --- Textures and streams, cached by address.
    // Nothing when the stage holds the texture already.
    fendrel::gfx::Result SetTexture(std::uint32_t stage, fendrel::gfx::BaseTexture* texture);
    // Pending until the next flush, like the states. Stream 0..7.
    fendrel::gfx::Result SetStreamSource(std::uint32_t stream, fendrel::gfx::VertexBuffer* buffer,
                                         std::uint32_t stride);
    void SetIndices(fendrel::gfx::IndexBuffer* buffer) { m_CState.m_CIndices.m_pPending = buffer; }
    // The buffer the next flush binds to the stream; null outside 0..7.
    fendrel::gfx::VertexBuffer* GetPendingStream(std::uint32_t stream) const
    {
        return stream < kStreamCount ? m_CState.m_aStreams[stream].m_pPending : nullptr;
    }
    // Call before releasing a texture or buffer the Core may have bound: the
    // caches drop it and take the next binding of each place it held as new.
    void Forget(const fendrel::gfx::Resource* resource);
    // Managed pool; null (with the error logged) on failure.
    fendrel::gfx::Texture* CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                         std::uint32_t format);
    fendrel::gfx::CubeTexture* CreateCubeTexture(std::uint32_t edge, std::uint32_t levels);

    // --- Lights, vertex input, transforms and drawing.
    fendrel::gfx::Result SetLight(std::uint32_t index, const fendrel::gfx::Light& light);
    fendrel::gfx::Result LightEnable(std::uint32_t index, bool enable);
    fendrel::gfx::Result SetFVF(std::uint32_t fvf);
    // Null is ignored.
    fendrel::gfx::Result SetVertexDeclaration(fendrel::gfx::VertexDeclaration* declaration);
    // Stored (for the getters above) and set on the device.
    fendrel::gfx::Result SetWorld(const fendrel::gfx::Matrix& matrix);
    fendrel::gfx::Result SetView(const fendrel::gfx::Matrix& matrix);
    fendrel::gfx::Result SetProjection(const fendrel::gfx::Matrix& matrix);
    // Any transform (fendrel::gfx::TS), straight to the device: the matrices
    // the getters return stay what the three setters above stored.
    fendrel::gfx::Result SetTransform(std::uint32_t state, const fendrel::gfx::Matrix& matrix);
    fendrel::gfx::Result SetMaterial(const fendrel::gfx::Material& material);
    fendrel::gfx::Result SetNPatchMode(float segments);
    // Flushes, then draws a triangle list from the bound streams and indices.
    fendrel::gfx::Result BKDrawIndexed(std::int32_t baseVertex, std::uint32_t vertexCount, std::uint32_t startIndex,
                                       std::uint32_t primitiveCount, std::uint32_t minIndex);

    // --- The vertex stream pool every mesh draws from (VertexStreamPool.h),
    // made by Init. Without it the allocations return -1, locks false.
    VertexStreamPool* GetVertexStreamPool() const { return m_CState.m_pStreamPool.get(); }
    int BKAllocStatic(std::uint32_t count, const void* const data[VertexStreamPool::kStreamCount],
                      std::uint32_t* stride);
    int BKAllocDynamic(std::uint32_t count, std::uint32_t streams, std::uint32_t* stride);
    bool BKLockStream(std::uint32_t stream, std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags,
                      EStreamSet set);
    bool BKUnlockStream(std::uint32_t stream, EStreamSet set);
    // The set's buffers become the pending streams 0..7.
    void BKSelectStreamSet(EStreamSet set);

    // A count x count grid of pre-transformed vertices over the target slot
    // (an empty slot, -1 included: the back buffer); see ScreenGrid.h. The
    // one Core operation that throws: CBKException as ScreenGrid::Create.
    ScreenGrid CreateGrid(std::uint32_t count, int targetSlot = -1);

    // The state manager for effects: their states go through this Core
    // (EffectStateManager.h). Lives as long as the Core.
    MolvarEffectStateManager& GetEffectStateManager() const { return *m_pEffectStateManager; }

    // --- Shaders from GLSL (the interface in platform/gfx/Device.h). A
    // failed compile logs the failure and then the compiler's log, and
    // returns null.
    fendrel::gfx::VertexShader* BKCreateVertexShader(const char* glslSource);
    fendrel::gfx::PixelShader* BKCreatePixelShader(const char* glslSource);
    fendrel::gfx::Result BKSetVertexShader(fendrel::gfx::VertexShader* shader);
    fendrel::gfx::Result BKSetPixelShader(fendrel::gfx::PixelShader* shader);
    // A failure logs the register too.
    fendrel::gfx::Result BKSetVSConstantFloat(std::uint32_t start, const float* data, std::uint32_t count);
    fendrel::gfx::Result BKSetVSConstantInt(std::uint32_t start, const std::int32_t* data, std::uint32_t count);
    fendrel::gfx::Result BKSetVSConstantBool(std::uint32_t start, const std::int32_t* data, std::uint32_t count);
    fendrel::gfx::Result BKSetPSConstantFloat(std::uint32_t start, const float* data, std::uint32_t count);
    fendrel::gfx::Result BKSetPSConstantInt(std::uint32_t start, const std::int32_t* data, std::uint32_t count);
    fendrel::gfx::Result BKSetPSConstantBool(std::uint32_t start, const std::int32_t* data, std::uint32_t count);

private:
    // The caches' sizes: state numbers below these, per stage or sampler.
    static constexpr std::uint32_t kRenderStateCount = 210, kStageStateCount = 33, kSamplerStateCount = 14;
    static constexpr std::uint32_t kStageCount = 8, kStreamCount = 8;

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
        int m_iCurrentTarget = -1;
        fendrel::gfx::Viewport m_CViewport{};
        fendrel::gfx::Matrix m_CWorld{};
        fendrel::gfx::Matrix m_CView{};
        fendrel::gfx::Matrix m_CProjection{};
        float m_fMonitorAspectRatio = 4.0f / 3.0f;
        fendrel::gfx::Result m_lastResult = fendrel::gfx::Res::Ok;
        bool m_bInScene = false;
        fendrel::gfx::Color m_dwClearColor = 0xff000000u;
        StateTable m_CRenderStates{1, kRenderStateCount};
        StateTable m_CStageStates{kStageCount, kStageStateCount};
        StateTable m_CSamplerStates{kStageCount, kSamplerStateCount};
        // The texture each stage was last sent; unknown after a reset or Forget.
        std::array<fendrel::gfx::BaseTexture*, kStageCount> m_aTextures{};
        std::array<bool, kStageCount> m_aTextureKnown{};
        struct SStream {
            fendrel::gfx::VertexBuffer* m_pPending = nullptr;
            fendrel::gfx::VertexBuffer* m_pApplied = nullptr;
            std::uint32_t m_dwPendingStride = 0, m_dwAppliedStride = 0;
            bool m_bKnown = false;
        };
        std::array<SStream, kStreamCount> m_aStreams{};
        struct SIndices {
            fendrel::gfx::IndexBuffer* m_pPending = nullptr;
            fendrel::gfx::IndexBuffer* m_pApplied = nullptr;
            bool m_bKnown = false;
        } m_CIndices;
        StateCacheStats m_CCacheStats;
        std::unique_ptr<VertexStreamPool> m_pStreamPool;
    };

    // Stores the result; on failure logs "DX call in molvar::Core::<operation>
    // failed" with the source line.
    fendrel::gfx::Result CheckShaderCall(fendrel::gfx::Result result, const char* operation, int line);
    fendrel::gfx::Result CheckConstantCall(fendrel::gfx::Result result, const char* operation, int line,
                                           std::uint32_t start);
    fendrel::gfx::Result NoDevice() { return m_CState.m_lastResult = fendrel::gfx::Res::Fail; }

    // The device with the first vertex processing it accepts; the last
    // result says why none did.
    bool CreateDevice(std::uint32_t adapter, bool pureDevice);
    bool CreateBackBufferSlot();
    // Sets the viewport of the current target (letter-boxed on the back
    // buffer); the stored one changes only when the device takes it.
    fendrel::gfx::Result ApplyTargetViewport();
    fendrel::gfx::Result CreateVertexStreamPool();

    DisplaySystemFactory m_pfnDisplaySystemFactory;
    SState m_CState;
    std::unique_ptr<MolvarEffectStateManager> m_pEffectStateManager;
};

}  // namespace molvar
