// molvar::AlphaTriSorter: draws translucent sub-mesh instances triangle by
// triangle, back to front, so that interpenetrating meshes blend right.
//
//   Add      copies an instance's triangles (built once; animated ones are
//            refreshed by Update). Triangles indexing past the vertices are
//            skipped, with one error-log line per instance.
//   Update   re-reads the positions and normals of animated geometry at a
//            time and recomputes their centroids.
//   Sort     keys every triangle by the view-space z of its centroid and
//            orders them farthest first; equal keys keep the order of Add.
//   Draw     writes the sorted triangles into a range of the Core's dynamic
//            stream set and draws them in batches of at most kMaxBatch
//            triangles, a new batch whenever the instance changes. On each
//            change the caller's callback applies the instance's material;
//            the sorter then loads the transform constants.
//
// The caller sets the alpha states and the light constants before Draw.
// Instances are not owned and must outlive the sorter or a Clear. Main thread
// only, like the Core.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/AlphaGeometry.h"
#include "platform/gfx/Device.h"

namespace molvar {

class Core;

// Indices 0..n-1 ordered by key, largest first; equal keys (+0 and -0
// alike) keep their index order. An LSD radix sort on the keys' bits.
// scratch is working memory kept between calls.
void SortKeysDescending(const float* keys, std::uint32_t count, std::vector<std::uint32_t>& order,
                        std::vector<std::uint64_t>& scratch);

class AlphaTriSorter {
public:
    // The most triangles one draw takes; the dynamic range holds 3x vertices.
    static constexpr std::uint32_t kMaxBatch = 9999;

    enum ETriangleFlags : std::uint32_t { eHasNormals = 1, eHasUVs = 2, eAnimated = 4 };

    struct Triangle_ {
        std::uint32_t m_adwIndices[3];  // into the geometry's position array
        IAlphaInstance* m_pInstance;
        std::uint32_t m_dwFlags;  // ETriangleFlags
        fendrel::gfx::Vector3 m_aPositions[3];
        fendrel::gfx::Vector3 m_aNormals[3];  // zero without eHasNormals
        fendrel::gfx::Vector3 m_aUVs[3];      // (u, v, 0); zero without eHasUVs
        fendrel::gfx::Vector3 m_CCentroid;
        float m_fKey;
    };

    struct SDrawStats {
        std::uint32_t m_dwTriangles = 0;
        std::uint32_t m_dwInstanceChanges = 0;
        std::uint32_t m_dwBatches = 0;
    };

    // Applies an instance's material (shader, textures, colour constants)
    // before its triangles are drawn.
    using ApplyMaterial = std::function<void(IAlphaInstance&)>;

    explicit AlphaTriSorter(Core& core);
    ~AlphaTriSorter();
    AlphaTriSorter(const AlphaTriSorter&) = delete;
    AlphaTriSorter& operator=(const AlphaTriSorter&) = delete;

    // Adds the instance's triangles at the time. False, with
    // "FAILED ADDING SUBMESHINSTANCE INTO B2F SORTER!" in the info log, when
    // it has no geometry, no positions or no triangles.
    bool Add(IAlphaInstance& instance, float time);
    // Forgets every triangle; the device resources stay for the next build.
    void Clear();
    // Animated geometry at the time; a triangle whose indices no longer fit
    // the geometry keeps its last vertices.
    void Update(float time);
    // Keys from the camera's view matrix, then the order, farthest first.
    void Sort(const fendrel::gfx::Matrix& view);
    // Draws in sorted order (the order of Add before the first Sort) with
    // the Core's view and projection. Triangles of instances hidden now are
    // left out. Logs "RenderTree: #Triangles: " and "ntranschanged: " to the
    // debug log. Nothing is drawn when the device resources cannot be made
    // (logged).
    SDrawStats Draw(const ApplyMaterial& applyMaterial);

    std::uint32_t GetTriangleCount() const { return std::uint32_t(m_aTriangles.size()); }
    const Triangle_& GetTriangle(std::uint32_t index) const { return m_aTriangles[index]; }
    // Triangle indices in drawing order.
    const std::vector<std::uint32_t>& GetOrder() const { return m_aOrder; }

private:
    // The triangles of one instance, contiguous in m_aTriangles.
    struct SInstanceRange {
        IAlphaInstance* m_pInstance;
        std::uint32_t m_dwFirst, m_dwCount;
        bool m_bAnimated;
    };

    bool CreateDeviceResources();
    void ReleaseDeviceResources();
    // Loads c0-c3, c4-c7, c8-c11 and the world transform for the instance.
    void LoadTransforms(const IAlphaInstance& instance);
    bool WriteBatch(std::uint32_t begin, std::uint32_t count);

    Core& m_rCore;
    std::vector<Triangle_> m_aTriangles;
    std::vector<SInstanceRange> m_aInstances;
    std::vector<std::uint32_t> m_aOrder;
    std::vector<float> m_afKeys;
    std::vector<std::uint64_t> m_aSortScratch;

    fendrel::gfx::IndexBuffer* m_pIndices = nullptr;
    fendrel::gfx::VertexDeclaration* m_pDeclaration = nullptr;
    int m_iFirstVertex = -1;  // of the dynamic range, kMaxBatch * 3 vertices
    bool m_bResourcesFailed = false;
};

}  // namespace molvar
