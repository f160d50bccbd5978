// Textures loaded by name through the stream dispatcher from a RAR archive
// that the project's packer wrote: real images of the assimp test models and
// DDS files written here. What the texture holds is checked against the
// image decoder's own result, by drawing it one to one onto the back buffer.
// Also: missing files, the normalization cube map, and the preload draw.
#include "engine/core/Texture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bkcode/common/BKException.h"
#include "engine/core/Core.h"
#include "engine/core/Engine.h"
#include "engine/core/MaterialManager.h"
#include "engine/core/TextureManager.h"
#include "io/BKStreamDispatcher.h"
#include "platform/image/Image.h"
#include "tests/bkcode/common/TestSupport.h"
#include "tests/engine/core/CoreOnDevice.h"
#include "tests/engine/core/TextureTestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace gfx = fendrel::gfx;
namespace image = fendrel::image;
using Brakko::DemoSys::CBKStreamDispatcher;
using molvar::Core;
using molvar::CubeTexture;
using molvar::ITexture;
using molvar::TextureManager;

const fs::path kModels = "/usr/share/assimp/models";
constexpr std::uint32_t kWidth = 64, kHeight = 40;

// The faces of the written cube map, +X to -Z, as 0xAARRGGBB.
constexpr std::uint32_t kFaceColors[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};

// Reads the whole file as raw bytes; the tests use it both to stage the model images for packing
// and to feed the same bytes to the image decoder for the expected result.
std::vector<std::uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes value little-endian at offset, as DDS stores its fields: 124 at offset 4 becomes the
// bytes 7C 00 00 00.
void PutU32(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// An uncompressed 32-bit DDS of one level: six faces of solid colours, or
// one face (of the first colour) when not a cube.
std::vector<std::uint8_t> MakeDds(std::uint32_t width, std::uint32_t height, bool cube)
{
    // The 4-byte "DDS " magic plus the 124-byte header, zero wherever a field is left unset.
    std::vector<std::uint8_t> out(128, 0);
    out[0] = 'D', out[1] = 'D', out[2] = 'S', out[3] = ' ';
    PutU32(out, 4, 124);
    PutU32(out, 8, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);  // caps, height, width, pitch, pixel format
    PutU32(out, 12, height);
    PutU32(out, 16, width);
    // Row pitch in bytes: 4 bytes per texel, so 32 for an 8-wide image.
    PutU32(out, 20, width * 4);
    PutU32(out, 76, 32);          // pixel format size
    PutU32(out, 80, 0x40 | 0x1);  // RGB with alpha
    // Offsets 88 to 104 are the bit count and then the red, green, blue and alpha masks that tell
    // the loader how to split each 32-bit texel.
    PutU32(out, 88, 32);
    PutU32(out, 92, 0x00FF0000u);
    PutU32(out, 96, 0x0000FF00u);
    PutU32(out, 100, 0x000000FFu);
    PutU32(out, 104, 0xFF000000u);
    PutU32(out, 108, 0x1000 | (cube ? 0x8 : 0));  // texture, complex
    PutU32(out, 112, cube ? 0x200 | 0xFC00 : 0);  // cube map with all faces
    // Each texel is pushed low byte first, so 0xFFFF0000 becomes 00 00 FF FF and reads back
    // through the masks above as opaque red. An 8 x 8 cube adds 6 * 64 * 4 = 1536 bytes, and an 8
    // x 4 flat file adds 128.
    for (std::uint32_t face = 0; face < (cube ? 6u : 1u); ++face)
        for (std::uint32_t i = 0; i < width * height; ++i)
            for (int b = 0; b < 4; ++b)
                out.push_back(static_cast<std::uint8_t>(kFaceColors[face] >> (8 * b)));
    return out;
}

struct SImageCase {
    const char* m_szModel;  // under the assimp models
    const char* m_szName;   // the name in the archive
};
// The archive names mix backslashes and forward slashes; both must resolve, because SetUpTestSuite
// stores every image by its bare file name under textures.
const SImageCase kImages[] = {
    {"Collada/duck_sample.jpg", "textures\\duck_sample.jpg"},
    {"Collada/duckCM.tga", "textures\\duckCM.tga"},
    {"MD2/sydney.bmp", "textures/sydney.bmp"},
    {"glTF2/BoxTextured-glTF/CesiumLogoFlat.png", "textures\\CesiumLogoFlat.png"},
};

// Packs the archive once for the whole suite. Each test then gets a fresh Core from m_CCore and
// points the stream dispatcher at that archive.
class TextureFromArchive : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps concurrent runs from sharing or deleting each other's directory.
        s_dir = fs::temp_directory_path() / ("fendrel-texture-test-" + std::to_string(getpid()));
        fs::remove_all(s_dir);
        const fs::path demo = s_dir / "demo";
        WriteBytes(demo / "script.txt", {});  // the packer wants a demo's script
        WriteBytes(demo / "textures" / "Sky.DDS", MakeDds(8, 8, true));
        WriteBytes(demo / "textures" / "flat.dds", MakeDds(8, 4, false));
        // Without the models, the archive is still packed with the two DDS files, so the DDS and
        // missing-file tests still run.
        s_bModels = fs::is_directory(kModels);
        if (s_bModels)
            for (const SImageCase& c : kImages)
                WriteBytes(demo / "textures" / fs::path(c.m_szModel).filename(), ReadBytes(kModels / c.m_szModel));
        const std::string packer = std::string(FENDREL_BINARY_DIR) + "/tools/fendrel-pack";
        s_archive = s_dir / "textures.rar";
        const std::string command =
            "'" + packer + "' --rar '" + demo.string() + "' -o '" + s_archive.string() + "' > /dev/null";
        // Counts as packed only if the packer exists, exits with 0 and has actually written the
        // archive; otherwise every test in the suite skips.
        s_bPacked = fs::exists(packer) && std::system(command.c_str()) == 0 && fs::exists(s_archive);
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    void SetUp() override
    {
        if (!s_bPacked)
            GTEST_SKIP() << "fendrel-pack is not built";
        // m_CCore is a member, so its device is built before this body runs.
        ASSERT_TRUE(m_CCore.Started());
        CBKStreamDispatcher::Instance().Init(s_archive.c_str(), CBKStreamDispatcher::eArchiveFile, 0);
    }
    // Returns the dispatcher to the file system, so that later suites do not read from an archive
    // that TearDownTestSuite deletes.
    void TearDown() override { CBKStreamDispatcher::Instance().Init(nullptr, CBKStreamDispatcher::eFileSystem, 0); }

    static fs::path s_dir, s_archive;
    static bool s_bModels, s_bPacked;
    molvar::test::SingletonCoreOnDevice m_CCore{kWidth, kHeight};
};
fs::path TextureFromArchive::s_dir, TextureFromArchive::s_archive;
bool TextureFromArchive::s_bModels = false, TextureFromArchive::s_bPacked = false;

TEST_F(TextureFromArchive, ImagesLoadByNameWithTheDecodersSizeFormatLevelsAndTexels)
{
    if (!s_bModels)
        GTEST_SKIP() << kModels << " is absent (assimp-testmodels)";
    Core& core = Core::Instance();
    core.SetClearColor(0xFF102030u);
    // Fills the back buffer with the clear colour before any load, so any pixel the preload draw
    // touched would show up in the check after the loop.
    core.BKBeginRender(true);
    core.BKEndRender(nullptr, false);

    TextureManager& textures = TextureManager::Instance();
    for (const SImageCase& c : kImages) {
        SCOPED_TRACE(c.m_szName);
        ASSERT_TRUE(textures.Load(c.m_szName));
        EXPECT_FALSE(core.IsInScene()) << "the preload ends the scene it began";
        // A name is one texture in any letter case.
        const std::size_t count = textures.GetCount();
        std::string upper(c.m_szName);
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(textures.Load(upper.c_str()));
        EXPECT_EQ(textures.GetCount(), count);
        ITexture* texture = textures.GetTexture(c.m_szName);
        ASSERT_NE(dynamic_cast<molvar::Texture*>(texture), nullptr);
        // The decoder is asked for 5 levels, the same count the texture is expected to report
        // below.
        const image::ImageResult expected = image::loadTexture(ReadBytes(kModels / c.m_szModel), 5);
        ASSERT_TRUE(expected) << expected.error;
        EXPECT_EQ(texture->GetWidth(), expected.image->width);
        EXPECT_EQ(texture->GetHeight(), expected.image->height);
        EXPECT_EQ(texture->GetFormat(), static_cast<std::uint32_t>(expected.image->format));
        EXPECT_EQ(texture->GetLevels(), 5u);
        EXPECT_FALSE(texture->IsCube());
    }
    // The preload's triangle covers no pixel.
    EXPECT_EQ(molvar::test::MismatchesIn(molvar::test::ReadBackBuffer(core), kWidth, 0, 0, kWidth, kHeight, 0x102030),
              0);

    // The second pass draws each texture over the whole 64 x 40 target and compares it pixel by
    // pixel with the decoder's texel at the same (x, y).
    for (const SImageCase& c : kImages) {
        SCOPED_TRACE(c.m_szName);
        ITexture* texture = textures.GetTexture(c.m_szName);
        const image::ImageResult expected = image::loadTexture(ReadBytes(kModels / c.m_szModel), 5);
        ASSERT_TRUE(expected);
        core.BKBeginRender(true);
        molvar::test::DrawTexelsOneToOne(core, texture->GetDeviceTexture(), texture->GetWidth(), texture->GetHeight(),
                                         float(kWidth), float(kHeight));
        core.BKEndRender(nullptr, false);
        const std::vector<std::uint32_t> pixels = molvar::test::ReadBackBuffer(core);
        ASSERT_EQ(pixels.size(), std::size_t(kWidth) * kHeight);
        int wrong = 0;
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x)
                wrong += pixels[y * kWidth + x] != (image::texelArgb(*expected.image, 0, 0, x, y) & 0xFFFFFFu);
        EXPECT_EQ(wrong, 0);
    }
}

// The cube's texel (x, y) of a face and level 0, as 0xAARRGGBB.
std::uint32_t CubeTexel(gfx::CubeTexture* cube, std::uint32_t face, std::uint32_t x, std::uint32_t y)
{
    gfx::LockedRect locked{};
    // This value is returned when the lock fails; it matches none of the face colours, so a failed
    // lock shows up as a mismatch.
    if (cube->LockRect(face, 0, &locked, nullptr, gfx::Lock::ReadOnly) != gfx::Res::Ok)
        return 0xDEADBEEFu;
    // The pitch is in bytes, so the row is found on a byte pointer before x indexes 4-byte texels.
    const std::uint32_t texel =
        reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(locked.bits) + y * locked.pitch)[x];
    cube->UnlockRect(face, 0);
    return texel;
}

TEST_F(TextureFromArchive, DdsNamesInAnyCaseBecomeCubeTexturesOnlyWhenTheFileIsACubeMap)
{
    TextureManager& textures = TextureManager::Instance();
    ASSERT_TRUE(textures.Load("textures\\Sky.DDS"));
    // The lookup uses different letter case from the load name and still finds the same cube.
    auto* sky = dynamic_cast<CubeTexture*>(textures.GetTexture("TEXTURES\\sky.dds"));
    ASSERT_NE(sky, nullptr);
    EXPECT_TRUE(sky->IsCube());
    EXPECT_EQ(sky->GetWidth(), 8u);
    EXPECT_EQ(sky->GetHeight(), 8u);
    EXPECT_EQ(sky->GetFormat(), gfx::Fmt::A8R8G8B8);
    EXPECT_EQ(sky->GetLevels(), 4u);  // the full chain: 8, 4, 2, 1
    for (std::uint32_t face = 0; face < 6; ++face) {
        // The opposite corners of each face are compared in full, alpha included, against the
        // colour MakeDds wrote for that face.
        EXPECT_EQ(CubeTexel(sky->GetCubeTexture(), face, 0, 0), kFaceColors[face]) << "face " << face;
        EXPECT_EQ(CubeTexel(sky->GetCubeTexture(), face, 7, 7), kFaceColors[face]) << "face " << face;
    }

    // Stream 0 stays asked for across the preload's draw from memory, which
    // unbinds it on the device: the next flush binds it again.
    Core& core = Core::Instance();
    gfx::VertexBuffer* buffer = nullptr;
    // 48 bytes give four vertices at the 12-byte stride set below.
    ASSERT_EQ(core.GetDevice()->CreateVertexBuffer(48, gfx::Usage::WriteOnly, 0, gfx::Pool::Default, &buffer),
              gfx::Res::Ok);
    const gfx::Ref<gfx::VertexBuffer> bufferRef(buffer);
    core.SetStreamSource(0, buffer, 12);
    // The first flush puts the buffer on the device, so the preload's unbinding has something to
    // undo.
    core.BKFlushStates();
    ASSERT_TRUE(textures.Load("textures/flat.dds"));
    EXPECT_EQ(core.GetPendingStream(0), buffer);
    core.BKFlushStates();
    gfx::VertexBuffer* bound = nullptr;
    std::uint32_t offset = 0, stride = 0;
    core.GetDevice()->GetStreamSource(0, &bound, &offset, &stride);
    const gfx::Ref<gfx::VertexBuffer> boundRef(bound);
    EXPECT_EQ(bound, buffer);
    EXPECT_EQ(stride, 12u);
    // Forget runs while both Refs still hold the buffer; they release it only when the test
    // returns.
    core.Forget(buffer);
    auto* flat = dynamic_cast<molvar::Texture*>(textures.GetTexture("textures/flat.dds"));
    ASSERT_NE(flat, nullptr) << "a DDS that is no cube map is a 2D texture";
    EXPECT_FALSE(flat->IsCube());
    EXPECT_EQ(flat->GetWidth(), 8u);
    EXPECT_EQ(flat->GetHeight(), 4u);
    EXPECT_EQ(flat->GetLevels(), 4u);  // 5 asked, the chain of 8 x 4 has 4
}

TEST_F(TextureFromArchive, MissingFilesLoadAsFalse)
{
    TextureManager& textures = TextureManager::Instance();
    // A missing PNG still leaves an unloaded entry in the manager, whereas a missing DDS, checked
    // next, leaves none.
    EXPECT_FALSE(textures.Load("textures\\nosuch.png"));
    // Kept, unloaded: a later load may find it.
    ASSERT_NE(textures.Find("textures\\nosuch.png"), nullptr);
    EXPECT_FALSE(textures.Find("textures\\nosuch.png")->IsLoaded());
    EXPECT_FALSE(textures.Load("textures\\nosuch.dds"));
    EXPECT_EQ(textures.Find("textures\\nosuch.dds"), nullptr);

    // A texture built directly, outside the manager, fails the same way and keeps no device
    // texture.
    molvar::Texture direct("textures\\nosuch.jpg");
    EXPECT_FALSE(direct.Load());
    EXPECT_FALSE(direct.IsLoaded());
    EXPECT_EQ(direct.GetDeviceTexture(), nullptr);

    // Off the archive, on the file system: a missing file throws inside the
    // dispatcher, the texture still answers false.
    CBKStreamDispatcher::Instance().Init(nullptr, CBKStreamDispatcher::eFileSystem, 0);
    // s_dir exists but holds no nosuch.png, so the failure comes from the file itself rather than
    // the directory.
    molvar::Texture onDisk((s_dir / "nosuch.png").c_str());
    EXPECT_FALSE(onDisk.Load());
}

TEST_F(TextureFromArchive, TheNormalizationCubeMapHoldsEachTexelsDirection)
{
    molvar::RegisterNormalizationCubeMap();
    // The registered name is looked up in mixed case, relying on names matching in any letter
    // case.
    auto* cube = dynamic_cast<CubeTexture*>(TextureManager::Instance().GetTexture("MolVarNormalizationCuBemap"));
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->GetWidth(), 256u);
    // The full mip chain of 256 is 256, 128, 64, 32, 16, 8, 4, 2, 1, which is 9 levels.
    EXPECT_EQ(cube->GetLevels(), 9u);
    EXPECT_EQ(cube->GetFormat(), gfx::Fmt::A8R8G8B8);
    // The direction through texel (x, y) of each face, with Direct3D's face
    // orientation: s and t run from -1 to 1 across the face.
    const auto direction = [](std::uint32_t face, float s, float t) -> std::array<float, 3> {
        switch (face) {
        case 0: return {1, -t, -s};
        case 1: return {-1, -t, s};
        case 2: return {s, 1, t};
        case 3: return {s, -1, -t};
        case 4: return {s, -t, 1};
        default: return {-s, -t, -1};
        }
    };
    for (std::uint32_t face = 0; face < 6; ++face)
        for (const auto& [x, y] : {std::pair<std::uint32_t, std::uint32_t>{0, 0}, {128, 64}, {255, 200}, {17, 255}}) {
            // s and t are texel centres mapped to [-1, 1]: x = 0 gives 1/256 - 1 ≈ -0.996, x = 128
            // gives about 0.004 and x = 255 about 0.996, so the sample points cover both edges of
            // each face.
            const float s = (2.0f * x + 1.0f) / 256.0f - 1.0f, t = (2.0f * y + 1.0f) / 256.0f - 1.0f;
            const std::array<float, 3> d = direction(face, s, t);
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const std::uint32_t texel = CubeTexel(cube->GetCubeTexture(), face, x, y);
            SCOPED_TRACE(testing::Message() << "face " << face << " texel " << x << "," << y);
            EXPECT_EQ(texel >> 24, 255u);
            for (int i = 0; i < 3; ++i) {
                // Each unit component maps from [-1, 1] to [0, 255]. For face 0 at (128, 64), d ≈
                // (1, 0.496, -0.004) with a length of about 1.116, so red is expected near (0.896
                // * 0.5 + 0.5) * 255 ≈ 241.7.
                const float expected = (d[i] / length * 0.5f + 0.5f) * 255.0f;
                // Shifts of 16, 8 and 0 pick red, green and blue; the shift binds before the mask.
                const float got = float(texel >> (16 - 8 * i) & 0xFFu);
                EXPECT_NEAR(got, expected, 1.0f) << "channel " << i;
            }
        }
}

}  // namespace

namespace {

// Returns the message of a thrown CBKException, or an empty string if nothing is thrown;
// exceptions of any other type pass through.
std::string ThrownBy(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Brakko::Data::Exceptions::CBKException& e) {
        return e.GetMessage();
    }
    return "";
}

TEST(TexturesWithoutDevice, LoadAsFalseAndCubesThrowTheirTexts)
{
    std::string errors;
    // The capture keeps the error log produced by these failing calls out of the test output.
    FoundationTest::ErrorLogCapture capture(&errors);
    // No fixture runs here, so the Core singleton must still be without a device.
    ASSERT_EQ(Core::Instance().GetDevice(), nullptr);
    molvar::Texture texture("anything.png");
    EXPECT_FALSE(texture.Load());
    EXPECT_FALSE(molvar::Preload(texture));
    // The temporary cube is built inside the lambda, so its constructor's throw is the one caught.
    EXPECT_EQ(ThrownBy([] { CubeTexture("custom", 16, 1); }),
              "[molvar][cubetexture]: Error while creating custom cube map.");
    EXPECT_EQ(ThrownBy([] { CubeTexture::MakeNormalizationCubeMap(); }),
              "[molvar][texture]: Cubemap creation failed (MakeNormalizationCubeMap(..)).");
}

TEST(TexturesWithEngine, TheEngineTeardownReleasesEveryManagedTextureBeforeTheDevice)
{
    {
        molvar::Engine engine;
        std::string error;
        ASSERT_TRUE(engine.Enumerate(true, 64, 48, error)) << error;
        molvar::Engine::SSetting setting;
        setting.m_iWidth = 64, setting.m_iHeight = 48, setting.m_iMultisampling = 0;
        ASSERT_TRUE(engine.Init(nullptr, setting, false, error)) << error;
        ASSERT_TRUE(TextureManager::Instance().CreateBlank("blank", 8, 8));
        // Same name in another case counts as a duplicate, so the second blank is refused.
        EXPECT_FALSE(TextureManager::Instance().CreateBlank("BLANK", 4, 4));
        molvar::RegisterNormalizationCubeMap();
        CubeTexture custom("custom", 16, 0);
        // A level count of 0 yields the full chain of 16: 16, 8, 4, 2, 1, which is 5 levels.
        EXPECT_EQ(custom.GetLevels(), 5u);
        EXPECT_EQ(custom.GetWidth(), 16u);
        // The materials go with the engine too, before the textures they use.
        ASSERT_TRUE(molvar::MaterialManagerSingleton::Instance().Load("material"));
    }
    // Once the engine leaves its scope, both manager singletons must be gone and the Core must
    // hold no device.
    EXPECT_EQ(molvar::MaterialManagerSingleton::Existing(), nullptr);
    EXPECT_EQ(TextureManager::Existing(), nullptr);
    EXPECT_EQ(Core::Instance().GetDevice(), nullptr);
}

}  // namespace
