// FX materials: which effect parameters the engine feeds and which it
// exposes, what it writes into them, declarations, procedural textures,
// includes and the binary record.
#include "engine/fx/FXMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Data/BKObject.h"
#include "bkcode/common/BKException.h"
#include "engine/core/Texture.h"
#include "engine/core/TextureManager.h"
#include "engine/fx/MatrixMath.h"
#include "tests/bkcode/common/TestSupport.h"
#include "tests/engine/core/RecordBytes.h"
#include "tests/engine/core/ShaderTestSupport.h"
#include "tests/engine/fx/FXTestSupport.h"

namespace {

namespace gfx = fendrel::gfx;
namespace efx = fendrel::fx;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;
using molvar::fx::FXMaterial;
using molvar::fx::FXParameter;
using molvar::test::ArchiveFiles;

// A vertex program that reads every input it declares, so none is dropped.
std::string Technique(const std::string& inputs, const std::string& sum)
{
    // The pixel program is constant white and the only technique is T, so any failure comes from
    // the vertex inputs or the prefix.
    return "float4 vsMain(" + inputs + ") : POSITION { return " + sum +
           "; }\n"
           "float4 psMain() : COLOR { return float4(1, 1, 1, 1); }\n"
           "technique T { pass P { VertexShader = compile vs_2_0 vsMain(); PixelShader = compile ps_2_0 psMain(); } "
           "}\n";
}

// Semantics appear in several spellings: lower case, mixed case, and WORLD_CAMERA_POSITION with an
// underscore. The group test uses WORLDCAMERAPOSITION for the same value. Besides the bound ones,
// the expected list below leaves out loose (no semantic), the sampler and the string.
const char* kDiscoveryEffect = R"(
float4x4 wvp : worldviewprojection;
float4x4 firstView : VIEW;
float4x4 secondView : VIEW;
float4 lightA : POSITION;
float4 lightB : POSITION;
float4 lightC : POSITION;
float4 lightColour : LightColor;
float4 eye : WORLD_CAMERA_POSITION;
float now : TIME;
float4 towards : DIRECTION = {0, 0, 1, 0};
float plain = 2;
float ranged < float minVal = -1; float maxVal = 1; > = 0.5;
float onlyMax < float maxVal = 7; > = 1;
int count = 3;
bool flag = true;
float2 pair = {1, 2};
float3 triple = {1, 2, 3};
float4 quad = {1, 2, 3, 4};
texture picture;
float4x4 loose;
sampler pictureSampler = sampler_state { Texture = <picture>; };
string label = "x";
)";

// Every test gets the error log collected into errors, so logged messages can be searched.
class FXMaterialTest : public ::testing::Test {
protected:
    std::string errors;
    FoundationTest::ErrorLogCapture capture{&errors};
};

TEST_F(FXMaterialTest, BindsKnownSemanticsAndExposesTheRestByKind)
{
    // Needs a started 64 by 40 device; the test stops here if it did not start.
    molvar::test::SingletonCoreOnDevice core(64, 40);
    ASSERT_TRUE(core.Started());
    // The effect is served from memory only while files lives, which is to the end of the test.
    ArchiveFiles files({{"discovery.fx", std::string(kDiscoveryEffect) +
                                             Technique("float3 p : POSITION, float3 n : NORMAL, float3 t : TANGENT",
                                                       "mul(float4(p + n + t, 1), wvp)")}});
    FXMaterial material("m");
    material.Load("discovery.fx");
    ASSERT_TRUE(material.IsLoaded());
    EXPECT_EQ(material.GetFileName(), CBKString("discovery.fx"));
    EXPECT_NE(errors.find("[molvar][fxmaterial] Tried to set directional light, this is not supported yet!"),
              std::string::npos);
    // Only two matrix semantics end up as flags. POSITION, LIGHTCOLOR, camera position and TIME
    // are filled by SetSceneValues instead.
    EXPECT_EQ(material.GetSemanticFlags(), FXMaterial::eWorldViewProj | FXMaterial::eView);
    // The TANGENT vertex input is what makes the material ask for a tangent frame.
    EXPECT_TRUE(material.NeedsTangentFrame());
    EXPECT_NE(material.GetVertexDeclaration(), nullptr);

    struct Exposed {
        const char* name;
        const char* valueType;  // the value object's type name
        const char* range;      // null: not checked
    };
    // The order is declaration order. A float without annotations gets the range [0.,100.]. With
    // only maxVal given, the minimum stays 0. A bool is held as an unsigned int object, and a
    // texture as its name string. towards is exposed even though the directional-light error was
    // logged for it.
    const Exposed expected[] = {
        {"towards", "class Brakko::Data::CBKObject<struct D3DXVECTOR4,class molvar::Vector4>", nullptr},
        {"plain", "class Brakko::Data::CBKObject<float,float>", "[0.,100.]"},
        {"ranged", "class Brakko::Data::CBKObject<float,float>", "[-1.,1.]"},
        {"onlyMax", "class Brakko::Data::CBKObject<float,float>", "[0.,7.]"},
        {"count", "class Brakko::Data::CBKObject<int,int>", nullptr},
        {"flag", "class Brakko::Data::CBKObject<unsigned int,unsigned int>", nullptr},
        {"pair", "class Brakko::Data::CBKObject<struct D3DXVECTOR2,class molvar::Vector2>", nullptr},
        {"triple", "class Brakko::Data::CBKObject<struct D3DXVECTOR3,class molvar::Vector>", nullptr},
        {"quad", "class Brakko::Data::CBKObject<struct D3DXVECTOR4,class molvar::Vector4>", nullptr},
        {"picture", "class Brakko::Data::CBKString", nullptr},
    };
    const FXMaterial::ParameterList& parameters = material.GetParameters();
    // The size is checked first, so indexing expected inside the loop stays in bounds.
    ASSERT_EQ(parameters.size(), std::size(expected));
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(parameters[i]->GetName(), expected[i].name);
        EXPECT_STREQ(parameters[i]->GetObj()->GetName(), expected[i].name);
        EXPECT_STREQ(parameters[i]->GetObj()->GetType()->GetName(), expected[i].valueType);
        if (expected[i].range) {
            EXPECT_STREQ(parameters[i]->GetObj()->GetRange(), expected[i].range);
        }
    }
    // Defaults are read from the effect.
    EXPECT_STREQ(parameters[1]->GetObj()->ToString(), "2.");
    EXPECT_STREQ(parameters[4]->GetObj()->ToString(), "3");
    EXPECT_STREQ(parameters[5]->GetObj()->ToString(), "1");

    // What the engine writes: the second VIEW, every POSITION from the one light.
    efx::Effect& effect = *material.GetEffect();
    // World moves x by 2, view moves y by 3, and projection halves x.
    gfx::Matrix world = gfx::Matrix::Identity(), view = gfx::Matrix::Identity(), projection = gfx::Matrix::Identity();
    world.m[3][0] = 2;
    view.m[3][1] = 3;
    projection.m[0][0] = 0.5f;
    material.SetTransforms(world, view, projection);
    float m[16];
    // Matrices come back row-major as 16 floats, so m[13] is row 3, column 1: the y translation.
    effect.GetMatrix(effect.GetParameterByName(nullptr, "secondView"), m);
    EXPECT_EQ(m[13], 3.0f);
    effect.GetMatrix(effect.GetParameterByName(nullptr, "firstView"), m);
    EXPECT_EQ(m[13], 0.0f) << "the first VIEW is neither bound nor exposed";
    effect.GetMatrix(effect.GetParameterByName(nullptr, "wvp"), m);
    EXPECT_EQ(m[12], 1.0f);  // x 2 moved, then halved
    // The view's y move of 3 passes through unchanged because the projection keeps y at scale 1.
    EXPECT_EQ(m[13], 3.0f);

    gfx::Light light{};
    light.position = {4, 5, 6};
    light.diffuse = {0.25f, 0.5f, 0.75f, 1};
    const gfx::Vector3 camera{7, 8, 9};
    // One light, the camera at (7, 8, 9) and a time of 1.5.
    material.SetSceneValues(&light, 1, camera, 1.5f);
    float v[4];
    for (const char* position : {"lightA", "lightB", "lightC"}) {
        effect.GetVector(effect.GetParameterByName(nullptr, position), v);
        // Each POSITION parameter gets the light's position extended with w = 1.
        EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{4, 5, 6, 1})) << position;
    }
    effect.GetVector(effect.GetParameterByName(nullptr, "lightColour"), v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
    effect.GetVector(effect.GetParameterByName(nullptr, "eye"), v);
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{7, 8, 9, 1}));
    float now = 0;
    effect.GetFloat(effect.GetParameterByName(nullptr, "now"), &now);
    EXPECT_EQ(now, 1.5f);
}

TEST_F(FXMaterialTest, DerivedMatricesAreInversesAndTransposes)
{
    ArchiveFiles files({{"derived.fx",
                         "float4x4 wi : WORLDI; float4x4 wit : WorldInverseTranspose;\n"
                         "float4x4 vpi : WORLDVIEWPROJI; float4x4 pit : PROJECTIONIT;\n" +
                             Technique("float3 p : POSITION", "mul(float4(p, 1), wi + wit + vpi + pit)")}});
    FXMaterial material("m");
    material.Load("derived.fx");
    gfx::Matrix world = gfx::Matrix::Identity();
    // World scales x by 2 and moves z by 4. Its inverse scales x by 0.5 and moves z by -4, which
    // lands at m[14].
    world.m[0][0] = 2;
    world.m[3][2] = 4;
    // A value-initialised matrix is all zeros.
    gfx::Matrix singular{};  // a projection that cannot be inverted
    material.SetTransforms(world, gfx::Matrix::Identity(), singular);
    efx::Effect& effect = *material.GetEffect();
    float m[16];
    effect.GetMatrix(effect.GetParameterByName(nullptr, "wi"), m);
    EXPECT_EQ(m[0], 0.5f);
    EXPECT_EQ(m[14], -4.0f);
    effect.GetMatrix(effect.GetParameterByName(nullptr, "wit"), m);
    // Transposing moves the -4 from row 3, column 2 (index 14) to row 2, column 3 (index 11).
    EXPECT_EQ(m[11], -4.0f) << "transposed";
    // Both matrices depend on the singular projection. Indices 0, 5, 10 and 15 are the diagonal,
    // so each comes back as the identity.
    for (const char* name : {"vpi", "pit"}) {
        effect.GetMatrix(effect.GetParameterByName(nullptr, name), m);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << name << " singular: identity";
    }
}

TEST_F(FXMaterialTest, VertexInputsTheStreamsCannotFeed)
{
    {
        // The braces end this archive's life before the next ArchiveFiles points the dispatcher at
        // its own bytes.
        ArchiveFiles files(
            {{"blend.fx", Technique("float3 p : POSITION, float4 i : BLENDINDICES", "float4(p, 1) + i")}});
        FXMaterial material("m");
        try {
            // BLENDINDICES has no matching stream, so building the vertex declaration throws
            // during Load.
            material.Load("blend.fx");
            FAIL() << "blend indices have no stream";
        } catch (const CBKException& e) {
            EXPECT_STREQ(e.GetMessage(),
                         "[molvar][materialshaderfactory]: Could not create declaration, unknown usage encountered.");
        }
    }
    ArchiveFiles files(std::vector<fendrel::test::ArchiveEntry>{{"none.fx", "float4 colour = {1, 0, 0, 1};\n"}});
    FXMaterial material("m");
    material.Load("none.fx");
    EXPECT_TRUE(material.IsLoaded());
    ASSERT_EQ(material.GetParameters().size(), 1u) << "an effect without a technique still shows its parameters";
    // Called twice, plus SetTechniqueIndex below, so the count can show the "has no technique"
    // message is logged only once.
    EXPECT_FALSE(material.SelectTechnique());
    EXPECT_FALSE(material.SelectTechnique());
    EXPECT_FALSE(material.SetTechniqueIndex(0));
    // Counts every occurrence by restarting the search one character past the previous hit.
    std::size_t lines = 0;
    for (std::size_t at = errors.find("has no technique"); at != std::string::npos;
         at = errors.find("has no technique", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);
}

TEST_F(FXMaterialTest, LoadFailuresNameTheFileAndTheCompilerError)
{
    ArchiveFiles files({{"broken.fx", "float4 x = ;\n"},
                        {"outer.fx", "#include \"inner.fxh\"\n" + Technique("float3 p : POSITION", "float4(p, one)")},
                        {"inner.fxh", "#include \"deepest.fxh\"\n"},
                        {"deepest.fxh", "static const float one = 1;\n"},
                        {"missing.fx", "\n\n#include \"nowhere.fxh\"\n"}});
    FXMaterial material("m");
    try {
        material.Load("broken.fx");
        FAIL();
    } catch (const CBKException& e) {
        const std::string message = e.GetMessage();
        // rfind with position 0 checks that the message starts with this prefix.
        EXPECT_EQ(
            message.rfind("An error occurred while loading file 'broken.fx' (from shadermanager: false). Error: ", 0),
            0u)
            << message;
        // The compiler's own location, file name and line, is carried in the message.
        EXPECT_NE(message.find("broken.fx(1)"), std::string::npos) << message;
    }
    EXPECT_FALSE(material.IsLoaded());
    // The file name is kept even though the load failed.
    EXPECT_EQ(material.GetFileName(), CBKString("broken.fx"));

    // The same material loads again after the failure.
    material.Load("outer.fx");  // an include that includes another
    EXPECT_TRUE(material.IsLoaded());

    try {
        material.Load("missing.fx");
        FAIL();
    } catch (const CBKException& e) {
        EXPECT_NE(std::string(e.GetMessage()).find("missing.fx(3)"), std::string::npos) << e.GetMessage();
    }
}

TEST_F(FXMaterialTest, RecordingListsTheEffectAndItsIncludes)
{
    ArchiveFiles files({{"outer.fx", "#include \"inner.fxh\"\n" + Technique("float3 p : POSITION", "float4(p, one)")},
                        {"inner.fxh", "#include \"deepest.fxh\"\n"},
                        {"deepest.fxh", "static const float one = 1;\n"}});
    // While listing is on, the files opened through the dispatcher are written to filelist.txt,
    // which the test then reads back.
    auto& dispatcher = Brakko::DemoSys::CBKStreamDispatcher::Instance();
    dispatcher.SetFileList(true);
    FXMaterial material("m");
    material.Load("outer.fx");
    dispatcher.SetFileList(false);
    std::FILE* list = std::fopen("filelist.txt", "rb");
    ASSERT_NE(list, nullptr);
    // Reads up to 4096 bytes and shrinks the string to the count actually read.
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), list));
    std::fclose(list);
    // Removed so a later run does not find an old list.
    std::remove("filelist.txt");
    for (const char* name : {"outer.fx", "inner.fxh", "deepest.fxh"})
        EXPECT_NE(text.find(name), std::string::npos) << name << " in: " << text;
}

TEST_F(FXMaterialTest, TheBuiltInStandardEffectNeedsNoFile)
{
    // No archive is set up: StdMatFX.fx is found through the started shader manager.
    molvar::test::StartedShaderManager shaders(64, 40);
    ASSERT_TRUE(shaders.Started());
    FXMaterial material("standard");
    material.Load("StdMatFX.fx");
    EXPECT_TRUE(material.IsLoaded());
    EXPECT_EQ(material.GetTechniques().size(), 3u);
    EXPECT_EQ(material.GetSemanticFlags(),
              FXMaterial::eWorldViewProj | FXMaterial::eWorld | FXMaterial::eWorldIT | FXMaterial::eViewI);
    std::vector<std::string> names;
    for (const auto& parameter : material.GetParameters())
        names.emplace_back(parameter->GetName());
    // Only these ten parameters are exposed, in this order; the flags above cover the matrices it
    // binds.
    EXPECT_EQ(names, (std::vector<std::string>{"colorTexture", "specTexture", "alphaTexture", "shininess", "alpha",
                                               "lightColorSpec", "ambientEmissiveCombined", "matDiffuse", "matSpecular",
                                               "numLights"}));
}

// --- Procedural textures --------------------------------------------------------

const char* kProceduralEffect = R"(
float4 gradient(float2 pos : POSITION, float2 size : PSIZE) : COLOR { return float4(pos.x, pos.y, 0.5, 1); }
float4 directions(float3 d : POSITION, float3 size : PSIZE) : COLOR { return float4(d * 0.5 + 0.5, 1); }
texture first < string function = "gradient"; string ResourceType = "2D"; float2 Dimensions = {8, 4}; >;
texture second < string function = "gradient"; string ResourceType = "2D"; float2 Dimensions = {8, 4}; >;
texture sky < string function = "directions"; string ResourceType = "3D"; float2 Dimensions = {4, 4}; >;
)";

TEST_F(FXMaterialTest, ProceduralTexturesAreFilledByTheirFunction)
{
    molvar::test::SingletonCoreOnDevice core(64, 40);
    ASSERT_TRUE(core.Started());
    // nodims.fx has no Dimensions annotation; nofunction.fx names a function the effect does not
    // define.
    ArchiveFiles files(
        {{"procedural.fx", std::string(kProceduralEffect) + Technique("float3 p : POSITION", "float4(p, 1)")},
         {"nodims.fx", "texture t < string function = \"f\"; string ResourceType = \"2D\"; >;\n"},
         {"nofunction.fx",
          "texture t < string function = \"absent\"; string ResourceType = \"2D\"; "
          "float2 Dimensions = {2, 2}; >;\n"}});
    molvar::TextureManager& textures = molvar::TextureManager::Instance();
    FXMaterial material("m");
    material.Load("procedural.fx");
    const FXMaterial::ParameterList& parameters = material.GetParameters();
    ASSERT_EQ(parameters.size(), 3u);
    // All three parameters are known to be textures, so the static cast holds.
    auto texture = [&](std::size_t i) { return static_cast<molvar::fx::TextureFXParameter*>(parameters[i].get()); };
    EXPECT_EQ(texture(0)->GetTextureName(), CBKString("gradient"));
    // The two 2D textures share the function gradient; the second gets the suffix 2. The 3D
    // texture is named sky, after its parameter.
    EXPECT_EQ(texture(1)->GetTextureName(), CBKString("gradient2"));
    EXPECT_EQ(texture(2)->GetTextureName(), CBKString("sky"));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(texture(i)->IsProcedural());

    // Texel (x, y) of the 8 x 4 texture is the function at its centre.
    auto* gradient = static_cast<molvar::Texture*>(textures.GetTexture("gradient"));
    ASSERT_NE(gradient, nullptr);
    // The parameter holds the managed texture's device texture.
    EXPECT_EQ(texture(0)->GetTexture(), gradient->GetDeviceTexture());
    const std::vector<std::uint32_t> texels =
        molvar::test::ReadTexture(molvar::Core::Instance(), gradient->GetTexture());
    // 8 by 4 gives 32 texels.
    ASSERT_EQ(texels.size(), 32u);
    // Texel (0, 0) samples at (0.0625, 0.125), which the expected colour turns into channels 16,
    // 32 and 128, within 2.
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            EXPECT_TRUE(molvar::test::NearColour(texels[y * 8 + x],
                                                 molvar::test::ColourRgb((x + 0.5f) / 8, (y + 0.5f) / 4, 0.5f), 2))
                << x << "," << y << ": " << std::hex << texels[y * 8 + x];
    auto* sky = static_cast<molvar::CubeTexture*>(textures.GetTexture("sky"));
    ASSERT_NE(sky, nullptr);
    // ResourceType "3D" yields a cube texture.
    EXPECT_TRUE(sky->IsCube());

    // Reloading gives the same names: the 2D textures went with the unload,
    // the cube stays.
    material.Load("procedural.fx");
    EXPECT_EQ(texture(0)->GetTextureName(), CBKString("gradient"));
    // The 2D names were freed when the reload unloaded, so the first texture gets gradient again
    // and no gradient3 is made.
    EXPECT_FALSE(textures.Contains("gradient3"));
    material.Unload();
    EXPECT_FALSE(textures.Contains("gradient"));
    EXPECT_TRUE(textures.Contains("sky"));

    try {
        material.Load("nodims.fx");
        FAIL();
    } catch (const CBKException& e) {
        // A procedural texture without Dimensions makes Load throw.
        EXPECT_STREQ(e.GetMessage(), "[molvar][fx][textureparameter]: No dimensions specified for scratch texture");
    }
    material.Load("nofunction.fx");
    EXPECT_TRUE(material.IsLoaded()) << "a texture function that does not compile leaves the material loaded";
    // The logged error names the function that could not be compiled.
    EXPECT_NE(errors.find("'absent'"), std::string::npos);
}

// --- The binary record ------------------------------------------------------------

const char* kRecordEffect = R"(
bool b = true;
int i = -3;
float f = 2.5;
float2 v2 = {1, 2};
float3 v3 = {3, 4, 5};
float4 v4 = {6, 7, 8, 9};
texture t;
float4x4 m : WORLDVIEWPROJECTION;
)";

// SetUp loads record.fx into material before each test. files is declared first, so the archive
// exists during that load and is destroyed after the material.
class FXMaterialRecordTest : public FXMaterialTest {
protected:
    void SetUp() override { material.Load("record.fx"); }
    // Casts parameter index's value object to T; the caller must name its real type, and at()
    // throws past the end.
    template <class T>
    T& Value(std::size_t index)
    {
        return *static_cast<T*>(material.GetParameters().at(index)->GetObj());
    }

    ArchiveFiles files{
        {{"record.fx", std::string(kRecordEffect) + Technique("float3 p : POSITION", "mul(float4(p, 1), m)")}}};
    FXMaterial material{"stored"};
};

TEST_F(FXMaterialRecordTest, EveryKindRoundTripsIntoAFreshMaterialAndTheLayoutIsFixed)
{
    // b is a bool held as CBKUInt; 0 turns it false.
    Value<Brakko::Data::CBKUInt>(0) = 0u;
    Value<Brakko::Data::CBKInt>(1) = 42;
    Value<Brakko::Data::CBKFloat>(2) = 7.25f;
    Value<molvar::Vector2>(3) = molvar::Vector2(0.5f, 1.5f);
    Value<molvar::Vector>(4) = molvar::Vector(-1, -2, -3);
    Value<molvar::Vector4>(5) = molvar::Vector4(10, 11, 12, 13);
    static_cast<molvar::fx::TextureFXParameter*>(material.GetParameters()[6].get())->SetTextureName("pic.png");

    const std::string record = molvar::test::WriteRecord(
        material, static_cast<Brakko::Data::Serialization::CBKSerializationContext*>(nullptr));
    molvar::test::RecordBytes expected;
    // After the two names and these two bytes, each exposed parameter follows in declaration
    // order. m is bound by its semantic and has no record.
    expected.String("stored").String("record.fx").Byte(7).Byte(0);
    // Each value record is an Int32 byte count and then the bytes: the bool as 4 bytes of 0, the
    // int 42, the float 7.25.
    expected.Int32(4).Int32(0).Int32(4).Int32(42).Int32(4).Float(7.25f);
    expected.Int32(8).Float(0.5f).Float(1.5f);
    expected.Int32(12).Float(-1).Float(-2).Float(-3);
    expected.Int32(16).Float(10).Float(11).Float(12).Float(13);
    // The texture name record counts its terminating zero: 7 characters plus 1 gives 8.
    expected.Int32(8).Raw(std::string("pic.png", 7)).Byte(0);
    EXPECT_EQ(record, expected.Bytes());

    // Read back from a stream that goes on after the record.
    std::string stream = record + "TAIL";
    Brakko::IO::CBKIMStream<char> input(stream.data(), static_cast<int>(stream.size()));
    FXMaterial fresh("fresh");
    // fresh is not loaded yet, which Deserialize requires. The seven parameters it ends up with
    // come from the effect named in the record.
    fresh.Deserialize(&input, nullptr);
    EXPECT_EQ(fresh.GetName(), CBKString("stored"));
    EXPECT_EQ(fresh.GetFileName(), CBKString("record.fx"));
    const FXMaterial::ParameterList& read = fresh.GetParameters();
    ASSERT_EQ(read.size(), 7u);
    for (std::size_t p = 0; p < read.size(); ++p)
        EXPECT_STREQ(read[p]->GetObj()->ToString(), material.GetParameters()[p]->GetObj()->ToString())
            << read[p]->GetName();
    char tail[5] = {};
    EXPECT_EQ(input.Read(tail, 4), 4);
    EXPECT_STREQ(tail, "TAIL") << "what follows the record stays readable";
}

TEST_F(FXMaterialRecordTest, DamagedRecordsAndNamesWithPaths)
{
    const auto read = [](FXMaterial& target, const molvar::test::RecordBytes& bytes) {
        molvar::test::ReadRecord(target, bytes.Bytes(),
                                 static_cast<Brakko::Data::Serialization::CBKSerializationContext*>(nullptr));
    };
    // Returns the exception text, or "(nothing thrown)" so a missing throw shows in the EXPECT_EQ
    // output.
    const auto message = [&](FXMaterial& target, const molvar::test::RecordBytes& bytes) -> std::string {
        try {
            read(target, bytes);
        } catch (const CBKException& e) {
            return e.GetMessage();
        }
        return "(nothing thrown)";
    };
    molvar::test::RecordBytes small;
    small.String("x").String("record.fx").Byte(1).Byte(0);
    // material was already loaded by SetUp, so the record is refused before any parameter is read.
    EXPECT_EQ(message(material, small), "Cannot deserialize. The material is already loaded!");

    FXMaterial fresh("fresh");
    molvar::test::RecordBytes longName;
    // A 1024-character name is refused.
    longName.String(std::string(1024, 'n'));
    EXPECT_EQ(message(fresh, longName), "Encountered too long string during read of fxfile material");
    // Both a size above the limit and a negative size are refused for the first parameter, b.
    for (std::int32_t size : {1025, -1}) {
        FXMaterial target("t");
        // small's header is complete, so the Int32 added next is read as b's record size.
        molvar::test::RecordBytes big = small;
        big.Int32(size);
        EXPECT_EQ(message(target, big),
                  "Error while deserializing fx material 'record.fx', parameter 'b': parameter size is too big!")
            << size;
    }

    // A path keeps only its last part; a short value record changes nothing.
    FXMaterial target("t");
    molvar::test::RecordBytes paths;
    // The file name mixes backslashes and a slash; only record.fx is kept.
    paths.String("m").String("..\\..\\secret/record.fx").Byte(7).Byte(0);
    // b and i get full 4-byte records; f's record holds only the 2 bytes "ab".
    paths.Int32(4).Int32(0).Int32(4).Int32(5).Int32(2).Raw("ab");
    // Empty records for v2, v3 and v4.
    paths.Int32(0).Int32(0).Int32(0);
    // The 20-byte texture record holds a path, a zero and further bytes. The name read is pic.png:
    // the path is cut and everything after the zero is ignored.
    paths.Int32(20).Raw(std::string("C:\\x\\..\\pic.png\0junk", 20));
    read(target, paths);
    EXPECT_EQ(target.GetFileName(), CBKString("record.fx"));
    EXPECT_STREQ(target.GetParameters()[1]->GetObj()->ToString(), "5");
    EXPECT_STREQ(target.GetParameters()[2]->GetObj()->ToString(), "2.5") << "a short record leaves the value";
    EXPECT_NE(errors.find("The record of parameter 'f' holds 2 bytes, 4 needed"), std::string::npos) << errors;
    EXPECT_STREQ(target.GetParameters()[6]->GetObj()->ToString(), "pic.png");
}

}  // namespace
