// Shared helpers of the device tests: a headless device and pixel read-back.
#pragma once

#include "platform/gfx/Device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace fendrel::gfx::test {

// Row-major read-back where pixel (x, y) sits at index y * width + x, so in a 64-wide frame (5, 7)
// is entry 453; At does no bounds check.
struct Frame {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
    uint32_t At(uint32_t x, uint32_t y) const { return argb[size_t(y) * width + x]; }
};

// Extracts one 8-bit channel of a packed ARGB value: shift 0 is blue, 8 green, 16 red and 24
// alpha, so for 0x80C02010 shift 16 gives 0xC0.
inline int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

// True when every channel of a is within tolerance of b.
inline bool Near(uint32_t a, uint32_t b, int tolerance = 3)
{
    // Compares all four channels; a difference equal to the tolerance still passes.
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance)
            return false;
    return true;
}

inline ::testing::AssertionResult PixelNear(const Frame& f, uint32_t x, uint32_t y, uint32_t expected,
                                            int tolerance = 3, bool ignoreAlpha = false)
{
    uint32_t got = f.At(x, y);
    // With ignoreAlpha both values lose their top byte before the comparison, while the failure
    // message still prints them whole.
    uint32_t mask = ignoreAlpha ? 0x00FFFFFFu : 0xFFFFFFFFu;
    if (Near(got & mask, expected & mask, tolerance))
        return ::testing::AssertionSuccess();
    char text[96];
    std::snprintf(text, sizeof(text), "pixel (%u,%u) = %08X, expected %08X", x, y, got, expected);
    return ::testing::AssertionFailure() << text;
}

class DeviceTest : public ::testing::Test {
protected:
    static constexpr uint32_t kWidth = 64, kHeight = 64;

    // Every test gets a fresh headless 64x64 device with an A8R8G8B8 back buffer and a D24S8
    // depth-stencil; lighting, culling and the depth test start off, so each test turns on only
    // what it exercises.
    void SetUp() override
    {
        system = System::Create(Backend::Headless, kWidth, kHeight);
        ASSERT_TRUE(system);
        PresentParameters pp;
        pp.backBufferWidth = kWidth;
        pp.backBufferHeight = kHeight;
        pp.backBufferFormat = Fmt::A8R8G8B8;
        pp.autoDepthStencilFormat = Fmt::D24S8;
        ASSERT_EQ(system->CreateDevice(0, DeviceType::Hal, CreateFlags::HardwareVertexProcessing, &pp, &device),
                  Res::Ok);
        ASSERT_NE(device, nullptr);
        device->SetRenderState(RS::Lighting, 0);
        device->SetRenderState(RS::CullMode, Cull::None);
        device->SetRenderState(RS::ZEnable, 0);
    }

    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the device is released
        // while its System still exists.
        if (device)
            device->Release();
    }

    // Reads a render target (the back buffer when null) back through
    // GetRenderTargetData.
    Frame Read(Surface* target = nullptr)
    {
        Frame f;
        Surface* rt = target;
        if (!rt)
            device->GetBackBuffer(0, 0, BackBufferType::Mono, &rt);
        SurfaceDesc desc{};
        rt->GetDesc(&desc);
        Surface* mem = nullptr;
        // EXPECT rather than ASSERT, since fatal gtest assertions can only be used in functions
        // returning void.
        EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.width, desc.height, Fmt::A8R8G8B8, Pool::SystemMem, &mem),
                  Res::Ok);
        EXPECT_EQ(device->GetRenderTargetData(rt, mem), Res::Ok);
        LockedRect lr{};
        EXPECT_EQ(mem->LockRect(&lr, nullptr, Lock::ReadOnly), Res::Ok);
        f.width = desc.width;
        f.height = desc.height;
        f.argb.resize(size_t(desc.width) * desc.height);
        // Rows are copied one at a time because the locked pitch may be larger than width * 4
        // bytes.
        for (uint32_t y = 0; y < desc.height; ++y)
            std::memcpy(&f.argb[size_t(y) * desc.width], static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch,
                        desc.width * 4);
        mem->UnlockRect();
        mem->Release();
        if (!target)
            rt->Release();
        return f;
    }

    // Builds a single-level managed texture from w * h row-major pixels, copying w * 4 bytes per
    // row into the locked level; the caller owns the returned texture and must release it.
    Texture* MakeTexture(uint32_t w, uint32_t h, const std::vector<uint32_t>& argb, uint32_t format = Fmt::A8R8G8B8)
    {
        Texture* t = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, 1, 0, format, Pool::Managed, &t), Res::Ok);
        LockedRect lr{};
        EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), Res::Ok);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch, &argb[size_t(y) * w], w * 4);
        t->UnlockRect(0);
        return t;
    }

    std::unique_ptr<System> system;
    Device* device = nullptr;
};

// Pre-transformed vertex: screen position, rhw, colour, texture coordinate.
struct TlVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kTlFvf = FVF::XYZRHW | FVF::Diffuse | FVF::Tex1;

// A screen rectangle as a two-triangle strip.
inline void DrawRect(Device* d, float x0, float y0, float x1, float y1, uint32_t color, float z = 0.5f,
                     float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1)
{
    // Corners are in strip order top-left, top-right, bottom-left, bottom-right, so the strip's
    // two triangles together cover the whole rectangle.
    TlVertex v[4] = {{x0, y0, z, 1, color, u0, v0},
                     {x1, y0, z, 1, color, u1, v0},
                     {x0, y1, z, 1, color, u0, v1},
                     {x1, y1, z, 1, color, u1, v1}};
    d->SetFVF(kTlFvf);
    // A failed ASSERT here returns only from DrawRect; the calling test carries on.
    ASSERT_EQ(d->DrawPrimitiveUP(Prim::TriangleStrip, 2, v, sizeof(TlVertex)), Res::Ok);
}

} // namespace fendrel::gfx::test
