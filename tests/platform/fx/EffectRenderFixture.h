// The fixture of the effect drawing tests: a 64 x 64 headless device, a
// full-target quad (position and one texture coordinate), read-back of the
// back buffer and a per-channel comparison with a tolerance.
#pragma once

#include "platform/fx/Effect.h"
#include "platform/gfx/Device.h"
#include "tests/support/GoldenImage.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

namespace fendrel::test::fx {

using namespace fendrel::fx;
using namespace fendrel::gfx;

// Width and height of the back buffer and of every read-back in these tests.
constexpr uint32_t kSize = 64;

// 20 bytes per vertex: position at offset 0 and uv at offset 12, matching the vertex declaration
// built in SetUp.
struct QuadVertex {
    float x, y, z;
    float u, v;
};

class EffectRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A headless backend, so the tests draw and read pixels without a window.
        system = System::Create(Backend::Headless, kSize, kSize);
        ASSERT_TRUE(system);
        PresentParameters pp;
        pp.backBufferWidth = kSize;
        pp.backBufferHeight = kSize;
        pp.backBufferFormat = Fmt::A8R8G8B8;
        ASSERT_EQ(system->CreateDevice(0, DeviceType::Hal, CreateFlags::HardwareVertexProcessing, &pp, &device),
                  Res::Ok);
        // Stream 0 holds a float3 position at offset 0 and a float2 texture coordinate at offset
        // 12, the layout of QuadVertex.
        const VertexElement elements[] = {{0, 0, DeclType::Float3, DeclMethod::Default, fendrel::gfx::DeclUsage::Position, 0},
                                          {0, 12, DeclType::Float2, DeclMethod::Default, fendrel::gfx::DeclUsage::TexCoord, 0},
                                          DeclEnd};
        ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), Res::Ok);
    }
    void TearDown() override
    {
        // The declaration is released before the device that created it; system, a unique_ptr, is
        // destroyed after TearDown.
        if (decl)
            decl->Release();
        if (device)
            device->Release();
    }

    std::unique_ptr<Effect> load(const std::string& source)
    {
        std::string log;
        // A failed create returns null and records a non-fatal failure with the log; callers check
        // the result before using it.
        auto fx = Effect::Create(device, source.data(), source.size(), {}, nullptr, 0x9000, log, "render.fx");
        EXPECT_TRUE(fx) << log;
        return fx;
    }

    // Full-target quad, uv (0,0) at the top left; every pass of the current technique.
    void draw(Effect& fx)
    {
        // Strip order top left, top right, bottom left, bottom right gives two triangles covering
        // the whole target at depth 0.5, with uv (0,0) at the top left and (1,1) at the bottom
        // right.
        const QuadVertex quad[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
        // Cleared to opaque black, so pixels a pass does not cover read back as 0xFF000000.
        device->Clear(0, nullptr, ClearFlags::Target | ClearFlags::ZBuffer, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        device->SetVertexDeclaration(decl);
        uint32_t passes = 0;
        // The flags leave the pass's render, shader and sampler states on the device after End.
        ASSERT_EQ(fx.Begin(&passes, DoNotSaveState | DoNotSaveShaderState | DoNotSaveSamplerState), Res::Ok);
        for (uint32_t p = 0; p < passes; ++p) {
            ASSERT_EQ(fx.BeginPass(p), Res::Ok);
            // Called after BeginPass and before each draw, so the draw sees every parameter set
            // since the effect was loaded.
            ASSERT_EQ(fx.CommitChanges(), Res::Ok);
            ASSERT_EQ(device->DrawPrimitiveUP(Prim::TriangleStrip, 2, quad, sizeof(QuadVertex)), Res::Ok);
            fx.EndPass();
        }
        fx.End();
        device->EndScene();
    }

    // The back buffer as 0xAARRGGBB words, rows from the top.
    std::vector<uint32_t> readBack()
    {
        // The render target is copied into a system-memory surface and that surface is locked for
        // reading.
        Surface* rt = nullptr;
        device->GetBackBuffer(0, 0, BackBufferType::Mono, &rt);
        Surface* mem = nullptr;
        device->CreateOffscreenPlainSurface(kSize, kSize, Fmt::A8R8G8B8, Pool::SystemMem, &mem);
        device->GetRenderTargetData(rt, mem);
        LockedRect lr{};
        mem->LockRect(&lr, nullptr, Lock::ReadOnly);
        std::vector<uint32_t> words(size_t(kSize) * kSize);
        for (uint32_t y = 0; y < kSize; ++y)
            std::memcpy(&words[size_t(y) * kSize], static_cast<uint8_t*>(lr.bits) + y * lr.pitch, kSize * 4);
        mem->UnlockRect();
        mem->Release();
        rt->Release();
        return words;
    }

    // Reads the whole back buffer on every call.
    uint32_t pixel(uint32_t x, uint32_t y) { return readBack()[size_t(y) * kSize + x]; }

    // The whole back buffer, opaque as -shot writes it.
    fendrel::test::RgbaImage picture()
    {
        const std::vector<uint32_t> words = readBack();
        return fendrel::test::RgbaFromArgb(words.data(), kSize, kSize, kSize, false);
    }

    // argb[0] and argb[1] form the top row, argb[2] and argb[3] the bottom row; each row is 8
    // bytes written at the locked pitch.
    Texture* texture2x2(const uint32_t argb[4])
    {
        Texture* t = nullptr;
        EXPECT_EQ(device->CreateTexture(2, 2, 1, 0, Fmt::A8R8G8B8, Pool::Managed, &t), Res::Ok);
        LockedRect lr{};
        t->LockRect(0, &lr, nullptr, 0);
        for (uint32_t y = 0; y < 2; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.bits) + y * lr.pitch, argb + y * 2, 8);
        t->UnlockRect(0);
        return t;
    }

    std::unique_ptr<System> system;
    Device* device = nullptr;
    VertexDeclaration* decl = nullptr;
};

// "texCUBE on an untyped sampler" -> "texcube-on-an-untyped-sampler"
inline std::string fileName(const char* caseName)
{
    std::string name;
    for (const char* c = caseName; *c; ++c) {
        const auto u = static_cast<unsigned char>(*c);
        // Each character that is not a letter or digit becomes '-', and letters are lowercased.
        name += std::isalnum(u) ? char(std::tolower(u)) : '-';
    }
    return name;
}

// Compares the four 8-bit channels at shifts 0, 8, 16 and 24; for example 0xFF804000 and
// 0xFF7E4203 pass with tolerance 3 (differences 2 and 3) but fail with tolerance 1.
inline ::testing::AssertionResult near(uint32_t got, uint32_t expected, int tolerance = 3)
{
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int((got >> s) & 0xFF) - int((expected >> s) & 0xFF)) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "got %08X, expected %08X", got, expected);
            return ::testing::AssertionFailure() << text;
        }
    return ::testing::AssertionSuccess();
}

} // namespace fendrel::test::fx
