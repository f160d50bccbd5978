// Output-merger behaviour read back from the back buffer: clears and
// viewports, blending, alpha test, depth, stencil, culling.
#include "tests/platform/gfx/GfxTestUtil.h"

namespace fendrel::gfx::test {
namespace {

// Clears red, then narrows the viewport to rows 8 to 55 and clears blue, so only the letterbox
// band changes while rows 7 and 56 keep the red.
TEST_F(DeviceTest, ClearFillsOnlyTheViewportAndTheLetterBoxStaysClearable)
{
    ASSERT_EQ(device->Clear(0, nullptr, ClearFlags::Target | ClearFlags::ZBuffer, 0xFFFF0000u, 1.0f, 0), Res::Ok);
    Viewport letterBox{0, 8, kWidth, 48, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(letterBox), Res::Ok);
    ASSERT_EQ(device->Clear(0, nullptr, ClearFlags::Target, 0xFF0000FFu, 1.0f, 0), Res::Ok);
    Frame f = Read();
    EXPECT_TRUE(PixelNear(f, 5, 7, 0xFFFF0000u, 0));
    EXPECT_TRUE(PixelNear(f, 5, 8, 0xFF0000FFu, 0));
    EXPECT_TRUE(PixelNear(f, 60, 55, 0xFF0000FFu, 0));
    EXPECT_TRUE(PixelNear(f, 60, 56, 0xFFFF0000u, 0));

    // Rectangles are clipped to the viewport.
    Rect r{-10, 0, 10, 20};
    // The rectangle is cut to x 0..9 and, by the viewport, to y 8..19: (3, 4) lies above the
    // viewport and stays red, (3, 12) turns green, and (12, 12) lies right of the rectangle and
    // stays blue.
    ASSERT_EQ(device->Clear(1, &r, ClearFlags::Target, 0xFF00FF00u, 1.0f, 0), Res::Ok);
    f = Read();
    EXPECT_TRUE(PixelNear(f, 3, 4, 0xFFFF0000u, 0));
    EXPECT_TRUE(PixelNear(f, 3, 12, 0xFF00FF00u, 0));
    EXPECT_TRUE(PixelNear(f, 12, 12, 0xFF0000FFu, 0));

    // A viewport outside the target is refused, also where x + width or
    // y + height wraps around to a small number.
    for (const Viewport& outside : {Viewport{0, 0, kWidth + 1, kHeight, 0, 1}, Viewport{0xFFFFFFFFu, 0, 2, 8, 0, 1},
                                    Viewport{0, 0xFFFFFFF0u, 8, 0x20, 0, 1}})
        EXPECT_EQ(device->SetViewport(outside), Res::InvalidCall) << outside.x << "," << outside.y;
    // The refused viewports leave the letterbox in place; for example, y 0xFFFFFFF0 plus height
    // 0x20 wraps to 0x10 in 32 bits, which is below 64.
    Viewport kept{};
    ASSERT_EQ(device->GetViewport(&kept), Res::Ok);
    EXPECT_EQ(kept.y, letterBox.y);
    EXPECT_EQ(kept.height, letterBox.height);
}

// Each row blends src over dest with the given factors and operation. For SrcAlpha/InvSrcAlpha,
// alpha 0x80 is about 0.502, so red is 0xC0 * 0.502 + 0x40 * 0.498, about 0x80, and alpha is 0x80
// * 0.502 + 0xFF * 0.498, about 0xBF. Results saturate: One/One Add gives red 0xC0 + 0x40, clamped
// to 0xFF, and Subtract gives blue 0x10 - 0x80, clamped to 0. Min and Max take the extreme of each
// channel and ignore the factors, as Zero/Zero with Max shows.
TEST_F(DeviceTest, BlendModesAndOperationsMatchTheBlendEquation)
{
    const uint32_t dest = 0xFF404080u, src = 0x80C02010u;
    // BothSrcAlpha makes the source factor SrcAlpha and the destination factor InvSrcAlpha
    // whatever DestBlend says, which is why it matches the second row despite Zero.
    struct Case {
        uint32_t srcBlend, destBlend, op, expected;
    } cases[] = {
        {Blend::One, Blend::Zero, BlendOp::Add, 0x80C02010u},
        {Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add, 0xBF803048u},
        {Blend::BothSrcAlpha, Blend::Zero, BlendOp::Add, 0xBF803048u},
        {Blend::One, Blend::One, BlendOp::Add, 0xFFFF6090u},
        {Blend::Zero, Blend::SrcColor, BlendOp::Add, 0x80300808u},
        {Blend::DestColor, Blend::Zero, BlendOp::Add, 0x80300808u},
        {Blend::One, Blend::One, BlendOp::Subtract, 0x00800000u},
        {Blend::One, Blend::One, BlendOp::RevSubtract, 0x7F002070u},
        {Blend::One, Blend::One, BlendOp::Min, 0x80402010u},
        {Blend::Zero, Blend::Zero, BlendOp::Max, 0xFFC04080u},
    };
    // Stage 0 passes the diffuse colour and alpha through unchanged, so the blended source is
    // exactly src.
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Diffuse);
    device->SetTextureStageState(0, TSS::AlphaOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::AlphaArg1, TA::Diffuse);
    device->SetRenderState(RS::AlphaBlendEnable, 1);
    for (const Case& c : cases) {
        // The target is cleared to dest before every case so that the cases do not build on each
        // other.
        device->Clear(0, nullptr, ClearFlags::Target, dest, 1.0f, 0);
        device->SetRenderState(RS::SrcBlend, c.srcBlend);
        device->SetRenderState(RS::DestBlend, c.destBlend);
        device->SetRenderState(RS::BlendOp, c.op);
        DrawRect(device, 0, 0, 64, 64, src);
        Frame f = Read();
        // Tolerance 2 absorbs rounding in the factor products.
        EXPECT_TRUE(PixelNear(f, 20, 20, c.expected, 2)) << "src " << c.srcBlend << " dest " << c.destBlend << " op " << c.op;
    }
}

// With reference 1 and GreaterEqual, alpha 0 fails and alpha 1 passes; nothing is blended, so the
// surviving pixel keeps alpha 0x01 and the left half keeps the clear colour.
TEST_F(DeviceTest, AlphaTestGreaterEqualOneDropsOnlyZeroAlpha)
{
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Diffuse);
    device->SetTextureStageState(0, TSS::AlphaOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::AlphaArg1, TA::Diffuse);
    device->SetRenderState(RS::AlphaTestEnable, 1);
    device->SetRenderState(RS::AlphaRef, 1);
    device->SetRenderState(RS::AlphaFunc, Cmp::GreaterEqual);
    device->Clear(0, nullptr, ClearFlags::Target, 0xFF000000u, 1.0f, 0);
    DrawRect(device, 0, 0, 32, 64, 0x00FFFFFFu);
    DrawRect(device, 32, 0, 64, 64, 0x01FFFFFFu);
    Frame f = Read();
    EXPECT_TRUE(PixelNear(f, 10, 10, 0xFF000000u, 0));
    EXPECT_TRUE(PixelNear(f, 40, 10, 0x01FFFFFFu, 0));
}

// Depth starts at 1.0 with Less: red at 0.5 fills everything, green at 0.7 fails on the left, and
// blue at 0.3 wins the right. White at 0.1 passes everywhere but writes no depth, leaving 0.5 on
// the left and 0.3 on the right, so magenta at 0.4 passes only on the left and white stays on the
// right.
TEST_F(DeviceTest, DepthTestKeepsTheNearerSurface)
{
    device->SetRenderState(RS::ZEnable, 1);
    device->SetRenderState(RS::ZFunc, Cmp::Less);
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Diffuse);
    device->Clear(0, nullptr, ClearFlags::Target | ClearFlags::ZBuffer, 0xFF000000u, 1.0f, 0);
    DrawRect(device, 0, 0, 64, 64, 0xFFFF0000u, 0.5f);
    DrawRect(device, 0, 0, 32, 64, 0xFF00FF00u, 0.7f); // behind: hidden
    DrawRect(device, 32, 0, 64, 64, 0xFF0000FFu, 0.3f); // in front
    device->SetRenderState(RS::ZWriteEnable, 0);
    DrawRect(device, 0, 0, 64, 32, 0xFFFFFFFFu, 0.1f); // drawn, depth unchanged
    device->SetRenderState(RS::ZWriteEnable, 1);
    DrawRect(device, 0, 0, 64, 32, 0xFFFF00FFu, 0.4f); // passes against 0.5 only
    Frame f = Read();
    EXPECT_TRUE(PixelNear(f, 10, 40, 0xFFFF0000u, 0));
    EXPECT_TRUE(PixelNear(f, 40, 40, 0xFF0000FFu, 0));
    EXPECT_TRUE(PixelNear(f, 10, 10, 0xFFFF00FFu, 0));
    EXPECT_TRUE(PixelNear(f, 40, 10, 0xFFFFFFFFu, 0));
}

// Stencil is cleared to 0 everywhere, then to 1 inside {16, 16, 48, 48}, whose right and bottom
// edges are exclusive, so 47 is inside and 48 outside. NotEqual against 0 passes only where the
// stencil is 1, and Keep leaves the stencil unchanged.
TEST_F(DeviceTest, StencilNotEqualZeroDrawsOnlyWhereTheStencilWasSet)
{
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Diffuse);
    device->Clear(0, nullptr, ClearFlags::Target | ClearFlags::ZBuffer | ClearFlags::Stencil, 0xFF000000u, 1.0f, 0);
    Rect marked{16, 16, 48, 48};
    // Only the stencil flag is given, so colour and depth inside the rectangle stay as they were
    // cleared.
    device->Clear(1, &marked, ClearFlags::Stencil, 0, 1.0f, 1);
    device->SetRenderState(RS::StencilEnable, 1);
    device->SetRenderState(RS::StencilFunc, Cmp::NotEqual);
    device->SetRenderState(RS::StencilRef, 0);
    device->SetRenderState(RS::StencilFail, StencilOp::Keep);
    device->SetRenderState(RS::StencilZFail, StencilOp::Keep);
    device->SetRenderState(RS::StencilPass, StencilOp::Keep);
    DrawRect(device, 0, 0, 64, 64, 0xFF00FF00u);
    Frame f = Read();
    EXPECT_TRUE(PixelNear(f, 8, 8, 0xFF000000u, 0));
    EXPECT_TRUE(PixelNear(f, 20, 20, 0xFF00FF00u, 0));
    EXPECT_TRUE(PixelNear(f, 47, 47, 0xFF00FF00u, 0));
    EXPECT_TRUE(PixelNear(f, 48, 48, 0xFF000000u, 0));
}

// CCW culls counter-clockwise triangles and CW culls clockwise ones, with winding taken on screen;
// (16, 16) lies inside the triangle, as its x + y of 32 is below the hypotenuse's 64.
TEST_F(DeviceTest, CullModesFollowScreenWinding)
{
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Diffuse);
    // On screen (y down) this order turns clockwise; reversed it turns counter-clockwise.
    const TlVertex clockwise[3] = {{8, 8, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                                   {56, 8, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                                   {8, 56, 0.5f, 1, 0xFFFFFFFFu, 0, 0}};
    // Swapping the last two vertices reverses the winding without moving the triangle.
    const TlVertex counterClockwise[3] = {clockwise[0], clockwise[2], clockwise[1]};
    struct Case {
        uint32_t cull;
        const TlVertex* vertices;
        bool drawn;
    } cases[] = {
        {Cull::CCW, clockwise, true},  {Cull::CCW, counterClockwise, false},
        {Cull::CW, clockwise, false},  {Cull::CW, counterClockwise, true},
        {Cull::None, clockwise, true}, {Cull::None, counterClockwise, true},
    };
    device->SetFVF(kTlFvf);
    for (const Case& c : cases) {
        device->Clear(0, nullptr, ClearFlags::Target, 0xFF000000u, 1.0f, 0);
        device->SetRenderState(RS::CullMode, c.cull);
        ASSERT_EQ(device->DrawPrimitiveUP(Prim::TriangleList, 1, c.vertices, sizeof(TlVertex)), Res::Ok);
        Frame f = Read();
        // Exact white means the triangle was drawn; otherwise the clear leaves the pixel black.
        EXPECT_EQ(f.At(16, 16) == 0xFFFFFFFFu, c.drawn) << "cull " << c.cull << (c.vertices == clockwise ? " cw" : " ccw");
    }
}

} // namespace
} // namespace fendrel::gfx::test

namespace fendrel::gfx::test {
namespace {

// Uses its own 32x32 System rather than the fixture so it can create a 4-sample device, draw into
// it, and then read back and copy from its back buffer.
TEST(MultisampledDeviceTest, DrawsResolveIntoReadBackAndCopies)
{
    auto system = System::Create(Backend::Headless, 32, 32);
    uint32_t quality = 0;
    ASSERT_EQ(system->CheckDeviceMultiSampleType(0, DeviceType::Hal, Fmt::X8R8G8B8, true, 4, &quality), Res::Ok);
    // Four samples are supported with one quality level, so only level 0 exists; three samples are
    // not supported.
    EXPECT_EQ(quality, 1u);
    EXPECT_NE(system->CheckDeviceMultiSampleType(0, DeviceType::Hal, Fmt::X8R8G8B8, true, 3, nullptr), Res::Ok);
    PresentParameters pp;
    pp.backBufferWidth = pp.backBufferHeight = 32;
    pp.backBufferFormat = Fmt::X8R8G8B8;
    pp.multiSampleType = 4;
    Device* device = nullptr;
    ASSERT_EQ(system->CreateDevice(0, DeviceType::Hal, 0, &pp, &device), Res::Ok);
    device->SetRenderState(RS::Lighting, 0);
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Diffuse);
    device->Clear(0, nullptr, ClearFlags::Target | ClearFlags::ZBuffer | ClearFlags::Stencil, 0xFF000000u, 1.0f, 0);
    // Fills columns 0 to 15 of every row with white; row 10 is then checked on each side of that
    // edge.
    DrawRect(device, 0, 0, 16, 32, 0xFFFFFFFFu);
    Surface* back = nullptr;
    device->GetBackBuffer(0, 0, BackBufferType::Mono, &back);
    Surface* mem = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(32, 32, Fmt::X8R8G8B8, Pool::SystemMem, &mem), Res::Ok);
    // Read-back goes from the 4-sample back buffer into the single-sample system-memory surface.
    ASSERT_EQ(device->GetRenderTargetData(back, mem), Res::Ok);
    LockedRect lr{};
    ASSERT_EQ(mem->LockRect(&lr, nullptr, Lock::ReadOnly), Res::Ok);
    // Row 10 is found through the pitch, not the width.
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(lr.bits) + 10 * lr.pitch);
    EXPECT_EQ(row[4], 0xFFFFFFFFu);
    EXPECT_EQ(row[28], 0xFF000000u);
    mem->UnlockRect();
    // Copying out of the multisampled back buffer into a smaller texture.
    Texture* small = nullptr;
    // The 32x32 multisampled back buffer is copied into an 8x8 render texture with linear
    // filtering.
    ASSERT_EQ(device->CreateTexture(8, 8, 1, Usage::RenderTarget, Fmt::A8R8G8B8, Pool::Default, &small), Res::Ok);
    Surface* level = nullptr;
    small->GetSurfaceLevel(0, &level);
    EXPECT_EQ(device->StretchRect(back, nullptr, level, nullptr, Filter::Linear), Res::Ok);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr), Res::Ok);
    // Every reference taken above is released, the device last, before the System goes out of
    // scope.
    level->Release();
    small->Release();
    mem->Release();
    back->Release();
    device->Release();
}

} // namespace
} // namespace fendrel::gfx::test

namespace fendrel::gfx::test {
namespace {

// Depth testing uses whichever depth surface is bound at the time: none for the render texture,
// then the back buffer's own after switching back.
TEST_F(DeviceTest, DepthTestFollowsTheCurrentTargetsDepthBuffer)
{
    device->SetRenderState(RS::ZEnable, 1);
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Diffuse);
    // Both Gets add a reference, released at the end.
    Surface *back = nullptr, *depth = nullptr;
    device->GetBackBuffer(0, 0, BackBufferType::Mono, &back);
    device->GetDepthStencilSurface(&depth);
    Texture* target = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, Usage::RenderTarget, Fmt::A8R8G8B8, Pool::Default, &target), Res::Ok);
    Surface* level = nullptr;
    target->GetSurfaceLevel(0, &level);
    // A target without depth: both rectangles land whatever their z.
    device->SetRenderTarget(0, level);
    // With no depth surface bound, nothing is tested, so the later green covers the earlier red
    // even though it is farther away.
    device->SetDepthStencilSurface(nullptr);
    device->Clear(0, nullptr, ClearFlags::Target, 0xFF000000u, 1.0f, 0);
    DrawRect(device, 0, 0, 16, 16, 0xFFFF0000u, 0.2f);
    DrawRect(device, 0, 0, 16, 16, 0xFF00FF00u, 0.8f);
    // Passing level makes Read fetch that target and leave its reference with the test.
    EXPECT_TRUE(PixelNear(Read(level), 8, 8, 0xFF00FF00u, 0));
    // Back to the back buffer and its depth, cleared before the first draw.
    device->SetRenderTarget(0, back);
    device->SetDepthStencilSurface(depth);
    // Clearing depth to 1.0 first lets red at 0.2 land and makes green at 0.8, behind it, fail.
    device->Clear(0, nullptr, ClearFlags::Target | ClearFlags::ZBuffer, 0xFF000000u, 1.0f, 0);
    DrawRect(device, 0, 0, 64, 64, 0xFFFF0000u, 0.2f);
    DrawRect(device, 0, 0, 64, 64, 0xFF00FF00u, 0.8f);
    EXPECT_TRUE(PixelNear(Read(), 30, 30, 0xFFFF0000u, 0));
    level->Release();
    target->Release();
    depth->Release();
    back->Release();
}

} // namespace
} // namespace fendrel::gfx::test
