// The alpha-map merge on a real off-screen device: where each result texel
// takes its alpha sample and its colour, for 32-bit and one-byte alpha
// images, with and without a diffuse texture, at size ratios that are and are
// not powers of two; the second request of the same merge; which textures
// the merge leaves loaded.
#include "engine/core/AlphaMap.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bkcode/common/BKLog.h"
#include "engine/core/Texture.h"
#include "engine/core/TextureManager.h"
#include "io/BKStreamDispatcher.h"
#include "platform/image/Image.h"
#include "tests/bkcode/common/TestSupport.h"
#include "tests/engine/core/TextureTestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace gfx = fendrel::gfx;
using Brakko::Common::CBKLog;
using molvar::ITexture;
using molvar::Texture;
using molvar::TextureManager;

// A blank texture of one level whose texel (x, y) is texel(x, y): 0xAARRGGBB
// for 32-bit formats, the byte for one-byte ones.
std::unique_ptr<Texture> MakeTexture(const char* name, std::uint32_t format, std::uint32_t width, std::uint32_t height,
                                     const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& texel)
{
    // Makes a one-level texture of the given format and size. If the device texture is missing or
    // cannot be locked, the failure is recorded and the texture is still returned, so the caller's
    // later size checks are what fail.
    auto texture = std::make_unique<Texture>(name, format, width, height, 1, 0);
    gfx::LockedRect locked{};
    if (!texture->GetTexture() || texture->GetTexture()->LockRect(0, &locked, nullptr, 0) != gfx::Res::Ok) {
        ADD_FAILURE() << "cannot make " << name;
        return texture;
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        // Rows are stepped by the lock's pitch, not by width times texel size, since a locked row
        // may be longer than its texels.
        auto* row = static_cast<std::uint8_t*>(locked.bits) + std::size_t(y) * locked.pitch;
        for (std::uint32_t x = 0; x < width; ++x) {
            // One-byte formats take the low byte of texel(x, y). Every other format is written as
            // four bytes, lowest first, so 0xAARRGGBB lands in memory as blue, green, red, alpha.
            if (format == gfx::Fmt::A8 || format == gfx::Fmt::L8)
                row[x] = static_cast<std::uint8_t>(texel(x, y));
            else
                for (int b = 0; b < 4; ++b)
                    row[4 * x + b] = static_cast<std::uint8_t>(texel(x, y) >> (8 * b));
        }
    }
    texture->GetTexture()->UnlockRect(0);
    return texture;
}

// The texels of level 0 of a 32-bit texture, 0xAARRGGBB, row by row.
std::vector<std::uint32_t> Texels(ITexture* texture)
{
    std::vector<std::uint32_t> texels;
    // A null texture or a failed read-only lock yields an empty vector, which the tests' size
    // assertions then report.
    auto* device = texture ? static_cast<gfx::Texture*>(texture->GetDeviceTexture()) : nullptr;
    gfx::LockedRect locked{};
    if (!device || device->LockRect(0, &locked, nullptr, gfx::Lock::ReadOnly) != gfx::Res::Ok)
        return texels;
    // Each row is again found through the pitch and its first width texels read as 32-bit values,
    // giving width times height entries row by row, so texel (x, y) is at y * width + x.
    for (std::uint32_t y = 0; y < texture->GetHeight(); ++y)
        for (std::uint32_t x = 0; x < texture->GetWidth(); ++x)
            texels.push_back(reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(locked.bits) +
                                                                    std::size_t(y) * locked.pitch)[x]);
    device->UnlockRect(0);
    return texels;
}

// Opaque grey with level copied into red, green and blue, e.g. Grey(30) is 0xFF1E1E1E.
constexpr std::uint32_t Grey(std::uint32_t level) { return 0xFF000000u | level * 0x010101u; }

// Each test runs against a started core, with the info and error logs routed into the two strings
// and cleared at the start, so only what the test causes is checked.
class AlphaMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_CCore.Started());
        CBKLog& logs = CBKLog::Instance();
        logs.Close(CBKLog::eInfo);
        // The factory captures this, so TearDown must drop it again before the fixture and m_CInfo
        // go away.
        logs.SetFactory(CBKLog::eInfo,
                        [this] { return CBKLog::StreamPtr(new FoundationTest::CaptureStream(&m_CInfo)); });
        // Opening the log now lets its start-up output be cleared below instead of mixing into
        // what the tests search for.
        logs.Get(CBKLog::eInfo);
        m_CInfo.clear();
        m_CErrors.clear();
    }
    void TearDown() override
    {
        CBKLog::Instance().Close(CBKLog::eInfo);
        CBKLog::Instance().SetFactory(CBKLog::eInfo, nullptr);
    }

    std::string m_CInfo, m_CErrors;
    // Declared after m_CErrors, so the string exists when its address is taken. Because members
    // are destroyed in reverse order, the capture also closes the error log before the string
    // goes. Declared before m_CCore, so errors raised while the core starts are captured too.
    FoundationTest::ErrorLogCapture m_CErrorCapture{&m_CErrors};
    molvar::test::SingletonCoreOnDevice m_CCore{16, 10};
};

TEST_F(AlphaMap, WithoutDiffuseAlphaIsTheInverseSampleOfEitherAlphaFormat)
{
    // 3 texels wide: rows of 12 bytes, or of 3 in a one-byte image.
    const std::uint32_t colours[2][3] = {{0xFF000000u, 0xFFFFFFFFu, 0xFF5A7896u},
                                         {0x80FF0000u, 0xFF000000u, 0xFF0A141Eu}};
    const std::uint8_t bytes[2][3] = {{0, 255, 100}, {37, 0, 200}};
    auto wide = MakeTexture("wide", gfx::Fmt::A8R8G8B8, 3, 2, [&](auto x, auto y) { return colours[y][x]; });
    auto narrow = MakeTexture("narrow", gfx::Fmt::A8, 3, 2, [&](auto x, auto y) { return bytes[y][x]; });

    // A null diffuse selects the case where the alpha image alone gives both colour and alpha.
    const std::vector<std::uint32_t> wideResult = Texels(molvar::CreateAlphaMap(nullptr, wide.get(), {}));
    const std::vector<std::uint32_t> narrowResult = Texels(molvar::CreateAlphaMap(nullptr, narrow.get(), {}));
    ASSERT_EQ(wideResult.size(), 6u);
    ASSERT_EQ(narrowResult.size(), 6u);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 3; ++x) {
            SCOPED_TRACE(testing::Message() << "texel " << x << "," << y);
            // 32-bit: the texel's own colour, alpha 255 - the average of red, green and blue.
            const std::uint32_t c = colours[y][x];
            // For 0xFF5A7896 the average of 90, 120 and 150 is 120, so the expected texel is
            // 0x875A7896. The source alpha plays no part: 0x80FF0000 averages 85 and gets alpha
            // 170.
            const std::uint32_t average = ((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) / 3;
            EXPECT_EQ(wideResult[y * 3 + x], (c & 0xFFFFFFu) | (255 - average) << 24);
            // One byte: black, alpha 255 - the byte.
            EXPECT_EQ(narrowResult[y * 3 + x], std::uint32_t(255 - bytes[y][x]) << 24);
        }
    // Black is opaque, white transparent.
    EXPECT_EQ(wideResult[0] >> 24, 255u);
    EXPECT_EQ(wideResult[1] >> 24, 0u);
}

TEST_F(AlphaMap, EachResultTexelSamplesTheAlphaAtTheTruncatedScaledPosition)
{
    struct Case {
        std::uint32_t diffuseWidth, diffuseHeight, alphaWidth, alphaHeight;
    };
    const Case cases[] = {
        {4, 4, 8, 8},  // twice as large: every second texel in each direction
        {3, 3, 4, 4},  // stepw 1.333...
        {4, 2, 3, 3},  // smaller than the diffuse
        {5, 1, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.diffuseWidth << "x" << c.diffuseHeight << " over " << c.alphaWidth << "x"
                                        << c.alphaHeight);
        // Each alpha texel gets its own grey level, 3 * index + 1, so a wrong sample position
        // shows as a wrong alpha; the largest case, 8x8, tops out at 3 * 63 + 1 = 190, within a
        // byte.
        const auto level = [&](std::uint32_t x, std::uint32_t y) { return 3 * (x + c.alphaWidth * y) + 1; };
        // The diffuse colour carries x in red and y in green, so each result texel also shows
        // which diffuse texel its colour came from.
        const auto diffuseColour = [](std::uint32_t x, std::uint32_t y) {
            return 0xFF000000u | x << 16 | y << 8 | 0x42;
        };
        // Names differ per case, so a later case is not handed an earlier case's merge result
        // fetched again by name.
        const std::string tag = std::to_string(c.diffuseWidth) + std::to_string(c.alphaWidth);
        auto diffuse =
            MakeTexture(("diffuse" + tag).c_str(), gfx::Fmt::X8R8G8B8, c.diffuseWidth, c.diffuseHeight, diffuseColour);
        auto alpha = MakeTexture(("alpha" + tag).c_str(), gfx::Fmt::X8R8G8B8, c.alphaWidth, c.alphaHeight,
                                 [&](auto x, auto y) { return Grey(level(x, y)); });
        ITexture* result = molvar::CreateAlphaMap(diffuse.get(), alpha.get(), {});
        ASSERT_NE(result, nullptr);
        // The result is named by the alpha's name, then the diffuse's, then _AUTOGENALPHA.
        EXPECT_STREQ(result->GetName().c_str(), ("alpha" + tag + "diffuse" + tag + "_AUTOGENALPHA").c_str());
        EXPECT_EQ(result->GetFormat(), gfx::Fmt::A8R8G8B8);
        ASSERT_EQ(result->GetWidth(), c.diffuseWidth);
        ASSERT_EQ(result->GetHeight(), c.diffuseHeight);
        const std::vector<std::uint32_t> texels = Texels(result);
        ASSERT_EQ(texels.size(), std::size_t(c.diffuseWidth) * c.diffuseHeight);
        for (std::uint32_t y = 0; y < c.diffuseHeight; ++y)
            for (std::uint32_t x = 0; x < c.diffuseWidth; ++x) {
                // The sample column is x * alphaWidth / diffuseWidth truncated: 4 over 3 gives
                // columns 0, 1, 2 (8 / 3 is 2), and 3 over 4 gives 0, 0, 1, 2.
                const std::uint32_t column = x * c.alphaWidth / c.diffuseWidth;
                const std::uint32_t row = y * c.alphaHeight / c.diffuseHeight;
                // With a diffuse, alpha is the alpha texel's grey level itself, not its inverse,
                // and the colour is the diffuse texel's.
                EXPECT_EQ(texels[y * c.diffuseWidth + x], (diffuseColour(x, y) & 0xFFFFFFu) | level(column, row) << 24)
                    << "texel " << x << "," << y;
            }
    }
}

TEST_F(AlphaMap, OneTextureAsBothTakesTheGivenColour)
{
    auto both = MakeTexture("both", gfx::Fmt::A8R8G8B8, 2, 1, [](auto x, auto) { return x ? Grey(200) : Grey(30); });
    const std::vector<std::uint32_t> texels =
        Texels(molvar::CreateAlphaMap(both.get(), both.get(), {0.5f, 0.25f, 1.0f, 1.0f}));
    ASSERT_EQ(texels.size(), 2u);
    // With one texture as both inputs, the colour comes from the last argument: 0.5, 0.25 and 1
    // times 255 with the fraction dropped give 0x7F, 0x3F and 0xFF. Alpha is still the grey level,
    // 30 (0x1E) and 200 (0xC8).
    EXPECT_EQ(texels[0], 0x1E7F3FFFu);
    EXPECT_EQ(texels[1], 0xC87F3FFFu);
}

TEST_F(AlphaMap, ASecondRequestReturnsTheFirstResult)
{
    auto alpha = MakeTexture("mask", gfx::Fmt::A8R8G8B8, 2, 2, [](auto, auto) { return Grey(10); });
    // The first request logs which inputs it merges and its steps; with no diffuse both steps are
    // 1.
    ITexture* first = molvar::CreateAlphaMap(nullptr, alpha.get(), {});
    EXPECT_NE(
        m_CInfo.find("[molvar][texture]: Trying to create alphamap with diffuse <no diffuse> and alphamap mask\r\n"),
        std::string::npos)
        << m_CInfo;
    EXPECT_NE(m_CInfo.find("[molvar][texture]: stepw=1., steph=1.\r\n"), std::string::npos) << m_CInfo;
    m_CInfo.clear();
    // The same inputs again give the same pointer and only the already-created line, so no second
    // texture is built.
    EXPECT_EQ(molvar::CreateAlphaMap(nullptr, alpha.get(), {}), first);
    EXPECT_EQ(m_CInfo,
              "[molvar][texture]: Alphamap with diffuse <no diffuse> and alpha mask has already been created. Fetching "
              "tex again.\r\n");
    // Without a diffuse, the name is just the alpha's name plus _AUTOGENALPHA.
    EXPECT_EQ(TextureManager::Instance().Find("mask_AUTOGENALPHA"), first);
}

TEST_F(AlphaMap, UnloadsOnlyWhatItLoadedAndGoesOnWithoutAMissingDiffuse)
{
    // The directory name carries the process id, so separate runs of the test program do not share
    // it.
    const fs::path dir = fs::temp_directory_path() / ("fendrel-alphamap-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A 2x2 RGBA image of black, white, white, black, written as PNG so that the alpha texture has
    // to be loaded from a file.
    const std::uint8_t rgba[4 * 4] = {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
    const std::vector<std::uint8_t> png = fendrel::image::encodePngRgba(rgba, 2, 2, 8);
    const fs::path file = dir / "mask.png";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    // The stream dispatcher is set to the file system before any Texture below is built from a
    // path.
    Brakko::DemoSys::CBKStreamDispatcher::Instance().Init(nullptr, Brakko::DemoSys::CBKStreamDispatcher::eFileSystem,
                                                          0);

    // The alpha comes from its file and is unloaded again; the diffuse was loaded before and stays.
    Texture fromFile(file.c_str());
    auto diffuse = MakeTexture("kept", gfx::Fmt::X8R8G8B8, 2, 2, [](auto, auto) { return 0xFF336699u; });
    const std::vector<std::uint32_t> texels = Texels(molvar::CreateAlphaMap(diffuse.get(), &fromFile, {}));
    // Black alpha texels become alpha 0 and white ones 255, over the kept diffuse colour 0x336699.
    EXPECT_EQ(texels, (std::vector<std::uint32_t>{0x00336699u, 0xFF336699u, 0xFF336699u, 0x00336699u}));
    // The alpha, which the merge loaded from its file, is unloaded again; the diffuse, made in
    // memory beforehand, stays loaded.
    EXPECT_FALSE(fromFile.IsLoaded());
    EXPECT_TRUE(diffuse->IsLoaded());

    // A diffuse whose file is missing: logged, and the merge is made as without one.
    Texture missing((dir / "nosuch.jpg").c_str());
    const std::vector<std::uint32_t> alone = Texels(molvar::CreateAlphaMap(&missing, &fromFile, {}));
    // With the diffuse unreadable, the result follows the no-diffuse rule: black texels become
    // opaque black, white ones transparent white.
    EXPECT_EQ(alone, (std::vector<std::uint32_t>{0xFF000000u, 0x00FFFFFFu, 0x00FFFFFFu, 0xFF000000u}));
    // The failed load is reported in the error log under the file's name.
    EXPECT_NE(m_CErrors.find("nosuch.jpg"), std::string::npos) << m_CErrors;
    fs::remove_all(dir);
}

}  // namespace
