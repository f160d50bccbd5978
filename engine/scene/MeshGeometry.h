// The CPU work on a mesh's geometry: tangent frames, the bounding sphere and
// the shadow-volume geometry. Plain arrays in, plain arrays out: positions
// and normals 3 floats per vertex, texture coordinates 2, indices 3 per
// triangle.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace molvar {

using Vec3 = std::array<float, 3>;

struct TangentFrames {
    std::vector<float> m_aTangents;   // 3 per vertex
    std::vector<float> m_aBinormals;  // 3 per vertex
};

// Per triangle (corners 0, 1, 2): e1 = p0 - p1, e2 = p2 - p1, face normal
// F = normalize(e2 x e1), T = normalize(e1 (v2 - v1) - e2 (v0 - v1)),
// B = normalize(e1 (u2 - u1) - e2 (u0 - u1)), both negated when
// normalize(T x B) . F < 0, then added to the three corners. Per vertex
// with normal N: T = normalize(T - N (N . T)), B = normalize(B). Zero vectors
// stay zero; without texture coordinates both arrays are zero. normals may
// be empty (then the orthogonalising step is skipped).
TangentFrames ComputeTangentFrames(std::span<const float> positions, std::span<const float> normals,
                                   std::span<const float> texCoords, std::span<const std::uint16_t> indices);

struct BoundingSphere {
    Vec3 m_aCentre{};
    float m_fRadius = 0.0f;
    Vec3 m_aClosest{};  // the vertex nearest the centre (vertex 0 when none)
};

// Centre = average position; radius = the largest distance. The closest
// vertex is taken in one scan with the running maximum: a vertex that raises
// the maximum is not considered for the closest one in the same step.
BoundingSphere ComputeBoundingSphere(std::span<const float> positions);

// Shadow-volume geometry: 3 vertices per triangle (position, face normal
// normalize((p0 - p1) x (p0 - p2))), each triangle's own indices first, then
// per shared edge two triangles (b, a, c) and (d, b, c), where a, b is an
// edge and d, c the same two positions in the neighbouring triangle.
struct ShadowGeometry {
    static constexpr std::size_t kMaxShortIndexTriangles = 21845;  // 3 x 21845 - 1 = 65534

    std::vector<float> m_aVertices;  // 6 floats per vertex: position, normal
    std::vector<std::uint32_t> m_aIndices;
    std::size_t m_uSourceTriangles = 0;
    std::size_t m_uTriangleCount = 0;  // source triangles + 2 per edge pair
    std::size_t m_uEdgeCount = 0;
    // Above 21,845 source triangles the vertex numbers pass 65,535, and the
    // index buffer must be 32-bit.
    bool NeedsLongIndices() const { return m_uSourceTriangles > kMaxShortIndexTriangles; }
};

// An edge pair: (a, b) of one triangle, (c, d) of its neighbour, vertex
// numbers of the shadow vertices (3 t + corner).
using EdgePair = std::array<std::uint32_t, 4>;

// corners: 9 floats per triangle. For each triangle in order and each edge
// (0-1, 1-2, 2-0) not yet paired, the first unpaired edge of another triangle
// (in triangle and edge order) with the same two positions in opposite order,
// by exact float equality. Hashed by position: the same pairs as the
// quadratic search below, which stays for tests and measurements.
std::vector<EdgePair> FindShadowEdges(std::span<const float> corners);
std::vector<EdgePair> FindShadowEdgesQuadratic(std::span<const float> corners);

ShadowGeometry BuildShadowGeometry(std::span<const float> corners);

}  // namespace molvar
