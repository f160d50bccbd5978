// Refused calls name their reason (InvalidCall.h), on the log of the device,
// the System or, without either, the thread; the error log shows a reason once
// per device.
#include <SDL.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

#include "platform/image/Image.h"
#include "tests/platform/gfx/GfxTestUtil.h"

namespace fendrel::gfx {
// Failures print a reason as its number and text.
void PrintTo(InvalidCallReason reason, std::ostream* out)
{
    *out << unsigned(reason) << " (" << InvalidCallText(reason) << ")";
}
} // namespace fendrel::gfx

namespace fendrel::gfx::test {
namespace {

using Why = InvalidCallReason;

// A Create*/Get* call that hands out an object; the reference is kept.
template <class T, class Call>
Ref<T> Made(Call call)
{
    // EXPECT rather than ASSERT because the helper returns a value; a failed call leaves the Ref
    // wrapping null.
    T* object = nullptr;
    EXPECT_EQ(call(&object), Res::Ok);
    return Ref<T>(object);
}

// Whose log a refusal lands on.
enum class Log { Device, System, NoDevice };

// One table row: a label for SCOPED_TRACE, the log to check, the reason that log must show
// afterwards, and the call that must be refused.
struct RefusedCall {
    const char* what;
    Log log;
    Why expected;
    std::function<Result()> call;
};

TEST_F(DeviceTest, EachRefusedCallNamesItsReason)
{
    // 36 bytes hold three XYZ vertices of 12 bytes each, the stride the draw cases bind it with.
    auto vb = Made<VertexBuffer>([&](auto out) { return device->CreateVertexBuffer(36, 0, 0, Pool::Managed, out); });
    // Locked here and kept locked through the loop so that a second lock is refused as
    // AlreadyLocked; it is unlocked after the loop.
    auto lockedVb =
        Made<VertexBuffer>([&](auto out) { return device->CreateVertexBuffer(36, 0, 0, Pool::Managed, out); });
    void* bits = nullptr;
    ASSERT_EQ(lockedVb->Lock(0, 0, &bits, 0), Res::Ok);
    // Six bytes are three 16-bit indices, 0 to 2, which the past-the-buffer draw overruns.
    auto ib =
        Made<IndexBuffer>([&](auto out) { return device->CreateIndexBuffer(6, 0, Fmt::Index16, Pool::Managed, out); });
    // Level 1 of this 8x8 texture is 4x4, so the lock rectangle {4, 4, 12, 12} lies outside it;
    // level 4 lies past the chain.
    auto managed =
        Made<Texture>([&](auto out) { return device->CreateTexture(8, 8, 0, 0, Fmt::A8R8G8B8, Pool::Managed, out); });
    // A level of a texture made without render-target usage: it is not a render target, and it is
    // not in system memory for read-back.
    auto managedLevel = Made<Surface>([&](auto out) { return managed->GetSurfaceLevel(0, out); });
    // Default-pool render texture, which cannot be locked.
    auto renderTexture = Made<Texture>([&](auto out) {
        return device->CreateTexture(8, 8, 1, Usage::RenderTarget, Fmt::A8R8G8B8, Pool::Default, out);
    });
    // Cube faces are numbered 0 to 5, so face 6 is refused.
    auto cube = Made<CubeTexture>(
        [&](auto out) { return device->CreateCubeTexture(4, 1, 0, Fmt::A8R8G8B8, Pool::Managed, out); });
    // D16 has no stencil bits, which the stencil-clear case relies on; as a depth-stencil surface
    // it also cannot be locked.
    auto depthOnly = Made<Surface>(
        [&](auto out) { return device->CreateDepthStencilSurface(kWidth, kHeight, Fmt::D16, 0, 0, false, out); });
    // The device's own D24S8 buffer, put back after each case that swaps the depth buffer.
    auto autoDepth = Made<Surface>([&](auto out) { return device->GetDepthStencilSurface(out); });
    auto back = Made<Surface>([&](auto out) { return device->GetBackBuffer(0, 0, BackBufferType::Mono, out); });
    // Square system-memory surfaces: fullMemory matches the 64x64 back buffer, smallMemory is too
    // small for read-back, and the R5G6B5 one has the wrong format.
    auto memory = [&](uint32_t size, uint32_t format) {
        return Made<Surface>(
            [&](auto out) { return device->CreateOffscreenPlainSurface(size, size, format, Pool::SystemMem, out); });
    };
    auto fullMemory = memory(kWidth, Fmt::A8R8G8B8), smallMemory = memory(16, Fmt::A8R8G8B8);
    auto wrongFormatMemory = memory(kWidth, Fmt::R5G6B5);
    // One real element plus the end marker, so GetDeclaration into an array of one element is too
    // small.
    const VertexElement position[] = {{0, 0, DeclType::Float3, 0, DeclUsage::Position, 0}, DeclEnd};
    auto decl = Made<VertexDeclaration>([&](auto out) { return device->CreateVertexDeclaration(position, out); });
    VertexShader* brokenRaw = nullptr;
    // Building is expected to fail with Res::Fail; whatever object it hands out is kept so that a
    // draw with it can be refused as FailedShader.
    ASSERT_EQ(device->CreateVertexShader("void main() { not glsl }", &brokenRaw), Res::Fail);
    Ref<VertexShader> broken(brokenRaw);
    // The reported maximum texture width, which the SizeTooLarge case exceeds by one.
    Caps caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), Res::Ok);

    // Draw inputs: stream 0 holds XYZ positions, indices as the case says.
    auto drawInputs = [&](VertexBuffer* stream, IndexBuffer* indices) {
        // FVF XYZ with stride 12 matches vb's layout, so the draw cases differ only in what is
        // bound to stream 0 and as indices.
        device->SetFVF(FVF::XYZ);
        device->SetStreamSource(0, stream, 0, 12);
        device->SetIndices(indices);
    };
    // Three zeroed XYZ vertices; their values do not matter because stride 0 is refused.
    const float triangle[9] = {};
    const Rect outside = {4, 4, 12, 12};
    // Two 4-float registers; starting at the last pixel register, the second one falls one past
    // the bank.
    const float registers[8] = {};
    LockedRect locked{};
    SurfaceDesc desc{};
    DisplayMode mode{};
    // 65 copies of the position element, with no end marker anywhere.
    const std::vector<VertexElement> noEnd(65, position[0]);
    // A 4x4 image, used only to prime the thread log through a texture creation with no device.
    const fendrel::image::Image image = fendrel::image::makeImage(fendrel::image::Format::A8R8G8B8, 4, 4, 1, 1);

    // Cases run in this order on one device, so each case that changes state (scene, depth buffer,
    // vertex shader) restores it before the next one runs.
    const RefusedCall cases[] = {
        // any call
        {"texture without a destination", Log::Device, Why::NoOutput,
         [&] { return device->CreateTexture(4, 4, 1, 0, Fmt::A8R8G8B8, Pool::Managed, nullptr); }},
        {"draw from null vertex data", Log::Device, Why::NoInput,
         [&] { return device->DrawPrimitiveUP(Prim::TriangleList, 1, nullptr, 12); }},
        // locks and level access
        {"lock past the buffer's end", Log::Device, Why::LockRangeOutsideBuffer,
         [&] { return vb->Lock(16, 21, &bits, 0); }},
        {"second lock of a buffer", Log::Device, Why::AlreadyLocked, [&] { return lockedVb->Lock(0, 4, &bits, 0); }},
        {"unlock of an unlocked buffer", Log::Device, Why::NotLocked, [&] { return vb->Unlock(); }},
        {"lock of a render texture", Log::Device, Why::TextureNotLockable,
         [&] { return renderTexture->LockRect(0, &locked, nullptr, 0); }},
        {"lock rectangle outside the level", Log::Device, Why::LockRectOutsideSurface,
         [&] { return managed->LockRect(1, &locked, &outside, 0); }},
        {"level past the chain", Log::Device, Why::LevelOutOfRange, [&] { return managed->GetLevelDesc(4, &desc); }},
        {"cube face 6", Log::Device, Why::FaceOutOfRange,
         [&] {
             Surface* face = nullptr;
             return cube->GetCubeMapSurface(6, 0, &face);
         }},
        {"lock of a depth-stencil surface", Log::Device, Why::SurfaceNotLockable,
         [&] { return depthOnly->LockRect(&locked, nullptr, 0); }},
        {"declaration into a short array", Log::Device, Why::DeclarationArrayTooSmall,
         [&] {
             VertexElement one[1];
             uint32_t count = 1;
             return decl->GetDeclaration(one, &count);
         }},
        // creation
        {"empty vertex buffer", Log::Device, Why::ZeroSize,
         [&] {
             VertexBuffer* none = nullptr;
             return device->CreateVertexBuffer(0, 0, 0, Pool::Managed, &none);
         }},
        {"texture wider than the device allows", Log::Device, Why::SizeTooLarge,
         [&] {
             Texture* none = nullptr;
             return device->CreateTexture(caps.maxTextureWidth + 1, 4, 1, 0, Fmt::A8R8G8B8, Pool::Managed, &none);
         }},
        {"texture of an unsupported format", Log::Device, Why::UnsupportedFormat,
         [&] {
             Texture* none = nullptr;
             return device->CreateTexture(4, 4, 1, 0, Fmt::G16R16, Pool::Managed, &none);
         }},
        {"compressed render texture", Log::Device, Why::CompressedRenderTarget,
         [&] {
             Texture* none = nullptr;
             return device->CreateTexture(4, 4, 1, Usage::RenderTarget, Fmt::DXT1, Pool::Default, &none);
         }},
        {"index buffer of a colour format", Log::Device, Why::UnknownIndexFormat,
         [&] {
             IndexBuffer* none = nullptr;
             return device->CreateIndexBuffer(6, 0, Fmt::A8R8G8B8, Pool::Managed, &none);
         }},
        {"declaration without its end", Log::Device, Why::DeclarationWithoutEnd,
         [&] {
             VertexDeclaration* none = nullptr;
             return device->CreateVertexDeclaration(noEnd.data(), &none);
         }},
        // recorded state
        {"scene begun twice", Log::Device, Why::SceneAlreadyBegun,
         [&] {
             // The scene is ended again so that later cases, and the EndScene used to prime the
             // device log, start with no scene.
             device->BeginScene();
             const Result r = device->BeginScene();
             device->EndScene();
             return r;
         }},
        {"viewport past the target", Log::Device, Why::ViewportOutsideTarget,
         [&] { return device->SetViewport({kWidth - 8, 0, 16, 16, 0, 1}); }},
        {"render state past the table", Log::Device, Why::UnknownRenderState,
         [&] { return device->SetRenderState(RS::Count, 0); }},
        {"stage state of a stage that does not exist", Log::Device, Why::UnknownStageState,
         [&] {
             uint32_t value = 0;
             // Stage indices run below MaxTextureStages, so this index is one past the last stage.
             return device->GetTextureStageState(MaxTextureStages, TSS::ColorOp, &value);
         }},
        {"sampler past the table", Log::Device, Why::UnknownSamplerState,
         [&] { return device->SetSamplerState(MaxSamplers, SAMP::MinFilter, Filter::Linear); }},
        {"texture on a sampler that does not exist", Log::Device, Why::TextureStageOutOfRange,
         [&] { return device->SetTexture(MaxSamplers, managed.get()); }},
        {"transform state 4", Log::Device, Why::UnknownTransform,
         [&] { return device->SetTransform(4, Matrix::Identity()); }},
        {"light past the last", Log::Device, Why::LightOutOfRange,
         [&] { return device->LightEnable(MaxLights, true); }},
        {"light of type 0", Log::Device, Why::UnknownLightType, [&] { return device->SetLight(0, Light{}); }},
        {"stream past the last", Log::Device, Why::StreamOutOfRange,
         [&] { return device->SetStreamSource(MaxStreams, vb.get(), 0, 12); }},
        {"constants past the pixel bank", Log::Device, Why::RegistersOutOfRange,
         [&] { return device->SetPixelShaderConstantF(PixelFloatRegisters - 1, registers, 2); }},
        // targets and copies
        {"render target 1", Log::Device, Why::TargetIndexOutOfRange,
         [&] { return device->SetRenderTarget(1, back.get()); }},
        {"null render target", Log::Device, Why::NoRenderTarget, [&] { return device->SetRenderTarget(0, nullptr); }},
        {"level of a texture made without render-target usage", Log::Device, Why::NotARenderTarget,
         [&] { return device->SetRenderTarget(0, managedLevel.get()); }},
        {"back buffer as depth-stencil", Log::Device, Why::NotADepthStencil,
         [&] { return device->SetDepthStencilSurface(back.get()); }},
        {"depth clear with no depth buffer", Log::Device, Why::ClearWithoutDepthBuffer,
         [&] {
             // The depth buffer is removed only for this clear and then restored, so later cases
             // and draws still have one.
             device->SetDepthStencilSurface(nullptr);
             const Result r = device->Clear(0, nullptr, ClearFlags::ZBuffer, 0, 1.0f, 0);
             device->SetDepthStencilSurface(autoDepth.get());
             return r;
         }},
        {"stencil clear of a depth-only buffer", Log::Device, Why::ClearWithoutStencil,
         [&] {
             // Same pattern with the depth-only D16 surface, whose lack of stencil gets the
             // stencil clear refused.
             device->SetDepthStencilSurface(depthOnly.get());
             const Result r = device->Clear(0, nullptr, ClearFlags::Stencil, 0, 1.0f, 0);
             device->SetDepthStencilSurface(autoDepth.get());
             return r;
         }},
        {"copy from system memory", Log::Device, Why::SurfaceNotCopyable,
         [&] { return device->StretchRect(fullMemory.get(), nullptr, back.get(), nullptr, Filter::Point); }},
        {"copy rectangle outside the source", Log::Device, Why::CopyRectOutsideSurface,
         [&] {
             // Right edge 65 is one column past the 64-wide back buffer.
             const Rect past = {0, 0, int32_t(kWidth) + 1, 8};
             return device->StretchRect(back.get(), &past, managedLevel.get(), nullptr, Filter::Point);
         }},
        {"read-back into a texture level", Log::Device, Why::ReadBackNotSystemMemory,
         [&] { return device->GetRenderTargetData(back.get(), managedLevel.get()); }},
        {"read-back into a smaller surface", Log::Device, Why::ReadBackSizeMismatch,
         [&] { return device->GetRenderTargetData(back.get(), smallMemory.get()); }},
        {"read-back into a 16-bit surface", Log::Device, Why::ReadBackFormat,
         [&] { return device->GetRenderTargetData(back.get(), wrongFormatMemory.get()); }},
        // draws
        {"primitive type 99", Log::Device, Why::UnknownPrimitiveType, [&] { return device->DrawPrimitive(99, 0, 1); }},
        {"vertices with stride 0", Log::Device, Why::ZeroStride,
         [&] { return device->DrawPrimitiveUP(Prim::TriangleList, 1, triangle, 0); }},
        {"draw with no declaration", Log::Device, Why::NoVertexDeclaration,
         [&] {
             // With the declaration cleared, the draw has no vertex format to read stream 0 with.
             device->SetVertexDeclaration(nullptr);
             return device->DrawPrimitive(Prim::TriangleList, 0, 1);
         }},
        {"draw with stream 0 empty", Log::Device, Why::MissingStream,
         [&] {
             // A format is set, but stream 0 is left unbound.
             drawInputs(nullptr, nullptr);
             return device->DrawPrimitive(Prim::TriangleList, 0, 1);
         }},
        {"indexed draw with no index buffer", Log::Device, Why::NoIndices,
         [&] {
             drawInputs(vb.get(), nullptr);
             return device->DrawIndexedPrimitive(Prim::TriangleList, 0, 0, 3, 0, 1);
         }},
        {"indices past the index buffer", Log::Device, Why::IndicesPastBuffer,
         [&] {
             // Starting at index 1, one triangle needs indices 1 to 3, but the buffer holds only 0
             // to 2.
             drawInputs(vb.get(), ib.get());
             return device->DrawIndexedPrimitive(Prim::TriangleList, 0, 0, 3, 1, 1);
         }},
        {"draw with a shader that failed to build", Log::Device, Why::FailedShader,
         [&] {
             // The broken shader is unbound after the draw so that it cannot affect the cases that
             // follow.
             drawInputs(vb.get(), nullptr);
             device->SetVertexShader(broken.get());
             const Result r = device->DrawPrimitive(Prim::TriangleList, 0, 1);
             device->SetVertexShader(nullptr);
             return r;
         }},
        // adapters
        {"adapter 1", Log::System, Why::UnknownAdapter, [&] { return system->GetAdapterDisplayMode(1, &mode); }},
        {"mode past the list", Log::System, Why::ModeOutOfRange,
         [&] { return system->EnumAdapterModes(0, Fmt::X8R8G8B8, 1000, &mode); }},
        {"device without parameters", Log::System, Why::NoInput,
         [&] {
             // A null PresentParameters pointer is refused on the System's log, since no device
             // exists yet to record it.
             Device* none = nullptr;
             return system->CreateDevice(0, DeviceType::Hal, 0, nullptr, &none);
         }},
        // no device to record on
        {"cube fill of no texture", Log::NoDevice, Why::NoInput,
         [&] { return FillCubeTexture(nullptr, [](const Vector3&, const Vector3&) { return ColorValue{}; }); }},
    };

    // Each log is first set to a reason no case of it expects, so a case
    // passes only when its own call recorded the reason.
    struct Source {
        // How to read one log, a call that log refuses for a known reason, and that reason.
        std::function<InvalidCallReason()> last;
        std::function<Result()> prime;
        Why primed;
    };
    // Indexed by a case's Log value, so the rows must follow the order Device, System, NoDevice.
    const Source sources[] = {
        {[&] { return device->LastInvalidCall(); }, [&] { return device->EndScene(); }, Why::SceneNotBegun},
        {[&] { return system->LastInvalidCall(); }, [&] { return system->GetAdapterIdentifier(0, 0, nullptr); },
         Why::NoOutput},
        {[] { return InvalidCallsWithoutDevice().Last(); },
         [&] {
             // With a null device, texture creation can record only on the thread's log.
             Texture* none = nullptr;
             return CreateTextureFromImage(nullptr, image, &none);
         },
         Why::NoDevice},
    };
    // For each case: prime the log, confirm the primed reason is now last, then run the call and
    // expect its own reason to replace the primed one.
    for (const RefusedCall& c : cases) {
        SCOPED_TRACE(c.what);
        const Source& source = sources[size_t(c.log)];
        // If the expected reason were the primed one, a call that recorded nothing would still
        // pass.
        ASSERT_NE(c.expected, source.primed);
        ASSERT_EQ(source.prime(), Res::InvalidCall);
        ASSERT_EQ(source.last(), source.primed);
        // EXPECT, so that one failing case does not hide the rest.
        EXPECT_EQ(c.call(), Res::InvalidCall);
        EXPECT_EQ(source.last(), c.expected);
    }
    // Stream 0 still holds vb from the draw cases, and the lock taken before the loop is still
    // held; both are undone before the Refs go out of scope.
    lockedVb->Unlock();
    device->SetStreamSource(0, nullptr, 0, 0);
}

// Collects the error log's lines while it lives.
class ErrorLogCapture {
public:
    // Installs Collect for the whole SDL log and keeps the previous handler to put back on
    // destruction; while a capture lives, lines below error priority are dropped rather than
    // passed on.
    ErrorLogCapture()
    {
        SDL_LogGetOutputFunction(&m_previous, &m_previousData);
        SDL_LogSetOutputFunction(&Collect, this);
    }
    ~ErrorLogCapture() { SDL_LogSetOutputFunction(m_previous, m_previousData); }

    // How many error lines were exactly `line`.
    int Count(const std::string& line) const { return int(std::count(m_lines.begin(), m_lines.end(), line)); }

private:
    // The category is ignored; only error-priority messages are kept, each copied into a string.
    static void Collect(void* self, int, SDL_LogPriority priority, const char* message)
    {
        if (priority == SDL_LOG_PRIORITY_ERROR)
            static_cast<ErrorLogCapture*>(self)->m_lines.push_back(message);
    }
    SDL_LogOutputFunction m_previous = nullptr;
    void* m_previousData = nullptr;
    std::vector<std::string> m_lines;
};

// The same reason is logged once per device even when the refused values differ: RS::Count,
// RS::Count + 1 and RS::Count + 2 together give one render-state line.
TEST_F(DeviceTest, ARepeatedRefusalIsLoggedOncePerDevice)
{
    // Count matches whole lines, so these strings must equal the logged text exactly.
    const std::string unknownState = "graphics device: invalid call 404: no such render state";
    const std::string unknownStage = "graphics device: invalid call 407: no such sampler to bind a texture to";
    ErrorLogCapture log;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(device->SetRenderState(RS::Count + uint32_t(i), 0), Res::InvalidCall);
        EXPECT_EQ(device->SetTexture(MaxSamplers, nullptr), Res::InvalidCall);
    }
    EXPECT_EQ(log.Count(unknownState), 1);
    EXPECT_EQ(log.Count(unknownStage), 1);

    // Another device has a log of its own. Refusals send no GL work, so the
    // second context does not disturb the first.
    PresentParameters pp;
    // A second 16x16 device, which starts with no refusal recorded.
    pp.backBufferWidth = pp.backBufferHeight = 16;
    Device* second = nullptr;
    ASSERT_EQ(system->CreateDevice(0, DeviceType::Hal, 0, &pp, &second), Res::Ok);
    EXPECT_EQ(second->LastInvalidCall(), Why::None);
    EXPECT_EQ(second->SetRenderState(RS::Count, 0), Res::InvalidCall);
    EXPECT_EQ(second->SetRenderState(RS::Count, 0), Res::InvalidCall);
    second->Release();
    // The second device logged its first refusal once and its repeat not at all; the other line is
    // the first device's from above.
    EXPECT_EQ(log.Count(unknownState), 2);
    EXPECT_EQ(device->SetRenderState(RS::Count, 0), Res::InvalidCall);
    // The first device has already shown this reason, so no new line appears after the second
    // device is gone.
    EXPECT_EQ(log.Count(unknownState), 2);
}

} // namespace
} // namespace fendrel::gfx::test
