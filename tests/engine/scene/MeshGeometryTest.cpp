// Tangent frames, bounding spheres and shadow geometry against hand values,
// and the hashed edge search against the quadratic one.
#include "engine/scene/MeshGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace molvar;

namespace {

void ExpectVec(std::span<const float> a, std::size_t i, Vec3 expected, const char* what)
{
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(a[3 * i + k], expected[k], 1e-6f) << what << " of vertex " << i << " [" << k << "]";
}

TEST(MeshGeometry, TangentFramesOfATexturedQuad)
{
    // A unit quad in the xy plane, u along x, v along y; vertex 0's normal leans towards x.
    const std::vector<float> positions{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::vector<float> uv{0, 0, 1, 0, 1, 1, 0, 1};
    const std::vector<float> normals{0.6f, 0, 0.8f, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const std::vector<std::uint16_t> indices{0, 1, 2, 0, 2, 3};
    const TangentFrames frames = ComputeTangentFrames(positions, normals, uv, indices);
    // Each face: T = (-1, 0, 0), B = (0, 1, 0), whose cross product opposes
    // the face normal (0, 0, 1): both turn round.
    for (std::size_t i = 1; i < 4; ++i) {
        ExpectVec(frames.m_aTangents, i, {1, 0, 0}, "tangent");
        ExpectVec(frames.m_aBinormals, i, {0, -1, 0}, "binormal");
    }
    // Vertex 0: T = (2, 0, 0) summed, minus N (N . T) = (1.28, 0, -0.96).
    ExpectVec(frames.m_aTangents, 0, {0.8f, 0, -0.6f}, "tangent");
    ExpectVec(frames.m_aBinormals, 0, {0, -1, 0}, "binormal");

    const TangentFrames untextured = ComputeTangentFrames(positions, normals, {}, indices);
    EXPECT_EQ(untextured.m_aTangents, std::vector<float>(12, 0.0f));
    EXPECT_EQ(untextured.m_aBinormals, std::vector<float>(12, 0.0f));
}

TEST(MeshGeometry, TheClosestVertexSkipsVerticesThatRaiseTheMaximum)
{
    // Centre 0. Vertex 0 (distance 1) raises the maximum, so it is not the
    // closest; vertex 2 (distance 2) is.
    const std::vector<float> positions{1, 0, 0, 3, 0, 0, -2, 0, 0, -2, 0, 0};
    const BoundingSphere sphere = ComputeBoundingSphere(positions);
    EXPECT_EQ(sphere.m_aCentre, (Vec3{0, 0, 0}));
    EXPECT_EQ(sphere.m_fRadius, 3.0f);
    EXPECT_EQ(sphere.m_aClosest, (Vec3{-2, 0, 0}));

    const BoundingSphere empty = ComputeBoundingSphere({});
    EXPECT_EQ(empty.m_fRadius, 0.0f);
}

// 12 triangles, outward and clockwise seen from outside, corners not shared.
std::vector<float> Cube()
{
    const float p[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {3, 6, 2}, {3, 7, 6}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
    std::vector<float> corners;
    for (const auto& face : faces)
        for (int v : face)
            corners.insert(corners.end(), p[v], p[v] + 3);
    return corners;
}

TEST(MeshGeometry, AClosedCubeGives48ShadowTriangles)
{
    const ShadowGeometry shadow = BuildShadowGeometry(Cube());
    EXPECT_EQ(shadow.m_uEdgeCount, 18u);
    EXPECT_EQ(shadow.m_uTriangleCount, 48u);
    ASSERT_EQ(shadow.m_aIndices.size(), 48u * 3);
    EXPECT_EQ(shadow.m_aVertices.size(), 36u * 6);
    // Each triangle's own corners first; every vertex carries its face normal.
    for (std::uint32_t i = 0; i < 36; ++i)
        EXPECT_EQ(shadow.m_aIndices[i], i);
    ExpectVec(std::span<const float>(shadow.m_aVertices).subspan(3), 0, {0, 0, -1}, "bottom face normal");
    EXPECT_FALSE(shadow.NeedsLongIndices());

    // Coincident triangles: every edge has thousands of candidates.
    const std::vector<float> many(9 * (ShadowGeometry::kMaxShortIndexTriangles + 1), 0.0f);
    const ShadowGeometry flat = BuildShadowGeometry(many);
    EXPECT_TRUE(flat.NeedsLongIndices());
    EXPECT_GT(*std::max_element(flat.m_aIndices.begin(), flat.m_aIndices.end()), 65535u);
    const std::vector<float> enough(9 * ShadowGeometry::kMaxShortIndexTriangles, 0.0f);
    EXPECT_FALSE(BuildShadowGeometry(enough).NeedsLongIndices());
}

TEST(MeshGeometry, HashedEdgesEqualTheQuadraticSearch)
{
    // A closed latitude-longitude sphere, some triangles twice (three
    // triangles on an edge), a -0 against a +0, and a NaN corner.
    std::vector<float> corners;
    const int rings = 12, segments = 16;
    auto point = [&](int r, int s) {
        const float theta = 3.14159265f * float(r) / float(rings),
                    phi = 6.2831853f * float(s % segments) / float(segments);
        return std::array<float, 3>{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
    };
    auto triangle = [&](std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c) {
        for (const auto& p : {a, b, c})
            corners.insert(corners.end(), p.begin(), p.end());
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            triangle(point(r, s), point(r + 1, s), point(r + 1, s + 1));
            triangle(point(r, s), point(r + 1, s + 1), point(r, s + 1));
        }
    std::mt19937 random(3);
    const std::size_t sphereTriangles = corners.size() / 9;
    for (int i = 0; i < 40; ++i) {
        const std::size_t t = std::uniform_int_distribution<std::size_t>(0, sphereTriangles - 1)(random);
        corners.insert(corners.end(), corners.begin() + std::ptrdiff_t(9 * t),
                       corners.begin() + std::ptrdiff_t(9 * t + 9));
    }
    triangle({0, 0, 5}, {1, 0, 5}, {0, 1, 5});
    triangle({1, 0, 5}, {-0.0f, 0, 5}, {0, -1, 5});
    triangle({NAN, 0, 5}, {1, 1, 5}, {2, 2, 5});
    triangle({1, 1, 5}, {NAN, 0, 5}, {2, 3, 5});

    const std::vector<EdgePair> quadratic = FindShadowEdgesQuadratic(corners);
    const std::vector<EdgePair> hashed = FindShadowEdges(corners);
    EXPECT_GE(quadratic.size(), 500u);
    EXPECT_EQ(hashed, quadratic);
}

}  // namespace
