// Texture stages, sampling rules, render targets and copies.
#include "platform/image/Image.h"
#include "tests/platform/gfx/GfxTestUtil.h"

namespace fendrel::gfx::test {
namespace {

TEST_F(DeviceTest, TextureStageOperationsAndArguments)
{
    // The expected colours follow from these values: modulating texel 0x80FF8040 by diffuse
    // 0xFF808080 roughly halves each colour channel, FF*80/FF = 80, 80*80/FF = 40, 40*80/FF = 20,
    // which gives 0x80804020 once alpha comes from the texture.
    const uint32_t texel = 0x80FF8040u, diffuse = 0xFF808080u, factor = 0x40204060u;
    Texture* tex = MakeTexture(1, 1, {texel});
    device->SetRenderState(RS::TextureFactor, factor);
    struct Case {
        const char* name;
        uint32_t stage; // stage that carries the texture and the operation under test
        uint32_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, expected;
    } cases[] = {
        {"modulate texture diffuse", 0, TOP::Modulate, TA::Texture, TA::Diffuse, TOP::SelectArg1, TA::Texture, TA::Diffuse, 0x80804020u},
        {"select texture", 0, TOP::SelectArg1, TA::Texture, TA::Diffuse, TOP::SelectArg1, TA::Texture, TA::Diffuse, 0x80FF8040u},
        {"select arg2 current", 0, TOP::SelectArg2, TA::Texture, TA::Current, TOP::SelectArg2, TA::Texture, TA::Diffuse, 0xFF808080u},
        {"modulate diffuse factor", 0, TOP::Modulate, TA::Diffuse, TA::TFactor, TOP::SelectArg1, TA::TFactor, TA::Diffuse, 0x40102030u},
        {"shadow quad", 0, TOP::SelectArg1, TA::Diffuse, TA::Texture, TOP::SelectArg1, TA::TFactor, TA::Diffuse, 0x40808080u},
        {"disabled stage 0 gives diffuse", 0, TOP::Disable, TA::Texture, TA::Diffuse, TOP::Disable, TA::Texture, TA::Diffuse, 0xFF808080u},
        {"stage 1 modulate current texture", 1, TOP::Modulate, TA::Current, TA::Texture, TOP::Modulate, TA::Current, TA::Texture, 0x80804020u},
    };
    // Each case starts from both stages disabled with no texture bound, so nothing set by the
    // previous case carries into this one.
    for (const Case& c : cases) {
        for (uint32_t s = 0; s < 2; ++s) {
            device->SetTexture(s, nullptr);
            device->SetTextureStageState(s, TSS::ColorOp, TOP::Disable);
            device->SetTextureStageState(s, TSS::AlphaOp, TOP::Disable);
        }
        // When the stage under test is stage 1, stage 0 passes the diffuse colour through, so
        // Current in stage 1 is the diffuse and the result matches the stage-0 modulate case.
        if (c.stage == 1) {
            device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
            device->SetTextureStageState(0, TSS::ColorArg1, TA::Diffuse);
            device->SetTextureStageState(0, TSS::AlphaOp, TOP::SelectArg1);
            device->SetTextureStageState(0, TSS::AlphaArg1, TA::Diffuse);
        }
        device->SetTexture(c.stage, tex);
        device->SetTextureStageState(c.stage, TSS::ColorOp, c.colorOp);
        device->SetTextureStageState(c.stage, TSS::ColorArg1, c.colorArg1);
        device->SetTextureStageState(c.stage, TSS::ColorArg2, c.colorArg2);
        device->SetTextureStageState(c.stage, TSS::AlphaOp, c.alphaOp);
        device->SetTextureStageState(c.stage, TSS::AlphaArg1, c.alphaArg1);
        device->SetTextureStageState(c.stage, TSS::AlphaArg2, c.alphaArg2);
        // Points the tested stage, stage 1 included, at coordinate set 0.
        device->SetTextureStageState(c.stage, TSS::TexCoordIndex, 0);
        device->Clear(0, nullptr, ClearFlags::Target, 0xFF000000u, 1.0f, 0);
        DrawRect(device, 0, 0, 64, 64, diffuse);
        Frame f = Read();
        // The tolerance of 2 absorbs rounding in the modulate products.
        EXPECT_TRUE(PixelNear(f, 30, 30, c.expected, 2)) << c.name;
    }
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    tex->Release();
}

// Each of the 64 texels gets its own red and green, 16 to 240 in steps of 32, plus a blue from x ^
// y, so a texel drawn one pixel off would show up as a wrong colour.
TEST_F(DeviceTest, PretransformedQuadMapsAnEightByEightTextureTexelExactly)
{
    std::vector<uint32_t> texels(64);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            texels[y * 8 + x] = MakeArgb(255, x * 32 + 16, y * 32 + 16, (x ^ y) * 16);
    Texture* tex = MakeTexture(8, 8, texels);
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Texture);
    for (uint32_t filter : {Filter::Point, Filter::Linear}) {
        device->SetSamplerState(0, SAMP::MinFilter, filter);
        device->SetSamplerState(0, SAMP::MagFilter, filter);
        device->Clear(0, nullptr, ClearFlags::Target, 0xFF000000u, 1.0f, 0);
        // Direct3D 9 rule: texel centres land on pixel centres when the quad
        // edges sit half a pixel up and left.
        DrawRect(device, 8 - 0.5f, 16 - 0.5f, 16 - 0.5f, 24 - 0.5f, 0xFFFFFFFFu);
        Frame f = Read();
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                ASSERT_TRUE(PixelNear(f, 8 + x, 16 + y, texels[y * 8 + x], 1)) << "filter " << filter;
        // These three pixels lie just left of, right of and above the quad, and must keep the
        // clear colour exactly.
        EXPECT_TRUE(PixelNear(f, 7, 16, 0xFF000000u, 0));
        EXPECT_TRUE(PixelNear(f, 16, 16, 0xFF000000u, 0));
        EXPECT_TRUE(PixelNear(f, 8, 15, 0xFF000000u, 0));
    }
    device->SetTexture(0, nullptr);
    tex->Release();
}

TEST_F(DeviceTest, RenderTextureIsSampledWithRowZeroAtTheTop)
{
    Texture* target = nullptr;
    // A 16x16 A8R8G8B8 texture with a single level that can be bound as a render target.
    ASSERT_EQ(device->CreateTexture(16, 16, 1, Usage::RenderTarget, Fmt::A8R8G8B8, Pool::Default, &target), Res::Ok);
    Surface* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), Res::Ok);
    Surface* back = nullptr;
    // The back buffer and its depth surface are fetched so they can be bound again after drawing
    // into the texture. Both references are released at the end.
    device->GetBackBuffer(0, 0, BackBufferType::Mono, &back);
    Surface* backDepth = nullptr;
    device->GetDepthStencilSurface(&backDepth);

    ASSERT_EQ(device->SetRenderTarget(0, level), Res::Ok);
    // The texture is drawn with no depth surface bound.
    device->SetDepthStencilSurface(nullptr);
    level->Release(); // the device keeps its own reference while the level is bound
    Viewport vp{};
    device->GetViewport(&vp);
    // Binding a new render target resets the viewport to that target's size.
    EXPECT_EQ(vp.width, 16u);
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Diffuse);
    device->Clear(0, nullptr, ClearFlags::Target, 0xFF000000u, 1.0f, 0);
    // Red fills texture rows 0..7, the top half. The bottom half keeps the black clear.
    DrawRect(device, 0, 0, 16, 8, 0xFFFF0000u);

    ASSERT_EQ(device->SetRenderTarget(0, back), Res::Ok);
    device->SetDepthStencilSurface(backDepth);
    device->SetTexture(0, target);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Texture);
    device->Clear(0, nullptr, ClearFlags::Target, 0xFF0000FFu, 1.0f, 0);
    // The whole back buffer samples the texture. Row 5 reads the top texture rows and row 60 the
    // bottom ones, so a flipped render texture would swap the two checked colours.
    DrawRect(device, -0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFFu);
    Frame f = Read();
    EXPECT_TRUE(PixelNear(f, 30, 5, 0xFFFF0000u, 0));
    EXPECT_TRUE(PixelNear(f, 30, 60, 0xFF000000u, 0));
    device->SetTexture(0, nullptr);
    back->Release();
    backDepth->Release();
    target->Release();
}

TEST_F(DeviceTest, StretchRectScalesWithLinearFilteringAndChecksRects)
{
    Texture* source = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, Usage::RenderTarget, Fmt::A8R8G8B8, Pool::Default, &source), Res::Ok);
    Surface* level = nullptr;
    source->GetSurfaceLevel(0, &level);
    Surface* back = nullptr;
    device->GetBackBuffer(0, 0, BackBufferType::Mono, &back);
    device->SetRenderTarget(0, level);
    Rect left{0, 0, 4, 8}, right{4, 0, 8, 8};
    // The two clears paint the source's left half, columns 0..3, red and its right half, columns
    // 4..7, blue.
    device->Clear(1, &left, ClearFlags::Target, 0xFFFF0000u, 1.0f, 0);
    device->Clear(1, &right, ClearFlags::Target, 0xFF0000FFu, 1.0f, 0);
    device->SetRenderTarget(0, back);

    // Null rects mean the whole of both surfaces, so the 8-wide source is stretched across the
    // full back buffer.
    ASSERT_EQ(device->StretchRect(level, nullptr, back, nullptr, Filter::Linear), Res::Ok);
    Frame f = Read();
    EXPECT_TRUE(PixelNear(f, 4, 30, 0xFFFF0000u, 0));
    EXPECT_TRUE(PixelNear(f, 60, 30, 0xFF0000FFu, 0));
    // Linear filtering blends across the seam.
    const uint32_t seam = f.At(31, 30);
    EXPECT_GT(Channel(seam, 16), 0x20);
    EXPECT_GT(Channel(seam, 0), 0x20);

    // The source's top-left 4x4 is all red and is stretched into the destination square 32..64.
    // Pixel 62,62 lies inside it.
    Rect part{0, 0, 4, 4}, dest{32, 32, 64, 64};
    ASSERT_EQ(device->StretchRect(level, &part, back, &dest, Filter::Point), Res::Ok);
    f = Read();
    EXPECT_TRUE(PixelNear(f, 62, 62, 0xFFFF0000u, 0));

    // A right edge of 9 reaches past the 8-wide source, so the call must be refused.
    Rect outside{0, 0, 9, 8};
    EXPECT_EQ(device->StretchRect(level, &outside, back, nullptr, Filter::Linear), Res::InvalidCall);
    level->Release();
    back->Release();
    source->Release();
}

TEST_F(DeviceTest, GetRenderTargetDataRefusesMismatchedDestinations)
{
    Surface* back = nullptr;
    device->GetBackBuffer(0, 0, BackBufferType::Mono, &back);
    Surface* small = nullptr;
    // A 32x32 surface in system memory, used as the destination that the back buffer does not fit.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(32, 32, Fmt::A8R8G8B8, Pool::SystemMem, &small), Res::Ok);
    EXPECT_EQ(device->GetRenderTargetData(back, small), Res::InvalidCall);
    // The second call passes the system-memory surface as its own source as well, which must also
    // be refused.
    EXPECT_EQ(device->GetRenderTargetData(small, small), Res::InvalidCall);
    small->Release();
    back->Release();
}

TEST_F(DeviceTest, CompressedAndSixteenBitImagesSampleTheirColours)
{
    // One DXT1 block, both endpoints pure red: every texel red.
    fendrel::image::Image dxt = fendrel::image::makeImage(fendrel::image::Format::DXT1, 4, 4, 1, 1);
    // The second pair of bytes repeats the first, so both endpoints are the same colour, and the
    // zero index bytes pick endpoint 0 for all sixteen texels.
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    std::memcpy(dxt.surface(0, 0).bytes.data(), block, 8);
    // A4R4G4B4: 0xF0F0 = opaque green... alpha F, red 0, green F, blue 0.
    fendrel::image::Image argb16 = fendrel::image::makeImage(fendrel::image::Format::A4R4G4B4, 1, 1, 1, 1);
    argb16.surface(0, 0).bytes[0] = 0xF0;
    argb16.surface(0, 0).bytes[1] = 0xF0;
    fendrel::image::Image rgb565 = fendrel::image::makeImage(fendrel::image::Format::R5G6B5, 1, 1, 1, 1);
    rgb565.surface(0, 0).bytes[0] = 0x1F; // blue
    rgb565.surface(0, 0).bytes[1] = 0x00;
    struct Case {
        const fendrel::image::Image* image;
        uint32_t expected;
    } cases[] = {{&dxt, 0xFFFF0000u}, {&argb16, 0xFF00FF00u}, {&rgb565, 0xFF0000FFu}};
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Texture);
    device->SetTextureStageState(0, TSS::AlphaOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::AlphaArg1, TA::Texture);
    for (const Case& c : cases) {
        Texture* t = nullptr;
        ASSERT_EQ(CreateTextureFromImage(device, *c.image, &t), Res::Ok);
        device->SetTexture(0, t);
        device->Clear(0, nullptr, ClearFlags::Target, 0xFF000000u, 1.0f, 0);
        DrawRect(device, 0, 0, 64, 64, 0xFFFFFFFFu);
        // The tolerance of 2 allows for rounding when 4-, 5- and 6-bit channels are widened to 8
        // bits.
        EXPECT_TRUE(PixelNear(Read(), 20, 20, c.expected, 2)) << std::hex << c.expected;
        device->SetTexture(0, nullptr);
        t->Release();
    }
    // A default-constructed image holds no surfaces. Creation must fail and leave the output
    // pointer null.
    fendrel::image::Image empty;
    Texture* none = nullptr;
    EXPECT_EQ(CreateTextureFromImage(device, empty, &none), Res::InvalidArg);
    EXPECT_EQ(none, nullptr);
    // The bytes begin like a DDS file but stop after three more bytes, so loading must fail and
    // set an error message. The 5 is the requested level count, as in the PNG test.
    const uint8_t junk[] = {'D', 'D', 'S', ' ', 1, 2, 3};
    std::string error;
    EXPECT_EQ(CreateTextureFromFileInMemory(device, junk, sizeof(junk), 5, &none, &error), Res::InvalidArg);
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(DeviceTest, CameraSpaceReflectionSamplesTheCubeFaceTheNormalMirrorsInto)
{
    CubeTexture* cube = nullptr;
    // An 8-pixel cube with one level in the managed pool.
    ASSERT_EQ(device->CreateCubeTexture(8, 1, 0, Fmt::A8R8G8B8, Pool::Managed, &cube), Res::Ok);
    // Colour by the major axis of the direction.
    ASSERT_EQ(FillCubeTexture(cube,
                              [](const Vector3& d, const Vector3&) -> ColorValue {
                                  // The face colour is chosen by the largest absolute component,
                                  // with ties going to x and then y: +X red, -X green, +Y blue, -Y
                                  // yellow, +Z magenta, -Z cyan.
                                  float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
                                  if (ax >= ay && ax >= az)
                                      return d.x > 0 ? ColorValue{1, 0, 0, 1} : ColorValue{0, 1, 0, 1};
                                  if (ay >= az)
                                      return d.y > 0 ? ColorValue{0, 0, 1, 1} : ColorValue{1, 1, 0, 1};
                                  return d.z > 0 ? ColorValue{1, 0, 1, 1} : ColorValue{0, 1, 1, 1};
                              }),
              Res::Ok);
    struct Vertex {
        float x, y, z, nx, ny, nz;
    };
    struct Case {
        Vector3 normal;
        uint32_t expected;
    } cases[] = {
        {{0, 0, -1}, 0xFF00FFFFu},  // straight back at the viewer: -Z
        {{-1, 0, -1}, 0xFF00FF00u}, // view ray (0,0,1) mirrors to -X
        {{0, 1, -1}, 0xFF0000FFu},  // ... to +Y
    };
    device->SetTexture(0, cube);
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Texture);
    // Texture coordinates are generated from the camera-space reflection vector.
    device->SetTextureStageState(0, TSS::TexCoordIndex, TCI::CameraSpaceReflectionVector | 1);
    // The vertices carry only a position and a normal, with no texture coordinates of their own.
    device->SetFVF(FVF::XYZ | FVF::Normal);
    // Orthographic camera looking down +z (clip z = view z - 0.5 keeps it inside 0..1).
    Matrix proj = Matrix::Identity();
    proj.m[3][2] = -0.0f;
    device->SetTransform(TS::Projection, proj);
    for (const Case& c : cases) {
        // Normals are normalised before they go into the vertices, so the reflection formula holds
        // for the unit-length cases.
        float len = std::sqrt(c.normal.x * c.normal.x + c.normal.y * c.normal.y + c.normal.z * c.normal.z);
        Vector3 n{c.normal.x / len, c.normal.y / len, c.normal.z / len};
        // A tiny quad around the view axis so the eye ray is (0,0,1).
        const float e = 0.01f, z = 0.5f;
        // The four corners are given in triangle-strip order, top-left, top-right, bottom-left,
        // bottom-right, and all share the case's normal.
        Vertex v[4] = {{-e, e, z, n.x, n.y, n.z}, {e, e, z, n.x, n.y, n.z}, {-e, -e, z, n.x, n.y, n.z}, {e, -e, z, n.x, n.y, n.z}};
        device->Clear(0, nullptr, ClearFlags::Target, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(device->DrawPrimitiveUP(Prim::TriangleStrip, 2, v, sizeof(Vertex)), Res::Ok);
        // The tiny quad is checked at the centre pixel 32,32.
        EXPECT_TRUE(PixelNear(Read(), 32, 32, c.expected, 2)) << c.normal.x << "," << c.normal.y << "," << c.normal.z;
    }
    device->SetTexture(0, nullptr);
    cube->Release();
}

TEST_F(DeviceTest, PointSpritesCoverTheirSizeWithTheTextureUpright)
{
    // A 2x2 texture: red top-left, green top-right, blue bottom-left, white bottom-right.
    Texture* tex = MakeTexture(2, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu});
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Texture);
    device->SetRenderState(RS::PointSpriteEnable, 1);
    // With scaling off, the point size is a size in pixels, and the 0..64 bounds leave 8
    // unchanged.
    device->SetRenderState(RS::PointScaleEnable, 0);
    // Float render states are passed as their raw bits.
    device->SetRenderState(RS::PointSize, FloatBits(8.0f));
    device->SetRenderState(RS::PointSizeMin, FloatBits(0.0f));
    device->SetRenderState(RS::PointSizeMax, FloatBits(64.0f));
    device->Clear(0, nullptr, ClearFlags::Target, 0xFF000000u, 1.0f, 0);
    // The sprite is centred at 31.5,31.5, so its 8-pixel square spans 27.5..35.5 and covers pixel
    // centres 28..35. That is 8 pixels in row 30, with texel columns splitting between 31 and 32.
    TlVertex point{31.5f, 31.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0};
    device->SetFVF(kTlFvf);
    ASSERT_EQ(device->DrawPrimitiveUP(Prim::PointList, 1, &point, sizeof(point)), Res::Ok);
    Frame f = Read();
    int covered = 0;
    for (uint32_t x = 0; x < kWidth; ++x)
        covered += f.At(x, 30) != 0xFF000000u;
    EXPECT_EQ(covered, 8);
    EXPECT_TRUE(PixelNear(f, 29, 29, 0xFFFF0000u, 0)); // top-left texel
    EXPECT_TRUE(PixelNear(f, 33, 29, 0xFF00FF00u, 0)); // top-right
    EXPECT_TRUE(PixelNear(f, 29, 33, 0xFF0000FFu, 0)); // bottom-left
    device->SetTexture(0, nullptr);
    tex->Release();
}

} // namespace
} // namespace fendrel::gfx::test

namespace fendrel::gfx::test {
namespace {

TEST_F(DeviceTest, TexturesFromFileBytesGetTheirMipChainAndSample)
{
    // A 16x16 PNG: left half red, right half blue.
    std::vector<uint8_t> rgba(16 * 16 * 4);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            uint8_t* p = &rgba[(y * 16 + x) * 4];
            // The bytes are in RGBA order: red for x < 8, blue otherwise, always opaque.
            p[0] = x < 8 ? 255 : 0, p[1] = 0, p[2] = x < 8 ? 0 : 255, p[3] = 255;
        }
    // The row stride is 16 pixels times 4 bytes.
    const std::vector<uint8_t> png = fendrel::image::encodePngRgba(rgba.data(), 16, 16, 16 * 4);
    ASSERT_FALSE(png.empty());
    Texture* tex = nullptr;
    // Asking for 5 levels gives the full chain for 16x16: 16, 8, 4, 2, 1.
    ASSERT_EQ(CreateTextureFromFileInMemory(device, png.data(), png.size(), 5, &tex), Res::Ok);
    EXPECT_EQ(tex->GetLevelCount(), 5u);
    SurfaceDesc desc{};
    tex->GetLevelDesc(4, &desc);
    EXPECT_EQ(desc.width, 1u);
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Texture);
    device->SetSamplerState(0, SAMP::MinFilter, Filter::Linear);
    device->SetSamplerState(0, SAMP::MagFilter, Filter::Linear);
    device->SetSamplerState(0, SAMP::MipFilter, Filter::Point);
    device->Clear(0, nullptr, ClearFlags::Target, 0xFF000000u, 1.0f, 0);
    // The texture's 16 texels are stretched over 64 pixels, so level 0 is sampled. Pixel 8 then
    // reads the red half and pixel 56 the blue half.
    DrawRect(device, -0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFFu); // magnified: level 0
    Frame f = Read();
    EXPECT_TRUE(PixelNear(f, 8, 30, 0xFFFF0000u, 2));
    EXPECT_TRUE(PixelNear(f, 56, 30, 0xFF0000FFu, 2));
    // Minified to one pixel: the smallest level holds the box-filtered mix.
    device->Clear(0, nullptr, ClearFlags::Target, 0xFF000000u, 1.0f, 0);
    // A one-pixel quad covers all 16x16 texels, so the point mip filter picks level 4. That 1x1
    // level averages equal red and blue areas to about 128 in each channel.
    DrawRect(device, 9.5f, 9.5f, 10.5f, 10.5f, 0xFFFFFFFFu);
    const uint32_t mixed = Read().At(10, 10);
    EXPECT_NEAR(Channel(mixed, 16), 128, 3);
    EXPECT_NEAR(Channel(mixed, 0), 128, 3);
    device->SetTexture(0, nullptr);
    tex->Release();

    // The cube form puts a square image on all six faces.
    CubeTexture* cube = nullptr;
    // A level count of 0 still yields 5 levels here, the full chain for 16x16.
    ASSERT_EQ(CreateCubeTextureFromFileInMemory(device, png.data(), png.size(), 0, &cube), Res::Ok);
    EXPECT_EQ(cube->GetLevelCount(), 5u);
    cube->Release();
    // Truncated file bytes: an error and no texture.
    std::string error;
    // Handing over only half of the encoded bytes must fail, set the error message and leave the
    // pointer null.
    EXPECT_EQ(CreateTextureFromFileInMemory(device, png.data(), png.size() / 2, 5, &tex, &error), Res::InvalidArg);
    EXPECT_EQ(tex, nullptr);
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace fendrel::gfx::test

namespace fendrel::gfx::test {
namespace {

TEST_F(DeviceTest, AddressModesOutsideTheTexture)
{
    // Point sampling of this 2-texel row gives texel 0 for wrapped u below 0.5 and texel 1 above.
    Texture* tex = MakeTexture(2, 1, {0xFFFF0000u, 0xFF0000FFu}); // red | blue
    device->SetTexture(0, tex);
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Texture);
    device->SetSamplerState(0, SAMP::BorderColor, 0xFF00FF00u);
    const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu, green = 0xFF00FF00u;
    // u runs from -1 to 3 over the 64 pixels: pixel 4 samples u = -0.72,
    // pixel 40 samples u = 1.53.
    struct Case {
        uint32_t mode, atMinus072, at153;
    } cases[] = {
        {Address::Wrap, red, blue},   {Address::Mirror, blue, red},      {Address::Clamp, red, blue},
        {Address::Border, green, green}, {Address::MirrorOnce, blue, blue},
    };
    for (const Case& c : cases) {
        device->SetSamplerState(0, SAMP::AddressU, c.mode);
        // The texture is one texel high, so clamping V keeps every row on that texel.
        device->SetSamplerState(0, SAMP::AddressV, Address::Clamp);
        device->Clear(0, nullptr, ClearFlags::Target, 0xFF000000u, 1.0f, 0);
        // The extra arguments set the quad's depth and a u range of -1 to 3, with v from 0 to 1.
        DrawRect(device, -0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFFu, 0.5f, -1.0f, 0.0f, 3.0f, 1.0f);
        Frame f = Read();
        EXPECT_TRUE(PixelNear(f, 4, 30, c.atMinus072, 0)) << "mode " << c.mode;
        EXPECT_TRUE(PixelNear(f, 40, 30, c.at153, 0)) << "mode " << c.mode;
    }
    device->SetTexture(0, nullptr);
    tex->Release();
}

} // namespace

// Volume textures: a chain that halves all three sizes, slices one after the
// other in a lock, and no compressed or render-target ones.
TEST_F(DeviceTest, VolumeTexturesHalveEverySizeAndRefuseWhatTheyCannotHold)
{
    VolumeTexture* volume = nullptr;
    // A level count of 0 asks for the full chain.
    ASSERT_EQ(device->CreateVolumeTexture(4, 2, 8, 0, 0, Fmt::A8R8G8B8, Pool::Managed, &volume), Res::Ok);
    EXPECT_EQ(volume->GetLevelCount(), 4u); // 4x2x8, 2x1x4, 1x1x2, 1x1x1
    EXPECT_EQ(volume->GetDepth(1), 4u);
    EXPECT_EQ(volume->GetDepth(3), 1u);
    LockedBox box{};
    ASSERT_EQ(volume->LockBox(1, &box, 0), Res::Ok);
    // Level 1 is 2x1x4, so a row is 2 texels times 4 bytes = 8, and a slice of one row is also 8.
    EXPECT_EQ(box.rowPitch, 8);
    EXPECT_EQ(box.slicePitch, 8);
    // A level that is already locked cannot be locked a second time until it is unlocked.
    EXPECT_EQ(volume->LockBox(1, &box, 0), Res::InvalidCall); // already locked
    EXPECT_EQ(volume->UnlockBox(1), Res::Ok);
    volume->Release();

    // Both a compressed format and render-target usage must be refused, and neither may leave a
    // volume behind.
    for (auto [usage, format] : {std::pair<uint32_t, uint32_t>{0, Fmt::DXT1}, {Usage::RenderTarget, Fmt::A8R8G8B8}}) {
        volume = nullptr;
        EXPECT_EQ(device->CreateVolumeTexture(4, 4, 4, 1, usage, format, Pool::Default, &volume), Res::InvalidCall);
        EXPECT_EQ(volume, nullptr);
    }
}

} // namespace fendrel::gfx::test
