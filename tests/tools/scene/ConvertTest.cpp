// The converter on real models (the assimp-testmodels package; skipped
// without it): what it writes reads back through the engine's file layer
// and matches assimp's own reading under the converter's flags.
#include "tools/fendrel-scene/Convert.h"

#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>
#include <filesystem>

using namespace molvar;
using fendrel::scene::ConvertModel;
using fendrel::scene::ConvertOptions;
namespace fs = std::filesystem;

namespace {

// The package's install folder; SetUp skips the fixture's tests when the duck model is not found
// there.
const fs::path kModels = "/usr/share/assimp/models";

struct Converted {
    SceneFile m_CScene;
    std::vector<std::string> m_aWarnings;
};

// Converts, writes, reads back.
Converted Convert(const fs::path& model, bool packed, std::vector<fs::path> texturePaths = {})
{
    // The scene goes through WriteSceneFile to bytes and back through ReadSceneFile, so the checks
    // see what the file layer reads rather than the converter's own record; the output path is
    // passed to the reader with the bytes.
    const fs::path dir = fs::path(testing::TempDir()) / "fendrel-scene";
    fs::create_directories(dir);
    ConvertOptions options;
    options.m_CModel = model;
    // Plain and packed conversions of a model get different output names.
    options.m_COutput = dir / (model.stem().string() + (packed ? "_packed.mvz" : ".mvz"));
    options.m_bPacked = packed;
    options.m_aTexturePaths = std::move(texturePaths);
    Converted result;
    std::string error;
    EXPECT_TRUE(ConvertModel(options, result.m_CScene, result.m_aWarnings, error)) << error;
    const std::vector<std::uint8_t> bytes = WriteSceneFile(result.m_CScene);
    SceneFileResult read = ReadSceneFile(bytes, options.m_COutput.string().c_str());
    // The check is non-fatal; on a failed read the scene is still moved in, and later checks fail
    // on it.
    EXPECT_EQ(read.m_eStatus, ESceneFileStatus::eRead);
    result.m_CScene = std::move(read.m_CScene);
    return result;
}

struct Totals {
    std::size_t vertices = 0, triangles = 0;
    // The far starting corners let the first vertex set both; a scene without triangles leaves
    // them there.
    aiVector3D low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
};

// assimp's own meshes, in their local space, as the converter writes them.
Totals AssimpTotals(const aiScene& scene)
{
    Totals t;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh& mesh = *scene.mMeshes[m];
        // mPrimitiveTypes is a bit set, so a mesh counts when triangles are among its types and is
        // skipped only without them.
        if (!(mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
            continue;
        t.vertices += mesh.mNumVertices;
        t.triangles += mesh.mNumFaces;
        for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
            const aiVector3D& p = mesh.mVertices[i];
            t.low = {std::min(t.low.x, p.x), std::min(t.low.y, p.y), std::min(t.low.z, p.z)};
            t.high = {std::max(t.high.x, p.x), std::max(t.high.y, p.y), std::max(t.high.z, p.z)};
        }
    }
    return t;
}

Totals FileTotals(const SceneFile& scene)
{
    Totals t;
    for (const MeshRecord& mesh : scene.m_aMeshes)
        for (const SubMeshRecord& s : mesh.m_aSubMeshes) {
            t.vertices += std::size_t(s.m_iVertexCount);
            t.triangles += std::size_t(s.m_iTriangleCount);
            // Only key 0's positions enter the bounds, and at() throws for a sub-mesh without
            // keys. Positions are x, y, z triples; the bound stops before an incomplete triple.
            const std::vector<float>& p = s.m_aKeys.at(0).m_aPositions;
            for (std::size_t i = 0; i + 2 < p.size(); i += 3) {
                t.low = {std::min(t.low.x, p[i]), std::min(t.low.y, p[i + 1]), std::min(t.low.z, p[i + 2])};
                t.high = {std::max(t.high.x, p[i]), std::max(t.high.y, p[i + 1]), std::max(t.high.z, p[i + 2])};
            }
        }
    return t;
}

class ConvertModels : public testing::Test {
protected:
    void SetUp() override
    {
        // Skipping marks the tests skipped, not failed, on machines without the package.
        if (!fs::exists(kModels / "Collada/duck.dae"))
            GTEST_SKIP() << "assimp-testmodels is not installed";
    }
};

TEST_F(ConvertModels, CountsAndBoundsMatchAssimpPlainAndWithinTheErrorPacked)
{
    const fs::path models[] = {kModels / "Collada/duck.dae", kModels / "Collada/teapots.DAE",
                               kModels / "OBJ/WusonOBJ.obj", kModels / "3DS/RotatingCube.3DS"};
    for (const fs::path& model : models) {
        SCOPED_TRACE(model.string());
        Assimp::Importer importer;
        // Points and lines are dropped and meshes split at 65536 vertices, so assimp's counts are
        // of triangle meshes under that limit, read with the converter's own import flags.
        importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
        importer.SetPropertyInteger(AI_CONFIG_PP_SLM_VERTEX_LIMIT, 65536);
        const aiScene* source = importer.ReadFile(model.string(), fendrel::scene::ConverterImportFlags());
        ASSERT_NE(source, nullptr) << importer.GetErrorString();
        const Totals expected = AssimpTotals(*source);
        // Both modes must give the same vertex and triangle counts; only the bounds differ in
        // allowed error.
        for (bool packed : {false, true}) {
            const Totals got = FileTotals(Convert(model, packed).m_CScene);
            EXPECT_EQ(got.vertices, expected.vertices);
            EXPECT_EQ(got.triangles, expected.triangles);
            // Packed: one stream holds x, y and z of a sub-mesh, so its range
            // is at most that of all coordinates; the bound is 2^-14 of it.
            const float range = std::max({expected.high.x, expected.high.y, expected.high.z}) -
                                std::min({expected.low.x, expected.low.y, expected.low.z});
            const float error = packed ? range / 16384.0f : 0.0f;
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(got.low[k], expected.low[k], error) << (packed ? "packed" : "plain") << " axis " << k;
                EXPECT_NEAR(got.high[k], expected.high[k], error) << (packed ? "packed" : "plain") << " axis " << k;
            }
        }
    }
}

TEST_F(ConvertModels, TheDuckKeepsItsMaterialCameraAndLight)
{
    const Converted duck = Convert(kModels / "Collada/duck.dae", false);
    const SceneFile& scene = duck.m_CScene;
    ASSERT_EQ(scene.m_aMaterials.size(), 1u);
    EXPECT_EQ(scene.m_aMaterials[0].m_CName, "blinn3");
    ASSERT_TRUE(scene.m_aMaterials[0].m_aStages[0].has_value());
    EXPECT_EQ(scene.m_aMaterials[0].m_aStages[0]->m_aTextureNames, std::vector<std::string>{"duckCM.tga"});
    EXPECT_EQ(scene.m_aMaterials[0].m_aStages[1]->m_CShaderName, "");
    ASSERT_EQ(scene.m_aCameras.size(), 1u);
    // yfov 37.8492 degrees at aspect 1.5: the full horizontal angle.
    const float yfov = 37.8492f * 3.14159265f / 180.0f;
    EXPECT_NEAR(scene.m_aCameras[0].m_fFieldOfView, 2.0f * std::atan(std::tan(yfov / 2.0f) * 1.5f), 1e-4f);
    EXPECT_NEAR(scene.m_aCameras[0].m_fFieldOfView, 0.9500f, 1e-4f);
    EXPECT_EQ(scene.m_aCameras[0].m_fAspect, 1.5f);
    // The camera still looks towards the duck after the mirroring.
    const auto& eye = scene.m_aCameras[0].m_aPosition[0].m_aValue;
    const auto& target = scene.m_aCameras[0].m_aTarget[0].m_aValue;
    const Totals bounds = FileTotals(scene);
    // The duck's centre in world space: its local bounds through its track
    // (row vectors; the file's unit scale is in there).
    const aiVector3D local = (bounds.low + bounds.high) * 0.5f;
    const Matrix16& m = scene.m_aMeshes[0].m_CTrack.m_aMatrices[0];
    const aiVector3D centre(local.x * m[0] + local.y * m[4] + local.z * m[8] + m[12],
                            local.x * m[1] + local.y * m[5] + local.z * m[9] + m[13],
                            local.x * m[2] + local.y * m[6] + local.z * m[10] + m[14]);
    aiVector3D view(target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]);
    aiVector3D toDuck(centre.x - eye[0], centre.y - eye[1], centre.z - eye[2]);
    // NormalizeSafe normalises in place and returns the vector, and * between two aiVector3D is
    // the dot product, so above 0.8 puts the duck within about 37 degrees of the view direction.
    EXPECT_GT((view.NormalizeSafe() * toDuck.NormalizeSafe()), 0.8f);
    ASSERT_EQ(scene.m_aLights.size(), 1u);
    EXPECT_EQ(scene.m_aLights[0].m_dwType, 3u) << "directional";
}

TEST_F(ConvertModels, ReusedMeshesBecomeClonesAndMissingTexturesWarn)
{
    // The instanced teapot scene must give one mesh record and one clone that names that mesh.
    const SceneFile teapots = Convert(kModels / "Collada/teapot_instancenodes.DAE", true).m_CScene;
    ASSERT_EQ(teapots.m_aMeshes.size(), 1u);
    ASSERT_EQ(teapots.m_aClones.size(), 1u);
    EXPECT_EQ(teapots.m_aClones[0].m_CInstanceName, teapots.m_aMeshes[0].m_CName);

    const Converted cubes = Convert(kModels / "3DS/cubes_with_alpha.3DS", false);
    bool warned = false;
    // Some warning must name the texture file that cannot be found.
    for (const std::string& warning : cubes.m_aWarnings)
        warned |= warning.find("BERETTA_.JPG") != std::string::npos;
    EXPECT_TRUE(warned);
    bool kept = false;
    // The missing texture's name must still appear in a material stage.
    for (const MaterialRecord& m : cubes.m_CScene.m_aMaterials)
        for (const auto& stage : m.m_aStages)
            if (stage)
                for (const std::string& name : stage->m_aTextureNames)
                    kept |= name == "BERETTA_.JPG";
    EXPECT_TRUE(kept) << "the name is kept";
}

TEST_F(ConvertModels, AnUnreadableModelGivesAssimpsMessage)
{
    ConvertOptions options;
    // The model does not exist, so the conversion fails and its error must name the file.
    options.m_CModel = kModels / "no-such-model.dae";
    options.m_COutput = fs::path(testing::TempDir()) / "none.mvz";
    SceneFile scene;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_FALSE(ConvertModel(options, scene, warnings, error));
    EXPECT_NE(error.find("no-such-model.dae"), std::string::npos) << error;
}

}  // namespace
