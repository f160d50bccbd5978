/*
 * Vector helpers over flat float arrays (three floats per vertex) feed three builders. They make
 * per-vertex tangent frames from indexed triangles, a bounding sphere around the vertices' mean,
 * and shadow geometry from unindexed triangle corners. Shadow edge pairing has two forms with the
 * same result: a quadratic search and a hashed one keyed on exact position bits.
 * BuildShadowGeometry copies every face with its normal, uses the hashed form, and then appends
 * two triangles per paired edge.
 */
#include "engine/scene/MeshGeometry.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace molvar {

namespace {

Vec3 At(std::span<const float> a, std::size_t i) { return {a[3 * i], a[3 * i + 1], a[3 * i + 2]}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 Add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 Scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 Normalize(const Vec3& a)
{
    const float length = std::sqrt(Dot(a, a));
    // A zero-length vector stays zero instead of dividing by zero, so vertices no triangle uses
    // end with zero frames.
    return length > 0.0f ? Scale(a, 1.0f / length) : Vec3{};
}
void Put(std::vector<float>& a, std::size_t i, const Vec3& v)
{
    a[3 * i] = v[0];
    a[3 * i + 1] = v[1];
    a[3 * i + 2] = v[2];
}

}  // namespace

TangentFrames ComputeTangentFrames(std::span<const float> positions, std::span<const float> normals,
                                   std::span<const float> texCoords, std::span<const std::uint16_t> indices)
{
    const std::size_t n = positions.size() / 3;
    TangentFrames frames;
    frames.m_aTangents.assign(3 * n, 0.0f);
    frames.m_aBinormals.assign(3 * n, 0.0f);
    // Without two texture coordinates per vertex, every frame stays zero.
    if (texCoords.size() < 2 * n)
        return frames;
    // Indices are read in threes; one or two left over are ignored, and triangles with an index
    // past the vertex count are skipped.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const std::size_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
        if (i0 >= n || i1 >= n || i2 >= n)
            continue;
        const Vec3 e1 = Sub(At(positions, i0), At(positions, i1));
        const Vec3 e2 = Sub(At(positions, i2), At(positions, i1));
        const float u0 = texCoords[2 * i0], v0 = texCoords[2 * i0 + 1];
        const float u1 = texCoords[2 * i1], v1 = texCoords[2 * i1 + 1];
        const float u2 = texCoords[2 * i2], v2 = texCoords[2 * i2 + 1];
        const Vec3 face = Normalize(Cross(e2, e1));
        // Both directions omit the division by the UV determinant; normalising removes its size,
        // and the check below sets the sign.
        Vec3 tangent = Normalize(Sub(Scale(e1, v2 - v1), Scale(e2, v0 - v1)));
        Vec3 binormal = Normalize(Sub(Scale(e1, u2 - u1), Scale(e2, u0 - u1)));
        // When tangent × binormal points away from the face normal both flip, so the frame each
        // triangle adds has tangent × binormal on the face normal's side.
        if (Dot(Normalize(Cross(tangent, binormal)), face) < 0.0f) {
            tangent = Scale(tangent, -1.0f);
            binormal = Scale(binormal, -1.0f);
        }
        // Summed, not averaged: the final normalise makes the number of triangles per vertex
        // irrelevant.
        for (std::size_t i : {i0, i1, i2}) {
            Put(frames.m_aTangents, i, Add(At(frames.m_aTangents, i), tangent));
            Put(frames.m_aBinormals, i, Add(At(frames.m_aBinormals, i), binormal));
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        Vec3 tangent = At(frames.m_aTangents, i);
        // With normals, the tangent loses its component along the normal; the binormal is only
        // normalised.
        if (normals.size() >= 3 * n) {
            const Vec3 normal = At(normals, i);
            tangent = Sub(tangent, Scale(normal, Dot(normal, tangent)));
        }
        Put(frames.m_aTangents, i, Normalize(tangent));
        Put(frames.m_aBinormals, i, Normalize(At(frames.m_aBinormals, i)));
    }
    return frames;
}

BoundingSphere ComputeBoundingSphere(std::span<const float> positions)
{
    BoundingSphere sphere;
    const std::size_t n = positions.size() / 3;
    if (n == 0)
        return sphere;
    // Sums in double so large vertex counts keep precision in the mean.
    double sum[3] = {0, 0, 0};
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            sum[k] += positions[3 * i + std::size_t(k)];
    for (int k = 0; k < 3; ++k)
        sphere.m_aCentre[std::size_t(k)] = float(sum[k] / double(n));
    float maximum = 0.0f, minimum = std::numeric_limits<float>::max();
    std::size_t closest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 d = Sub(At(positions, i), sphere.m_aCentre);
        const float distance = std::sqrt(Dot(d, d));
        if (distance > maximum) {
            maximum = distance;
        } else if (distance < minimum) {
            minimum = distance;
            closest = i;
        }
    }
    // The radius is the largest distance from the mean, so the sphere holds every vertex but need
    // not be the smallest one that does.
    sphere.m_fRadius = maximum;
    sphere.m_aClosest = At(positions, closest);
    return sphere;
}

namespace {

// Vertex number of corner c (0-2) of triangle t's edge e: its start, its end.
std::uint32_t EdgeStart(std::size_t t, int e) { return std::uint32_t(3 * t + std::size_t(e)); }
// Corner e+1 wraps: triangle 4, edge 2 runs from vertex 14 to vertex 12.
std::uint32_t EdgeEnd(std::size_t t, int e) { return std::uint32_t(3 * t + std::size_t((e + 1) % 3)); }

bool SamePosition(std::span<const float> corners, std::uint32_t a, std::uint32_t b)
{
    // Float ==, so -0 equals +0 and NaN equals nothing.
    return corners[3 * a] == corners[3 * b] && corners[3 * a + 1] == corners[3 * b + 1] &&
           corners[3 * a + 2] == corners[3 * b + 2];
}

// Bit patterns with -0 as +0, so that equal floats hash equally; NaN never
// equals anything, so an edge touching one is never paired.
struct EdgeKey {
    std::array<std::uint32_t, 6> m_aBits;
    bool operator==(const EdgeKey&) const = default;
};
struct EdgeKeyHash {
    std::size_t operator()(const EdgeKey& key) const
    {
        std::uint64_t h = 1469598103934665603ull;
        for (std::uint32_t bits : key.m_aBits)
            h = (h ^ bits) * 1099511628211ull;
        return std::size_t(h ^ (h >> 29));
    }
};

bool KeyOf(std::span<const float> corners, std::uint32_t from, std::uint32_t to, EdgeKey& key)
{
    for (int k = 0; k < 3; ++k) {
        for (int end = 0; end < 2; ++end) {
            const float v = corners[3 * (end == 0 ? from : to) + std::size_t(k)];
            if (std::isnan(v))
                return false;
            std::uint32_t bits;
            // -0 == 0 is true, so both zeros store the bits of +0 and hash alike.
            const float positive = v == 0.0f ? 0.0f : v;
            std::memcpy(&bits, &positive, 4);
            key.m_aBits[std::size_t(3 * end + k)] = bits;
        }
    }
    return true;
}

}  // namespace

std::vector<EdgePair> FindShadowEdgesQuadratic(std::span<const float> corners)
{
    const std::size_t triangles = corners.size() / 9;
    std::vector<char> paired(3 * triangles, 0);
    std::vector<EdgePair> pairs;
    for (std::size_t t = 0; t < triangles; ++t) {
        for (int e = 0; e < 3; ++e) {
            if (paired[3 * t + std::size_t(e)])
                continue;
            const std::uint32_t a = EdgeStart(t, e), b = EdgeEnd(t, e);
            bool found = false;
            for (std::size_t u = 0; u < triangles && !found; ++u) {
                if (u == t)
                    continue;
                for (int f = 0; f < 3 && !found; ++f) {
                    if (paired[3 * u + std::size_t(f)])
                        continue;
                    const std::uint32_t c = EdgeStart(u, f), d = EdgeEnd(u, f);
                    // An edge pairs with one running the opposite way between the same positions,
                    // a on d and b on c. Each edge pairs at most once, and triangles are searched
                    // in ascending order.
                    if (SamePosition(corners, a, d) && SamePosition(corners, b, c)) {
                        paired[3 * t + std::size_t(e)] = paired[3 * u + std::size_t(f)] = 1;
                        pairs.push_back({a, b, c, d});
                        found = true;
                    }
                }
            }
        }
    }
    return pairs;
}

std::vector<EdgePair> FindShadowEdges(std::span<const float> corners)
{
    const std::size_t triangles = corners.size() / 9;
    const std::uint32_t kNone = 0xFFFFFFFFu;
    // Every edge filed under its (start, end) positions: the map holds the
    // first edge of a chain in triangle and edge order, next[] the rest. The
    // head moves past edges once they are paired, so that coincident
    // triangles by the thousand stay linear.
    std::unordered_map<EdgeKey, std::uint32_t, EdgeKeyHash> firstOf;
    firstOf.reserve(3 * triangles);
    std::vector<std::uint32_t> next(3 * triangles, kNone);
    // Filed from the last edge down, each new edge becomes its chain's head, so every chain ends
    // up in ascending edge order, the order the quadratic search tries.
    for (std::size_t edge = 3 * triangles; edge-- > 0;) {
        EdgeKey key;
        const std::size_t t = edge / 3;
        const int e = int(edge % 3);
        if (!KeyOf(corners, EdgeStart(t, e), EdgeEnd(t, e), key))
            continue;
        const auto [slot, inserted] = firstOf.try_emplace(key, std::uint32_t(edge));
        if (!inserted) {
            next[edge] = slot->second;
            slot->second = std::uint32_t(edge);
        }
    }
    std::vector<char> paired(3 * triangles, 0);
    std::vector<EdgePair> pairs;
    for (std::size_t t = 0; t < triangles; ++t) {
        for (int e = 0; e < 3; ++e) {
            if (paired[3 * t + std::size_t(e)])
                continue;
            const std::uint32_t a = EdgeStart(t, e), b = EdgeEnd(t, e);
            EdgeKey reverse;
            // The reverse key (end, start) finds edges running the opposite way; an edge with a
            // NaN coordinate is never paired.
            if (!KeyOf(corners, b, a, reverse))
                continue;
            const auto found = firstOf.find(reverse);
            if (found == firstOf.end())
                continue;
            // A reference: advancing it past paired edges shortens the chain for later lookups, so
            // heavily shared edges don't rescan their paired partners.
            std::uint32_t& head = found->second;
            while (head != kNone && paired[head])
                head = next[head];
            for (std::uint32_t edge = head; edge != kNone; edge = next[edge]) {
                const std::size_t u = edge / 3;
                // Edges of the same triangle are skipped, as in the quadratic search; the others
                // pair with the first unpaired match.
                if (u == t || paired[edge])
                    continue;
                const int f = int(edge % 3);
                paired[3 * t + std::size_t(e)] = paired[edge] = 1;
                pairs.push_back({a, b, EdgeStart(u, f), EdgeEnd(u, f)});
                break;
            }
        }
    }
    return pairs;
}

ShadowGeometry BuildShadowGeometry(std::span<const float> corners)
{
    ShadowGeometry shadow;
    const std::size_t triangles = corners.size() / 9;
    shadow.m_uSourceTriangles = triangles;
    // Each triangle gets its own three vertices of six floats: position, then the face normal.
    shadow.m_aVertices.resize(triangles * 18);
    shadow.m_aIndices.reserve(triangles * 18);
    for (std::size_t t = 0; t < triangles; ++t) {
        const Vec3 p0 = At(corners, 3 * t), p1 = At(corners, 3 * t + 1), p2 = At(corners, 3 * t + 2);
        // Normal from (p0-p1) × (p0-p2), so all three copies of a corner carry their own face's
        // normal and faces don't share normals across edges.
        const Vec3 normal = Normalize(Cross(Sub(p0, p1), Sub(p0, p2)));
        for (std::size_t c = 0; c < 3; ++c) {
            float* v = &shadow.m_aVertices[18 * t + 6 * c];
            const Vec3 p = At(corners, 3 * t + c);
            std::copy(p.begin(), p.end(), v);
            std::copy(normal.begin(), normal.end(), v + 3);
            // Index 3t+c names the copied corner, matching the corner numbering that
            // FindShadowEdges returns.
            shadow.m_aIndices.push_back(std::uint32_t(3 * t + c));
        }
    }
    const std::vector<EdgePair> pairs = FindShadowEdges(corners);
    for (const EdgePair& p : pairs) {
        // Two triangles (b, a, c) and (d, b, c) join the two faces' copies of the shared edge;
        // since a sits on d and b on c, they have zero area as built.
        shadow.m_aIndices.insert(shadow.m_aIndices.end(), {p[1], p[0], p[2], p[3], p[1], p[2]});
    }
    shadow.m_uEdgeCount = pairs.size();
    // Example: two triangles sharing one edge give one pair, 2 + 2 = 4 triangles and 12 indices.
    shadow.m_uTriangleCount = triangles + 2 * pairs.size();
    return shadow;
}

}  // namespace molvar
