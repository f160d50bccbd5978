// ShaderStage: layers, the stage record both ways, and the states its apply
// leaves on the device.
#include "engine/core/ShaderStage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bkcode/common/BKException.h"
#include "engine/core/Core.h"
#include "engine/core/Texture.h"
#include "engine/core/TextureManager.h"
#include "tests/engine/core/RecordBytes.h"
#include "tests/engine/core/ShaderTestSupport.h"
#include "tests/engine/core/TextureTestSupport.h"

namespace {

namespace gfx = fendrel::gfx;
using Brakko::Data::Exceptions::CBKException;
using molvar::ShaderStage;
using molvar::TextureManager;
using molvar::test::ReadRecord;
using molvar::test::RecordBytes;
using molvar::test::WriteRecord;

// Reading a record loads textures through the TextureManager singleton, so the fixture destroys it
// after each test and captures the log meanwhile.
class ShaderStageRecord : public ::testing::Test {
protected:
    ~ShaderStageRecord() override { TextureManager::Destroy(); }
    std::string m_CErrors;
    FoundationTest::ErrorLogCapture m_CCapture{&m_CErrors};
};

// Two layers (the first unnamed), non-default operations, a shader.
RecordBytes TwoLayerRecord()
{
    // One line per colour or alpha block.
    // clang-format off
    return RecordBytes()
        .Int32(2)
        .Float(0.75f)
        .String("")
        .String("rust.jpg")
        .Int32(4).Int32(2).Int32(0)
        .Int32(7).Int32(1).Int32(2)
        .Int32(4).Int32(1).Int32(2)
        .Int32(2).Int32(2).Int32(0)
        .Byte(1)
        .String("diffuse.vsh")
        .Int32(3).Int32(3).Int32(3);
    // clang-format on
}

TEST(ShaderStage, DefaultsAndLayerBounds)
{
    // A fresh stage has no layers, factor 1 and no shader, and even Layer(0) throws.
    ShaderStage stage;
    EXPECT_EQ(stage.GetLayerCount(), 0);
    EXPECT_FLOAT_EQ(stage.GetStageFactor(), 1.0f);
    EXPECT_FALSE(stage.HasShader());
    EXPECT_THROW(stage.Layer(0), CBKException);

    // Empty names still create layers: filling each of the kMaxLayers slots gives 8 layers, none
    // of them named.
    for (int j = 0; j < ShaderStage::kMaxLayers; ++j)
        ASSERT_TRUE(stage.SetLayerTexture(j, ""));
    EXPECT_EQ(stage.GetLayerCount(), 8);
    EXPECT_EQ(stage.GetNamedLayerCount(), 0);
    // Index 8, one past the last slot, is refused with false instead of throwing.
    EXPECT_FALSE(stage.SetLayerTexture(8, "x.jpg"));

    // Layer 0 defaults to colour = texture times diffuse and alpha = current times texture.
    const auto& first = stage.Layer(0);
    EXPECT_EQ(first.m_CColor.m_dwOperation, gfx::TOP::Modulate);
    EXPECT_EQ(first.m_CColor.m_dwArg1, gfx::TA::Texture);
    EXPECT_EQ(first.m_CColor.m_dwArg2, gfx::TA::Diffuse);
    EXPECT_EQ(first.m_CAlpha.m_dwOperation, gfx::TOP::Modulate);
    EXPECT_EQ(first.m_CAlpha.m_dwArg1, gfx::TA::Current);
    EXPECT_EQ(first.m_CAlpha.m_dwArg2, gfx::TA::Texture);
    // Defaults differ by slot: the last layer's colour operation starts disabled.
    const auto& last = stage.Layer(7);
    EXPECT_EQ(last.m_CColor.m_dwOperation, gfx::TOP::Disable);
    EXPECT_EQ(last.m_CAlpha.m_dwArg2, gfx::TA::Texture);

    try {
        stage.Layer(8);
        FAIL() << "Layer(8) returned";
    } catch (const CBKException& e) {
        EXPECT_STREQ(e.GetMessage(), "[molvar][ShaderStage]: Layer to high or to low!");
    }
    EXPECT_THROW(stage.Layer(-1), CBKException);
}

TEST(ShaderStage, NamingALayerTwiceCountsItOnce)
{
    ShaderStage stage;
    // Setting layer 2 creates layers 0 to 2, hence a count of 3, and renaming it keeps the named
    // count at 1.
    stage.SetLayerTexture(2, "a.jpg");
    stage.SetLayerTexture(2, "b.jpg");
    EXPECT_EQ(stage.GetLayerCount(), 3);
    EXPECT_EQ(stage.GetNamedLayerCount(), 1);
    // Clearing the name keeps the layer but drops it from the named count. m_bFlag is set on the
    // cleared layer, as on the unnamed layer 0 of the record test.
    stage.ClearLayerTexture(2);
    EXPECT_EQ(stage.GetNamedLayerCount(), 0);
    EXPECT_TRUE(stage.Layer(2).m_CColor.m_bFlag);
}

TEST_F(ShaderStageRecord, ReadsAndWritesTheSameBytes)
{
    // Reading and then writing must reproduce the record byte for byte.
    const std::string bytes = TwoLayerRecord().Bytes();
    ShaderStage stage;
    // No serialization context is passed; the cast gives the null pointer the context type.
    ReadRecord(stage, bytes, static_cast<Brakko::Data::Serialization::CBKSerializationContext*>(nullptr));

    EXPECT_EQ(stage.GetLayerCount(), 2);
    EXPECT_EQ(stage.GetNamedLayerCount(), 1);
    EXPECT_FLOAT_EQ(stage.GetStageFactor(), 0.75f);
    EXPECT_TRUE(stage.HasShader());
    EXPECT_STREQ(stage.GetShaderName().c_str(), "diffuse.vsh");
    EXPECT_TRUE(stage.Layer(0).m_CColor.m_bFlag);
    EXPECT_FALSE(stage.Layer(1).m_CColor.m_bFlag);
    EXPECT_EQ(stage.Layer(1).m_CColor.m_dwOperation, 7u);
    EXPECT_EQ(stage.Layer(1).m_CAlpha.m_dwOperation, 2u);
    // The named layer's texture went through the texture manager.
    EXPECT_TRUE(TextureManager::Instance().Contains("rust.jpg"));
    EXPECT_EQ(stage.Layer(1).m_pTexture, TextureManager::Instance().Find("rust.jpg"));

    EXPECT_EQ(WriteRecord(stage, static_cast<Brakko::Data::Serialization::CBKSerializationContext*>(nullptr)), bytes);
}

TEST_F(ShaderStageRecord, AnEmptyStageWritesCountFactorFlagNameAndTrailer)
{
    // An empty stage still writes a layer count of 0, factor 1, a zero shader flag, an empty name
    // and the three trailer values.
    ShaderStage stage;
    const std::string expected =
        RecordBytes().Int32(0).Float(1.0f).Byte(0).String("").Int32(3).Int32(3).Int32(3).Bytes();
    EXPECT_EQ(WriteRecord(stage, static_cast<Brakko::Data::Serialization::CBKSerializationContext*>(nullptr)),
              expected);
}

TEST_F(ShaderStageRecord, ABadRecordThrowsNamingTheFieldAndChangesNothing)
{
    const std::string good = TwoLayerRecord().Bytes();
    // Each case holds a broken record and the text its message must name. The shader-name cut
    // drops the 12 trailer bytes and 5 more, ending inside the name. The trailer cut removes 2 of
    // its 12 bytes. A single byte after the count is too short for the factor, and a length of
    // 1000000 runs past the three bytes that follow.
    const struct {
        const char* what;
        std::string bytes;
        const char* field;
    } cases[] = {
        {"nine layers", RecordBytes().Int32(9).Float(1).Bytes(), "layer count 9"},
        {"negative layers", RecordBytes().Int32(-1).Float(1).Bytes(), "layer count -1"},
        {"name past the end", RecordBytes().Int32(1).Float(1).Int32(1000000).Raw("abc").Bytes(), "layer 0 name"},
        {"negative name", RecordBytes().Int32(1).Float(1).Int32(-5).Bytes(), "layer 0 name"},
        {"shader name past the end", good.substr(0, good.size() - 12 - 5), "shader name"},
        {"cut in the trailer", good.substr(0, good.size() - 2), "trailing values"},
        {"cut in the factor", RecordBytes().Int32(1).Raw("\x01").Bytes(), "stage factor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShaderStage stage;
        // The stage starts non-empty, with one layer and a shader, so a read that reset it would
        // show in the written bytes.
        stage.SetLayerTexture(0, "");
        stage.SetShader("ambient.vsh");
        const std::string before =
            WriteRecord(stage, static_cast<Brakko::Data::Serialization::CBKSerializationContext*>(nullptr));
        try {
            ReadRecord(stage, c.bytes, static_cast<Brakko::Data::Serialization::CBKSerializationContext*>(nullptr));
            ADD_FAILURE() << "no exception";
        } catch (const CBKException& e) {
            const std::string message = e.GetMessage();
            // An rfind from position 0 only matches at the start, so the message must begin with
            // the prefix.
            EXPECT_EQ(message.rfind("[molvar][ShaderStage]: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.field), std::string::npos) << message;
        }
        // A failed read leaves the stage exactly as it was.
        EXPECT_EQ(WriteRecord(stage, static_cast<Brakko::Data::Serialization::CBKSerializationContext*>(nullptr)),
                  before);
    }
}

class ShaderStageOnDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without an off-screen device the tests are skipped, not failed.
        if (!m_CCore.Started())
            GTEST_SKIP() << "no off-screen device";
        TextureManager& textures = TextureManager::Instance();
        // A blank 2D texture and a registered cube texture are set up for the layers to bind.
        ASSERT_TRUE(textures.CreateBlank("flat", 4, 4));
        ASSERT_TRUE(textures.Register(new molvar::CubeTexture("sky", 4, 1), false));
    }

    // The starting value stays if the getter writes nothing, so an expectation then fails instead
    // of reading zero.
    std::uint32_t StageState(std::uint32_t stage, std::uint32_t state)
    {
        std::uint32_t value = 0xDEADBEEF;
        molvar::Core::Instance().GetDevice()->GetTextureStageState(stage, state, &value);
        return value;
    }
    std::uint32_t SamplerState(std::uint32_t sampler, std::uint32_t state)
    {
        std::uint32_t value = 0xDEADBEEF;
        molvar::Core::Instance().GetDevice()->GetSamplerState(sampler, state, &value);
        return value;
    }
    // The reference the getter returns is released at once, and the pointer is used only to
    // compare identity.
    gfx::BaseTexture* BoundTexture(std::uint32_t stage)
    {
        gfx::BaseTexture* texture = nullptr;
        molvar::Core::Instance().GetDevice()->GetTexture(stage, &texture);
        if (texture)
            texture->Release();
        return texture;
    }

    std::string m_CErrors;
    FoundationTest::ErrorLogCapture m_CCapture{&m_CErrors};
    // Declared after the capture, so it is built after it and errors from starting the device are
    // captured.
    molvar::test::SingletonCoreOnDevice m_CCore{16, 10};
};

TEST_F(ShaderStageOnDevice, ApplyBindsLayersAndDisablesTheStagesAbove)
{
    molvar::Core& core = molvar::Core::Instance();
    ShaderStage stage;
    stage.SetLayerTexture(0, "flat");
    stage.SetLayerTexture(1, "sky");
    // Layer 2 exists but names no texture.
    stage.SetLayerTexture(2, "");
    // Something left on stage 3 by an earlier draw.
    core.SetTexture(3, TextureManager::Instance().GetTexture("flat")->GetDeviceTexture());
    // A stale texture and colour operation are left on stage 3, which apply must clear.
    core.SetTextureStageState(3, gfx::TSS::ColorOp, gfx::TOP::Modulate);

    // States are read back from the device below, so they are flushed first.
    stage.ApplyTextures();
    stage.ApplyStageOperations();
    ASSERT_EQ(core.BKFlushStates(), gfx::Res::Ok);

    auto* flat = TextureManager::Instance().GetTexture("flat");
    auto* sky = TextureManager::Instance().GetTexture("sky");
    EXPECT_EQ(BoundTexture(0), flat->GetDeviceTexture());
    EXPECT_EQ(BoundTexture(1), sky->GetDeviceTexture());
    // Neither the unnamed layer nor the stale stage 3 keeps a texture.
    EXPECT_EQ(BoundTexture(2), nullptr);
    EXPECT_EQ(BoundTexture(3), nullptr);
    EXPECT_EQ(StageState(0, gfx::TSS::TexCoordIndex), 0u);
    // A cube without a shader: reflection vector, coordinate index 1.
    EXPECT_EQ(StageState(1, gfx::TSS::TexCoordIndex), gfx::TCI::CameraSpaceReflectionVector | 1u);
    // The three layers modulate colour and leave texture transforms off.
    for (std::uint32_t j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(StageState(j, gfx::TSS::ColorOp), gfx::TOP::Modulate);
        EXPECT_EQ(StageState(j, gfx::TSS::TextureTransformFlags), gfx::TTFF::Disable);
    }
    EXPECT_EQ(StageState(0, gfx::TSS::ColorArg1), gfx::TA::Texture);
    EXPECT_EQ(StageState(0, gfx::TSS::AlphaArg1), gfx::TA::Current);
    EXPECT_EQ(StageState(1, gfx::TSS::AlphaOp), gfx::TOP::Disable);
    // Every stage above the last layer, up to 7, is switched off for both colour and alpha.
    for (std::uint32_t j = 3; j < 8; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(StageState(j, gfx::TSS::ColorOp), gfx::TOP::Disable);
        EXPECT_EQ(StageState(j, gfx::TSS::AlphaOp), gfx::TOP::Disable);
    }
    // Sampler states come from each bound texture's own settings, and the cube also gets linear
    // mip filtering and anisotropy 4.
    EXPECT_EQ(SamplerState(0, gfx::SAMP::AddressU), flat->GetAddressMode());
    EXPECT_EQ(SamplerState(1, gfx::SAMP::MinFilter), sky->GetMinFilter());
    EXPECT_EQ(SamplerState(1, gfx::SAMP::MagFilter), sky->GetMagFilter());
    EXPECT_EQ(SamplerState(1, gfx::SAMP::MipFilter), gfx::Filter::Linear);
    EXPECT_EQ(SamplerState(1, gfx::SAMP::MaxAnisotropy), 4u);

    // With a shader the cube takes its own coordinate set.
    stage.SetShader("envmap.vsh");
    // Only the textures are applied again, and with envmap.vsh set the cube's coordinate index
    // becomes plain set 1.
    stage.ApplyTextures();
    core.BKFlushStates();
    EXPECT_EQ(StageState(1, gfx::TSS::TexCoordIndex), 1u);
}

TEST_F(ShaderStageOnDevice, AStageWithoutLayersEmptiesStageZero)
{
    molvar::Core& core = molvar::Core::Instance();
    // A texture left on stage 0, which an empty stage must unbind.
    core.SetTexture(0, TextureManager::Instance().GetTexture("flat")->GetDeviceTexture());
    ShaderStage stage;
    stage.ApplyTextures();
    stage.ApplyStageOperations();
    core.BKFlushStates();
    EXPECT_EQ(BoundTexture(0), nullptr);
    EXPECT_EQ(StageState(0, gfx::TSS::ColorOp), gfx::TOP::Disable);
}

TEST(ShaderStageShader, ApplyBindsTheNamedProgramsOrNone)
{
    molvar::test::StartedShaderManager shaders(16, 10);
    if (!shaders.Started())
        GTEST_SKIP() << "no off-screen device";
    gfx::Device& device = *molvar::Core::Instance().GetDevice();
    const molvar::Shader* ambient = shaders.Manager().GetShader("ambient.vsh");
    ASSERT_NE(ambient, nullptr);
    // ambient.vsh has both programs, so a later clear is visible on both.
    ASSERT_NE(ambient->GetVertexShader(), nullptr);
    ASSERT_NE(ambient->GetPixelShader(), nullptr);
    // Reads the bound vertex and pixel programs, releases the references the getters return, and
    // pairs the pointers as void* so one comparison covers both.
    auto bound = [&device] {
        gfx::VertexShader* vertex = nullptr;
        gfx::PixelShader* pixel = nullptr;
        device.GetVertexShader(&vertex);
        device.GetPixelShader(&pixel);
        if (vertex)
            vertex->Release();
        if (pixel)
            pixel->Release();
        return std::make_pair(static_cast<void*>(vertex), static_cast<void*>(pixel));
    };

    ShaderStage stage;
    stage.SetShader("ambient.vsh");
    stage.ApplyShader();
    EXPECT_EQ(bound(), std::make_pair(static_cast<void*>(ambient->GetVertexShader()),
                                      static_cast<void*>(ambient->GetPixelShader())));

    // An unknown name clears both, and is reported once however often it is asked for.
    stage.SetShader("missing.vsh");
    // Applied twice, to show that the missing name is logged only once.
    stage.ApplyShader();
    stage.ApplyShader();
    EXPECT_EQ(bound(), std::make_pair(static_cast<void*>(nullptr), static_cast<void*>(nullptr)));
    const std::string line = "Couldn't find requested shader missing.vsh";
    const std::size_t first = shaders.errors.find(line);
    EXPECT_NE(first, std::string::npos) << shaders.errors;
    EXPECT_EQ(shaders.errors.find(line, first + 1), std::string::npos);

    // Without a shader: cleared, whatever was bound.
    ShaderStage plain;
    // The other stage binds ambient first, so the plain stage's apply has something to clear.
    stage.SetShader("ambient.vsh");
    stage.ApplyShader();
    plain.ApplyShader();
    EXPECT_EQ(bound(), std::make_pair(static_cast<void*>(nullptr), static_cast<void*>(nullptr)));
}

}  // namespace
