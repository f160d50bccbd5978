// Meshes built from their records: key lookup and blending, tangents and
// spheres per key, instance counting and clone names with their log lines.
#include "engine/scene/Mesh.h"

#include <gtest/gtest.h>

#include "tests/engine/scene/SceneFileSamples.h"

using namespace molvar;
using Brakko::Common::CBKLog;
using molvar::test::LogCapture;

namespace {

// Builds a 3x3 grid with three keys at times 0, 1 and 2, then checks exact-time lookup, blending
// between neighbouring keys with clamping outside the key range, and bounding spheres at a time.
TEST(Mesh, ASampledSubMeshBlendsItsKeysAndFindsOnlyExactTimes)
{
    // Error lines written while this capture lives collect in its text, so the test can check that
    // the exact lookup logs nothing and the miss logs one line.
    LogCapture errors(CBKLog::eError);
    const SubMeshRecord record = test::Grid("plain", 3, 3, 3, kVertexNormals | kVertexTexCoords);  // keys at 0, 1, 2
    const SubMesh sub(record);
    ASSERT_EQ(sub.GetKeyCount(), 3u);
    ASSERT_NE(sub.GetGeometryAt(1.0f), nullptr);
    EXPECT_EQ(sub.GetGeometryAt(1.0f)->m_aPositions, record.m_aKeys[1].m_aPositions);
    EXPECT_EQ(errors.Text(), "");
    // A time that lies between keys is not blended here: GetGeometryAt returns nullptr and logs
    // the miss.
    EXPECT_EQ(sub.GetGeometryAt(0.5f), nullptr);
    EXPECT_EQ(errors.Text(), "[molvar][SubMesh]: Tried to retrieve Geometry at time 0.5, but there is none.\r\n");

    struct Case {
        float time;
        int from, to;
        float s;
    };
    // Each case names the two keys and the weight expected at a time. 0.25 is a quarter of the way
    // from key 0 to key 1, and 1.5 is halfway from key 1 to key 2. Times before 0 or after 2 clamp
    // to the first or last key with weight 0.
    for (const Case& c : {Case{-1.0f, 0, 0, 0.0f}, Case{0.0f, 0, 0, 0.0f}, Case{0.25f, 0, 1, 0.25f},
                          Case{1.0f, 1, 1, 0.0f}, Case{1.5f, 1, 2, 0.5f}, Case{7.0f, 2, 2, 0.0f}}) {
        Geometry sampled;
        sub.SampleAt(c.time, sampled);
        const auto& a = record.m_aKeys[std::size_t(c.from)].m_aPositions;
        const auto& b = record.m_aKeys[std::size_t(c.to)].m_aPositions;
        ASSERT_EQ(sampled.m_aPositions.size(), a.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_FLOAT_EQ(sampled.m_aPositions[i], a[i] + (b[i] - a[i]) * c.s) << "t = " << c.time << ", " << i;
        EXPECT_EQ(sampled.m_pIndices->size(), record.m_aIndices.size());
        // Tangents are filled in for the sampled result, one tangent float per position float.
        EXPECT_EQ(sampled.m_aTangents.size(), a.size()) << "tangents for every key";
    }
    // The sphere follows the sampled positions; time 0 is the stored one.
    const BoundingSphere later = sub.GetBoundingSphereAt(1.5f);
    Geometry sampled;
    sub.SampleAt(1.5f, sampled);
    // The radius at 1.5 must equal the one computed from the blended positions, so the sphere is
    // derived from sampled geometry and not from a stored key.
    EXPECT_EQ(later.m_fRadius, ComputeBoundingSphere(sampled.m_aPositions).m_fRadius);
    EXPECT_EQ(sub.GetBoundingSphereAt(0.0f).m_fRadius, ComputeBoundingSphere(record.m_aKeys[0].m_aPositions).m_fRadius);
}

TEST(Mesh, CountsInstancesAndNamesClones)
{
    LogCapture info(CBKLog::eInfo), errors(CBKLog::eError);
    const SceneFile scene = test::SampleScene();
    {
        Mesh mesh(scene.m_aMeshes[0]);
        // The count sums the sub-meshes. The 6x5 grid gives 2x5x4 = 40, the empty sub-mesh none,
        // and the 3x3 grid 2x2x2 = 8, which is 48 in all.
        EXPECT_EQ(mesh.GetTriangleCount(), 2 * 5 * 4 + 2 * 2 * 2);
        // The three-key 3x3 sub-mesh is expected to leave kVertexAnimated as the only flag.
        EXPECT_EQ(mesh.GetFlags(), Mesh::kVertexAnimated);
        EXPECT_EQ(mesh.ToRecord(), scene.m_aMeshes[0]) << "written back as read";

        EXPECT_EQ(mesh.AddInstance(), 1);
        // The clone is the second instance, and its name is the mesh name plus "_Instance" plus
        // the new count.
        EXPECT_EQ(mesh.AddCloneInstance("Ground"), "Ground_Instance2");
        EXPECT_EQ(mesh.GetInstanceCount(), 2);
        EXPECT_EQ(info.Text(),
                  "[molvar][mesh]: Instance count incremented. 1 instances of mesh Ground\r\n"
                  "[molvar][mesh]: Instance count incremented. 2 instances of mesh Ground\r\n");
        info.Clear();
        // ReleaseInstance returns the number of instances left, here 1.
        EXPECT_EQ(mesh.ReleaseInstance(), 1);
        EXPECT_EQ(info.Text(), "[molvar][mesh]: Instance count decremented. 1 instances of mesh Ground\r\n");
    }
    // The mesh leaves its scope with one instance still counted, so its destructor logs this error
    // line.
    EXPECT_EQ(errors.Text(),
              "[Mesh][Dtor]: Tried to delete mesh with non-zero instance count. This should not be done.\r\n");

    const Mesh skinned(scene.m_aMeshes[2]);
    EXPECT_TRUE(skinned.IsSkinned());
    EXPECT_EQ(skinned.GetBones().size(), 2u);
    EXPECT_EQ(skinned.ToRecord(), scene.m_aMeshes[2]);
}

}  // namespace
