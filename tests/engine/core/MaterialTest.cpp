// Material and the material managers: opacity and stage slots, the standard
// material record in both colour forms, what Apply leaves on the device, and
// materials made by name.
#include "engine/core/Material.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Data/Serialization/BKSerializationContext.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "engine/core/Core.h"
#include "engine/core/MaterialManager.h"
#include "engine/core/Texture.h"
#include "engine/core/TextureManager.h"
#include "tests/engine/core/RecordBytes.h"
#include "tests/engine/core/TextureTestSupport.h"

namespace {

namespace gfx = fendrel::gfx;
using Brakko::Common::CBKLog;
using Brakko::Data::Exceptions::CBKException;
using Brakko::Data::Serialization::CBKBinaryContext;
using molvar::Color;
using molvar::Material;
using molvar::ShaderStage;
using molvar::test::ReadRecord;
using molvar::test::RecordBytes;
using molvar::test::WriteRecord;

// Points the debug log at a string for the life of the object.
class DebugLogCapture {
public:
    // Closes any open debug log and installs a factory that writes into sink. Calling DebugLog()
    // once then makes the stream now, and clearing sink drops anything written while it opened, so
    // the test sees only its own text.
    explicit DebugLogCapture(std::string* sink)
    {
        CBKLog::Instance().CloseDebugLog();
        CBKLog::Instance().SetFactory(CBKLog::eDebug,
                                      [sink] { return CBKLog::StreamPtr(new FoundationTest::CaptureStream(sink)); });
        CBKLog::Instance().DebugLog();
        sink->clear();
    }
    // Closes the log and removes the factory, so later tests do not write into a string that no
    // longer exists.
    ~DebugLogCapture()
    {
        CBKLog::Instance().CloseDebugLog();
        CBKLog::Instance().SetFactory(CBKLog::eDebug, nullptr);
    }
};

// A stage record without layers: factor and shader name.
RecordBytes StageRecord(float factor, const std::string& shader)
{
    // The flag byte before the name is 1 only for a non-empty shader; the nameless stage in slot 6
    // writes 0.
    return RecordBytes().Int32(0).Float(factor).Byte(shader.empty() ? 0 : 1).String(shader).Int32(3).Int32(3).Int32(3);
}

// The record after the colours: power, opacity, the four flag bytes (the
// first one of no meaning to the engine), blend values, and stages in slots
// 2 and 6.
RecordBytes RecordTail()
{
    // The test reads these values back as follows. Power is 12.5 and opacity 0.25, then the extra
    // flag 0xB6. The next three bytes come back as alpha blending on, specular on and vertex
    // colours off. After three blend Int32s, each stage slot from 0 to 6 has a presence byte: 1 in
    // slots 2 and 6, each followed by its stage record.
    return RecordBytes()
        .Float(12.5f)
        .Float(0.25f)
        .Byte(0xB6)
        .Byte(1)
        .Byte(1)
        .Byte(0)
        .Int32(1)
        .Int32(2)
        .Int32(2)
        .Byte(0)
        .Byte(0)
        .Byte(1)
        .Raw(StageRecord(0.5f, "specular.vsh").Bytes())
        .Byte(0)
        .Byte(0)
        .Byte(0)
        .Byte(1)
        .Raw(StageRecord(1.0f, "").Bytes());
}

// Takes bytes by value and returns the extended copy, so callers assign the result back.
RecordBytes FloatColours(RecordBytes bytes, float r, float g, float b, float a)
{
    return bytes.Float(r).Float(g).Float(b).Float(a);
}

// Each test ends by destroying the texture manager singleton. m_CErrors is declared before
// m_CCapture, so the string exists when the capture takes its address and outlives it.
class MaterialRecord : public ::testing::Test {
protected:
    ~MaterialRecord() override { molvar::TextureManager::Destroy(); }
    std::string m_CErrors;
    FoundationTest::ErrorLogCapture m_CCapture{&m_CErrors};
};

TEST(Material, DefaultsAndOpacity)
{
    Material material("Stone");
    EXPECT_STREQ(material.GetName().c_str(), "Stone");
    EXPECT_FLOAT_EQ(material.GetOpacity(), 1.0f);
    EXPECT_FALSE(material.GetAlphaBlending());
    EXPECT_EQ(material.GetBlendOperation(), gfx::BlendOp::Add);
    EXPECT_EQ(material.GetSourceBlend(), gfx::Blend::SrcAlpha);
    EXPECT_EQ(material.GetDestinationBlend(), gfx::Blend::InvSrcAlpha);
    EXPECT_FLOAT_EQ(material.GetBumpScale(), 1.0f);
    for (int slot = 0; slot < Material::kStageSlots; ++slot)
        EXPECT_EQ(material.GetStage(slot), nullptr);

    // Opacity 1 on a fresh material leaves blending off; any lower value turns it on.
    material.SetOpacity(1.0f);
    EXPECT_FALSE(material.GetAlphaBlending());
    material.SetOpacity(0.5f);
    EXPECT_TRUE(material.GetAlphaBlending());
    // Back to opaque: blending stays until switched off.
    material.SetOpacity(1.0f);
    EXPECT_TRUE(material.GetAlphaBlending());

    material.SetDiffuse(Color(0.5f, 0.25f, 1.0f, 1.0f));
    material.SetSpecularPower(8.0f);
    // SetDiffuse and SetSpecularPower both show up in the material record.
    EXPECT_FLOAT_EQ(material.GetMaterialRecord().diffuse.g, 0.25f);
    EXPECT_FLOAT_EQ(material.GetMaterialRecord().power, 8.0f);
}

TEST(Material, OverwritingAStageSlotLogsAndDeletesTheOldStage)
{
    std::string debug;
    DebugLogCapture capture(&debug);
    Material material("Stone");
    material.SetStage(3, std::make_unique<ShaderStage>());
    EXPECT_EQ(debug, "");
    auto second = std::make_unique<ShaderStage>();
    // The raw pointer is taken before the move, because second is empty afterwards.
    ShaderStage* kept = second.get();
    material.SetStage(3, std::move(second));
    // The text is matched exactly as the code logs it.
    EXPECT_NE(debug.find("[molvar][material]: Pass 3 was occuppied...overwriting."), std::string::npos) << debug;
    EXPECT_EQ(material.GetStage(3), kept);
    // Slot 7 is rejected with CBKException and stays empty.
    EXPECT_THROW(material.SetStage(7, std::make_unique<ShaderStage>()), CBKException);
    EXPECT_EQ(material.GetStage(7), nullptr);
}

TEST(Material, UnloadKeepsTheStagesForTheNextLoad)
{
    Material material("Stone");
    auto stage = std::make_unique<ShaderStage>();
    stage->SetShader("diffuse.vsh");
    material.SetStage(1, std::move(stage));
    // Unloading clears IsLoaded but keeps the stages, so the second Load works from the same stage
    // and shader name.
    EXPECT_TRUE(material.Load());
    material.Unload();
    EXPECT_FALSE(material.IsLoaded());
    ASSERT_NE(material.GetStage(1), nullptr);
    EXPECT_STREQ(material.GetStage(1)->GetShaderName().c_str(), "diffuse.vsh");
    EXPECT_TRUE(material.Load());
}

// Floats are read alike at version 35, version 31 and no version (-1), and written back byte for
// byte. Packed ARGB words at version 30 are read into floats and written as floats. For example,
// 0xFF332211 becomes (0x33, 0x22, 0x11)/255 with alpha 1, 0x80FFFFFF becomes white with alpha
// 0x80/255, and 0x000000FF becomes blue 1 with alpha 0.
TEST_F(MaterialRecord, ReadsBothColourFormsAndWritesFloats)
{
    RecordBytes floats = RecordBytes().String("Glass");
    floats = FloatColours(floats, 1.0f, 0.5f, 0.25f, 1.0f);
    floats = FloatColours(floats, 0.2f, 0.2f, 0.2f, 1.0f);
    floats = FloatColours(floats, 2.0f, 2.0f, 2.0f, 1.0f);  // beyond 1: kept as written
    floats = FloatColours(floats, 0.0f, 0.0f, 0.0f, 0.0f);
    floats.Raw(RecordTail().Bytes());

    // The same material as packed ARGB words, as older files have it.
    const std::string packed = RecordBytes()
                                   .String("Glass")
                                   .Int32(std::int32_t(0xFF332211u))
                                   .Int32(std::int32_t(0x80FFFFFFu))
                                   .Int32(0x000000FF)
                                   .Int32(0)
                                   .Raw(RecordTail().Bytes())
                                   .Bytes();
    // The float record the packed input must be written back as.
    RecordBytes packedAsFloats = RecordBytes().String("Glass");
    packedAsFloats = FloatColours(packedAsFloats, 0x33 / 255.0f, 0x22 / 255.0f, 0x11 / 255.0f, 1.0f);
    packedAsFloats = FloatColours(packedAsFloats, 1.0f, 1.0f, 1.0f, 0x80 / 255.0f);
    packedAsFloats = FloatColours(packedAsFloats, 0.0f, 0.0f, 1.0f, 0.0f);
    packedAsFloats = FloatColours(packedAsFloats, 0.0f, 0.0f, 0.0f, 0.0f);
    packedAsFloats.Raw(RecordTail().Bytes());

    const struct {
        const char* what;
        int version;
        std::string bytes;
        std::string written;
    } cases[] = {
        {"floats, version 35", 35, floats.Bytes(), floats.Bytes()},
        {"floats, version 31", 31, floats.Bytes(), floats.Bytes()},
        {"floats, no version", -1, floats.Bytes(), floats.Bytes()},
        {"packed, version 30", 30, packed, packedAsFloats.Bytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CBKBinaryContext context;
        context.SetVersion(c.version);
        // The name is empty here so that "Glass" can only come from the record.
        Material material("");
        ReadRecord(material, c.bytes, &context);
        EXPECT_STREQ(material.GetName().c_str(), "Glass");
        EXPECT_FLOAT_EQ(material.GetSpecularPower(), 12.5f);
        EXPECT_FLOAT_EQ(material.GetOpacity(), 0.25f);
        EXPECT_EQ(material.GetExtraFlag(), 0xB6);
        EXPECT_TRUE(material.GetAlphaBlending());
        EXPECT_TRUE(material.GetSpecularOn());
        EXPECT_FALSE(material.GetUseVertexColors());
        EXPECT_EQ(material.GetSourceBlend(), gfx::Blend::One);
        EXPECT_EQ(material.GetStage(0), nullptr);
        ASSERT_NE(material.GetStage(2), nullptr);
        EXPECT_STREQ(material.GetStage(2)->GetShaderName().c_str(), "specular.vsh");
        EXPECT_NE(material.GetStage(6), nullptr);
        // The stage factor reported is that of the slot 2 stage, 0.5.
        EXPECT_FLOAT_EQ(material.GetStageFactor(), 0.5f);
        // After a read, the record's diffuse and the Color accessor must agree.
        EXPECT_FLOAT_EQ(material.GetMaterialRecord().diffuse.r, material.GetDiffuse().GetR());
        // Writing uses the same context, so its version is in force, yet all four cases write
        // floats.
        EXPECT_EQ(WriteRecord(material, &context), c.written);
    }
}

TEST_F(MaterialRecord, AShortRecordThrowsAndChangesNothing)
{
    RecordBytes bytes = RecordBytes().String("Glass");
    for (int i = 0; i < 4; ++i)
        bytes = FloatColours(bytes, 1, 1, 1, 1);
    const std::string whole = bytes.Raw(RecordTail().Bytes()).Bytes();
    CBKBinaryContext context;
    context.SetVersion(35);
    // The record is cut at four points: 3 bytes in, 40 bytes in, 30 bytes from the end and 1 byte
    // from the end.
    for (const std::size_t cut : {std::size_t(3), std::size_t(40), whole.size() - 30, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        Material material("Stone");
        material.SetSpecularPower(3.0f);
        // The record as written before the read; comparing after the throw shows the material was
        // left as it was.
        const std::string before = WriteRecord(material, &context);
        try {
            ReadRecord(material, whole.substr(0, cut), &context);
            // ADD_FAILURE does not stop the test, so the unchanged check below still runs for this
            // cut.
            ADD_FAILURE() << "no exception";
        } catch (const CBKException& e) {
            EXPECT_NE(std::string(e.GetMessage()).find("[molvar]["), std::string::npos) << e.GetMessage();
        }
        EXPECT_EQ(WriteRecord(material, &context), before);
    }
}

// Names are matched without regard to case: "Stone", "stone" and "STONE" are one material. A
// second Load of a known name returns false and keeps the same object, and the count stays at 1.
// An unknown name returns null and logs an error.
TEST(MaterialManager, LoadMakesADefaultMaterialOnlyForANewName)
{
    std::string errors;
    FoundationTest::ErrorLogCapture capture(&errors);
    molvar::MaterialManager manager;
    EXPECT_TRUE(manager.Load("Stone"));
    Material* stone = manager.GetMaterial("stone");
    ASSERT_NE(stone, nullptr);
    stone->SetOpacity(0.5f);
    EXPECT_FALSE(manager.Load("STONE"));
    EXPECT_EQ(manager.GetMaterial("Stone"), stone);
    EXPECT_EQ(manager.GetCount(), 1u);
    EXPECT_EQ(manager.GetMaterial("Wood"), nullptr);
    EXPECT_NE(errors.find("[molvar]: Requested unknown Ressource: Wood."), std::string::npos);

    // Instance creates the singleton, Existing returns it, and Destroy clears it to null; a second
    // Destroy with none left is also called.
    auto& global = molvar::MaterialManagerSingleton::Instance();
    EXPECT_EQ(molvar::MaterialManagerSingleton::Existing(), &global);
    EXPECT_TRUE(global.Load("Stone"));
    molvar::MaterialManagerSingleton::Destroy();
    EXPECT_EQ(molvar::MaterialManagerSingleton::Existing(), nullptr);
    molvar::MaterialManagerSingleton::Destroy();
}

class MaterialOnDevice : public ::testing::Test {
protected:
    // Tests that need a device are skipped when the off-screen device could not start.
    void SetUp() override
    {
        if (!m_CCore.Started())
            GTEST_SKIP() << "no off-screen device";
    }
    std::uint32_t RenderState(std::uint32_t state)
    {
        // Preset so that a Get which writes nothing does not read as 0 or 1.
        std::uint32_t value = 0xDEADBEEF;
        molvar::Core::Instance().GetDevice()->GetRenderState(state, &value);
        return value;
    }

    // Declared in this order: the error capture is built before m_CCore starts the device, so
    // start-up errors are caught too.
    std::string m_CErrors;
    FoundationTest::ErrorLogCapture m_CCapture{&m_CErrors};
    molvar::test::SingletonCoreOnDevice m_CCore{16, 10};
};

TEST_F(MaterialOnDevice, ApplyLeavesTheMaterialsStates)
{
    molvar::Core& core = molvar::Core::Instance();
    gfx::Device& device = *core.GetDevice();
    Material material("Glass");
    material.SetDiffuse(Color(0.5f, 0.25f, 0.125f, 1.0f));
    material.SetSpecular(Color(0.75f, 0.5f, 0.25f, 1.0f));
    material.SetSpecularPower(16.0f);
    material.SetSpecularOn(true);
    material.SetUseVertexColors(true);
    material.SetBlend(gfx::BlendOp::Add, gfx::Blend::One, gfx::Blend::One);
    material.SetOpacity(0.5f);
    material.Apply();
    // Render states wait in the Core's caches until this flush.
    ASSERT_EQ(core.BKFlushStates(), gfx::Res::Ok);

    EXPECT_EQ(RenderState(gfx::RS::SpecularEnable), 1u);
    EXPECT_EQ(RenderState(gfx::RS::ColorVertex), 1u);
    EXPECT_EQ(RenderState(gfx::RS::DiffuseMaterialSource), gfx::MaterialSource::Color1);
    EXPECT_EQ(RenderState(gfx::RS::SpecularMaterialSource), gfx::MaterialSource::Color1);
    EXPECT_EQ(RenderState(gfx::RS::SrcBlend), gfx::Blend::One);
    EXPECT_EQ(RenderState(gfx::RS::DestBlend), gfx::Blend::One);
    EXPECT_EQ(RenderState(gfx::RS::BlendOp), gfx::BlendOp::Add);
    float c15[4] = {}, pc1[4] = {}, pc9[4] = {};
    // Read back: vertex constant 15 w holds the power (16), pixel constant 1 the specular (0.75,
    // _, 0.25), and pixel constant 9 the diffuse red 0.5 with 0.5 in w. That w matches the
    // opacity, not the diffuse alpha of 1.
    device.GetVertexShaderConstantF(15, c15, 1);
    device.GetPixelShaderConstantF(1, pc1, 1);
    device.GetPixelShaderConstantF(9, pc9, 1);
    EXPECT_FLOAT_EQ(c15[3], 16.0f);
    EXPECT_FLOAT_EQ(pc1[0], 0.75f);
    EXPECT_FLOAT_EQ(pc1[2], 0.25f);
    EXPECT_FLOAT_EQ(pc9[0], 0.5f);
    EXPECT_FLOAT_EQ(pc9[3], 0.5f);
    gfx::Material applied{};
    device.GetMaterial(&applied);
    EXPECT_FLOAT_EQ(applied.diffuse.g, 0.25f);
    EXPECT_FLOAT_EQ(applied.power, 16.0f);

    // Opaque, no specular, no vertex colours: the blend states stay as they were.
    Material plain("Plain");
    plain.SetBlend(gfx::BlendOp::Subtract, gfx::Blend::Zero, gfx::Blend::Zero);
    plain.Apply();
    core.BKFlushStates();
    EXPECT_EQ(RenderState(gfx::RS::SpecularEnable), 0u);
    EXPECT_EQ(RenderState(gfx::RS::ColorVertex), 0u);
    EXPECT_EQ(RenderState(gfx::RS::DiffuseMaterialSource), gfx::MaterialSource::Material);
    EXPECT_EQ(RenderState(gfx::RS::SrcBlend), gfx::Blend::One);
    device.GetPixelShaderConstantF(9, pc9, 1);
    // The diffuse red of a material that never set one is 1.
    EXPECT_FLOAT_EQ(pc9[0], 1.0f);
    EXPECT_EQ(m_CErrors.find("Could not set material"), std::string::npos);
}

// A one-level A8R8G8B8 texture of one colour, registered with the texture manager.
void RegisterFilledTexture(const char* name, std::uint32_t argb)
{
    // A 2 x 2 texture with one level.
    auto texture = std::make_unique<molvar::Texture>(name, gfx::Fmt::A8R8G8B8, 2, 2, 1, 0);
    gfx::LockedRect locked{};
    ASSERT_TRUE(texture->GetTexture());
    ASSERT_EQ(texture->GetTexture()->LockRect(0, &locked, nullptr, 0), gfx::Res::Ok);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.bits) + y * locked.pitch)[x] = argb;
    texture->GetTexture()->UnlockRect(0);
    // release hands the texture to the manager once Register takes it.
    ASSERT_TRUE(molvar::TextureManager::Instance().Register(texture.release(), false));
}

// The stage under test goes into slot 1, 0 or 6, with a factor-only stage of 0.3 in slot 2. In
// slot 6 the layers merge into one texture named after the second layer, then the first, then
// "_AUTOGENALPHA". For example, "wood" and "mask" become "maskwood_AUTOGENALPHA", and a single
// "wood" becomes "woodwood_AUTOGENALPHA". A missing file's layer is not merged.
TEST_F(MaterialOnDevice, AfterReadPicksShadersAndMergesTheAlphaLayers)
{
    RegisterFilledTexture("wood", 0xFF804020u);
    RegisterFilledTexture("mask", 0xFF646464u);
    const struct {
        const char* what;
        int slot;
        const char* shader;  // null: none set
        std::vector<const char*> layers;
        const char* expectedShader;
        std::vector<const char*> expectedLayers;
        bool whiteDiffuse;
    } cases[] = {
        {"per-light, no layers", 1, "", {}, "amb_diffuse_perpixel.vsh", {}, false},
        {"per-light, default, textured", 1, "default", {"wood"}, "amb_diffuse_perpixel_tex.vsh", {"wood"}, false},
        {"per-light, a lights shader", 1, "amb_diffuse_2_lights.vsh", {}, "amb_diffuse_perpixel.vsh", {}, false},
        {"per-light, no shader at all", 1, nullptr, {"", "wood"}, "amb_diffuse_perpixel_tex.vsh", {"", "wood"}, false},
        {"per-light keeps diffuse.vsh", 1, "diffuse.vsh", {"wood"}, "diffuse.vsh", {"wood"}, false},
        {"ambient slot untouched", 0, nullptr, {"wood"}, "", {"wood"}, false},
        {"alpha, no layers", 6, "", {}, "amb_diffuse_perpixel.vsh", {}, false},
        {"alpha, one layer", 6, "amb_diffuse.vsh", {"wood"}, "alphamap_notex.vsh", {"woodwood_AUTOGENALPHA"}, false},
        {"alpha, two layers", 6, "", {"wood", "mask"}, "alphamap.vsh", {"maskwood_AUTOGENALPHA"}, true},
        {"alpha, own shader, two layers",
         6,
         "envmap.vsh",
         {"wood", "mask"},
         "envmap.vsh",
         {"maskwood_AUTOGENALPHA"},
         true},
        {"alpha, one missing layer", 6, "", {"gone.jpg"}, "alphamap_notex.vsh", {"gone.jpg"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Material material("Glass");
        material.SetDiffuse(Color(0.5f, 0.5f, 0.5f, 1.0f));
        auto stage = std::make_unique<ShaderStage>();
        for (std::size_t j = 0; j < c.layers.size(); ++j)
            stage->SetLayerTexture(int(j), c.layers[j]);
        if (c.shader)
            stage->SetShader(c.shader);
        auto factor = std::make_unique<ShaderStage>();
        factor->SetStageFactor(0.3f);
        material.SetStage(2, std::move(factor));
        material.SetStage(c.slot, std::move(stage));

        material.PrepareStagesAfterRead();

        const ShaderStage& result = *material.GetStage(c.slot);
        EXPECT_STREQ(result.GetShaderName().c_str(), c.expectedShader);
        // After PrepareStagesAfterRead, slots 1 and 6 always report a shader; slot 0 reports one
        // only if it was given one.
        EXPECT_EQ(result.HasShader(), c.shader != nullptr || c.slot != 0);
        ASSERT_EQ(result.GetLayerCount(), int(c.expectedLayers.size()));
        for (std::size_t j = 0; j < c.expectedLayers.size(); ++j)
            EXPECT_STREQ(result.Layer(int(j)).m_CTextureName.c_str(), c.expectedLayers[j]);
        // Only the two-layer alpha cases set the diffuse to white, in both the Color and the
        // record.
        EXPECT_FLOAT_EQ(material.GetDiffuse().GetR(), c.whiteDiffuse ? 1.0f : 0.5f);
        EXPECT_FLOAT_EQ(material.GetMaterialRecord().diffuse.g, c.whiteDiffuse ? 1.0f : 0.5f);
        EXPECT_FLOAT_EQ(material.GetStageFactor(), 0.3f);
    }

    // The merged texture: the diffuse's colour, the mask's grey as alpha, wrapped.
    molvar::ITexture* merged = molvar::TextureManager::Instance().GetTexture("maskwood_AUTOGENALPHA");
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->GetAddressMode(), gfx::Address::Wrap);
    gfx::LockedRect locked{};
    auto* texture = static_cast<gfx::Texture*>(merged->GetDeviceTexture());
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, gfx::Lock::ReadOnly), gfx::Res::Ok);
    // The diffuse's colour 0x804020 with the mask's grey 0x64 as alpha gives the texel 0x64804020.
    EXPECT_EQ(*static_cast<const std::uint32_t*>(locked.bits), 0x64804020u);
    texture->UnlockRect(0);
}

}  // namespace
