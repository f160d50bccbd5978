/*
 * Collects the triangles of translucent instances and draws them in view-depth order. Add copies
 * each valid triangle's corners, normals, texture coordinates and centroid into a record and notes
 * the instance's range of records; Update refreshes animated ranges. Sort computes each centroid's
 * view-space z and orders record indices largest z first with a stable radix sort. Draw walks that
 * order in runs of one instance, at most kMaxBatch long, writing each run into one fixed range of
 * the dynamic vertex streams and drawing it with a fixed index buffer. Without Sort, Draw uses the
 * order of Add.
 */
#include "engine/core/AlphaTriSorter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bkcode/common/BKLog.h"
#include "engine/core/Core.h"
#include "engine/core/MatrixMath.h"

namespace molvar {

namespace gfx = fendrel::gfx;

namespace {

using Brakko::Common::CBKLog;

// Writes one line followed by CR LF.
void LogLine(CBKLog::OutputStream& log, const std::string& line)
{
    CBKLog::Write(log, line.c_str());
    CBKLog::Write(log, "\r\n");
}

gfx::Vector3 Centroid(const gfx::Vector3 (&p)[3])
{
    constexpr float kThird = 1.0f / 3.0f;
    return {(p[0].x + p[1].x + p[2].x) * kThird, (p[0].y + p[1].y + p[2].y) * kThird,
            (p[0].z + p[1].z + p[2].z) * kThird};
}

// A float's bits as an unsigned number that grows as the float shrinks, so
// an ascending radix sort orders the floats largest first.
std::uint32_t DescendingBits(float key)
{
    if (key == 0.0f)
        key = 0.0f;  // -0 sorts with +0: they compare equal
    std::uint32_t bits;
    std::memcpy(&bits, &key, sizeof bits);
    // Negative floats flip all bits and others set the sign bit, so unsigned order equals float
    // order; the final inversion reverses it. E.g. 1.0f (0x3F800000) gives 0x407FFFFF and 2.0f
    // (0x40000000) gives 0x3FFFFFFF, so 2.0 sorts first.
    const std::uint32_t ascending = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
    return ~ascending;
}

}  // namespace

void SortKeysDescending(const float* keys, std::uint32_t count, std::vector<std::uint32_t>& order,
                        std::vector<std::uint64_t>& scratch)
{
    // Three passes of 11 bits over (key bits << 32 | index): each pass is
    // stable, so equal keys keep their index order.
    constexpr int kBits = 11, kPasses = 3;
    constexpr std::uint32_t kBuckets = 1u << kBits;
    // Two halves of count entries each, swapped as source and target between passes; the vector
    // keeps its capacity across calls.
    scratch.resize(std::size_t(count) * 2);
    std::uint64_t* from = scratch.data();
    std::uint64_t* to = from + count;
    // Counts for all three digits are gathered in the one loop below; thread_local gives each
    // thread its own table, and the memset clears the previous call's counts.
    static thread_local std::uint32_t histogram[kPasses][kBuckets];
    std::memset(histogram, 0, sizeof histogram);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t bits = DescendingBits(keys[i]);
        // The index in the low half travels with its key through every pass and is read back at
        // the end.
        from[i] = (std::uint64_t(bits) << 32) | i;
        for (int p = 0; p < kPasses; ++p)
            ++histogram[p][(bits >> (p * kBits)) & (kBuckets - 1)];
    }
    for (int p = 0; p < kPasses; ++p) {
        // Digits come from the key half only: pass 0 reads key bits 0..10, pass 1 bits 11..21,
        // pass 2 bits 22..31.
        const int shift = 32 + p * kBits;
        // A digit all entries share moves nothing.
        if (count && histogram[p][(from[0] >> shift) & (kBuckets - 1)] == count)
            continue;
        // Turns counts into starting offsets: counts 3, 0, 2 become 0, 3, 3.
        std::uint32_t sum = 0;
        for (std::uint32_t b = 0; b < kBuckets; ++b) {
            const std::uint32_t n = histogram[p][b];
            histogram[p][b] = sum;
            sum += n;
        }
        for (std::uint32_t i = 0; i < count; ++i)
            to[histogram[p][(from[i] >> shift) & (kBuckets - 1)]++] = from[i];
        // A skipped pass leaves from at the current order, so the read-back below is right
        // whichever half holds it.
        std::swap(from, to);
    }
    // With count 0 every loop is skipped and order ends up empty.
    order.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
        order[i] = std::uint32_t(from[i]);
}

AlphaTriSorter::AlphaTriSorter(Core& core) : m_rCore(core) {}

// Only the index buffer and declaration are released; the dynamic vertex range stays with the
// sorter.
AlphaTriSorter::~AlphaTriSorter() { ReleaseDeviceResources(); }

bool AlphaTriSorter::Add(IAlphaInstance& instance, float time)
{
    IAlphaGeometry* geometry = instance.GetAlphaGeometry();
    const std::uint32_t triangleCount = geometry ? geometry->GetTriangleCount() : 0;
    const std::uint32_t* indices = geometry ? geometry->GetTriangles() : nullptr;
    // Positions are asked for only with a geometry, triangles and indices; any of these missing
    // fails the whole instance and adds nothing.
    const gfx::Vector3* positions = geometry && triangleCount && indices ? geometry->GetPositions(time) : nullptr;
    if (!positions) {
        LogLine(CBKLog::Instance().InfoLog(), "FAILED ADDING SUBMESHINSTANCE INTO B2F SORTER!");
        return false;
    }
    const gfx::Vector3* normals = geometry->GetNormals(time);
    const float* uvs = geometry->GetUVs();
    const std::uint32_t vertexCount = geometry->GetVertexCount();
    const bool animated = geometry->IsAnimated();
    // Flags are fixed at Add; Update never adds normals a record lacked.
    const std::uint32_t flags = (normals ? eHasNormals : 0u) | (uvs ? eHasUVs : 0u) | (animated ? eAnimated : 0u);

    // Records of this call start at the current end; Sort only reorders indices, so records never
    // move.
    const std::uint32_t first = GetTriangleCount();
    std::uint32_t skipped = 0;
    m_aTriangles.reserve(first + triangleCount);
    for (std::uint32_t t = 0; t < triangleCount; ++t) {
        const std::uint32_t* corner = indices + std::size_t(t) * 3;
        // A triangle with any corner past the vertex count is counted and left out; the others
        // still go in.
        if (corner[0] >= vertexCount || corner[1] >= vertexCount || corner[2] >= vertexCount) {
            ++skipped;
            continue;
        }
        // Zero initialisation leaves missing normals and texture coordinates at zero, which
        // WriteBatch writes as they are.
        Triangle_ triangle{};
        triangle.m_pInstance = &instance;
        triangle.m_dwFlags = flags;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = corner[k];
            triangle.m_adwIndices[k] = v;
            triangle.m_aPositions[k] = positions[v];
            if (normals)
                triangle.m_aNormals[k] = normals[v];
            if (uvs)
                triangle.m_aUVs[k] = {uvs[std::size_t(v) * 2], uvs[std::size_t(v) * 2 + 1], 0.0f};
        }
        // The centroid is the point whose view-space z Sort uses as the key.
        triangle.m_CCentroid = Centroid(triangle.m_aPositions);
        m_aTriangles.push_back(triangle);
    }
    if (skipped)
        LogLine(CBKLog::Instance().ErrorLog(), "[molvar][alphasorter]: " + std::to_string(skipped) +
                                                   " triangles index past the " + std::to_string(vertexCount) +
                                                   " vertices of their mesh, left out.");
    const std::uint32_t added = GetTriangleCount() - first;
    // An instance whose triangles were all left out gets no range and no order entries, yet Add
    // still returns true.
    if (added)
        m_aInstances.push_back({&instance, first, added, animated});
    // Drawing order before the first sort: the order of Add.
    for (std::uint32_t i = first; i < first + added; ++i)
        m_aOrder.push_back(i);
    return true;
}

void AlphaTriSorter::Clear()
{
    // All three go together: ranges and order entries index into m_aTriangles.
    m_aTriangles.clear();
    m_aInstances.clear();
    m_aOrder.clear();
}

void AlphaTriSorter::Update(float time)
{
    for (const SInstanceRange& range : m_aInstances) {
        // Static ranges keep the positions copied at Add.
        if (!range.m_bAnimated)
            continue;
        IAlphaGeometry* geometry = range.m_pInstance->GetAlphaGeometry();
        // A geometry now returning no positions leaves its records as they were.
        const gfx::Vector3* positions = geometry ? geometry->GetPositions(time) : nullptr;
        if (!positions)
            continue;
        const gfx::Vector3* normals = geometry->GetNormals(time);
        const std::uint32_t vertexCount = geometry->GetVertexCount();
        for (std::uint32_t t = range.m_dwFirst; t < range.m_dwFirst + range.m_dwCount; ++t) {
            Triangle_& triangle = m_aTriangles[t];
            const std::uint32_t* v = triangle.m_adwIndices;
            // The vertex count is read anew, so stored indices are checked against it again.
            if (v[0] >= vertexCount || v[1] >= vertexCount || v[2] >= vertexCount)
                continue;
            for (int k = 0; k < 3; ++k) {
                triangle.m_aPositions[k] = positions[v[k]];
                // Normals are refreshed only for records that had them at Add; texture coordinates
                // are never refreshed.
                if (normals && (triangle.m_dwFlags & eHasNormals))
                    triangle.m_aNormals[k] = normals[v[k]];
            }
            triangle.m_CCentroid = Centroid(triangle.m_aPositions);
        }
    }
}

void AlphaTriSorter::Sort(const gfx::Matrix& view)
{
    // One key per record, indexed like m_aTriangles; every record belongs to a range, so each key
    // is set below.
    m_afKeys.resize(m_aTriangles.size());
    for (const SInstanceRange& range : m_aInstances) {
        // Only the third column of world x view reaches the view-space z.
        const gfx::Matrix worldView = range.m_pInstance->GetWorldMatrix() * view;
        // With row vectors, view z = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2], so these
        // four entries suffice.
        const float m0 = worldView.m[0][2], m1 = worldView.m[1][2], m2 = worldView.m[2][2], m3 = worldView.m[3][2];
        for (std::uint32_t t = range.m_dwFirst; t < range.m_dwFirst + range.m_dwCount; ++t) {
            Triangle_& triangle = m_aTriangles[t];
            const gfx::Vector3& c = triangle.m_CCentroid;
            triangle.m_fKey = m_afKeys[t] = c.x * m0 + c.y * m1 + c.z * m2 + m3;
        }
    }
    // Largest z first; records with equal keys keep their index order.
    SortKeysDescending(m_afKeys.data(), GetTriangleCount(), m_aOrder, m_aSortScratch);
}

bool AlphaTriSorter::CreateDeviceResources()
{
    // All three resources present: nothing to do.
    if (m_pIndices && m_pDeclaration && m_iFirstVertex >= 0)
        return true;
    // A failure sticks: once any step failed, later calls return false at once without retrying.
    if (m_bResourcesFailed)
        return false;
    gfx::Device* device = m_rCore.GetDevice();
    auto fail = [this](const char* what) {
        LogLine(CBKLog::Instance().ErrorLog(), std::string("[molvar][alphasorter]: ") + what);
        m_bResourcesFailed = true;
        return false;
    };
    if (!device)
        return fail("No device to draw with.");
    // Three vertices per triangle of the largest batch; the 16-bit indices run from 0 to kVertices
    // - 1.
    constexpr std::uint32_t kVertices = kMaxBatch * 3;
    if (!m_pIndices) {
        // One batch's vertices in order: each batch is written from the
        // range's start, so the indices never change.
        if (gfx::Failed(device->CreateIndexBuffer(kVertices * 2, gfx::Usage::WriteOnly, gfx::Fmt::Index16,
                                                  gfx::Pool::Default, &m_pIndices)))
            return fail("Could not create the index buffer.");
        void* data = nullptr;
        // Offset and size 0 lock the whole buffer.
        if (gfx::Failed(m_pIndices->Lock(0, 0, &data, 0)))
            return fail("Could not lock the index buffer.");
        auto* index = static_cast<std::uint16_t*>(data);
        for (std::uint32_t i = 0; i < kVertices; ++i)
            index[i] = std::uint16_t(i);
        m_pIndices->Unlock();
    }
    if (!m_pDeclaration) {
        const gfx::VertexElement elements[] = {
            {eStreamPosition, 0, gfx::DeclType::Float3, gfx::DeclMethod::Default, gfx::DeclUsage::Position, 0},
            {eStreamNormal, 0, gfx::DeclType::Float3, gfx::DeclMethod::Default, gfx::DeclUsage::Normal, 0},
            {eStreamTexCoord, 0, gfx::DeclType::Float2, gfx::DeclMethod::Default, gfx::DeclUsage::TexCoord, 0},
            gfx::DeclEnd};
        // Each stream carries one element at offset 0, one stream each for position, normal and
        // texture coordinates.
        if (gfx::Failed(device->CreateVertexDeclaration(elements, &m_pDeclaration)))
            return fail("Could not create the vertex declaration.");
    }
    // A negative first vertex means no range has been obtained yet.
    if (m_iFirstVertex < 0) {
        // The pool hands ranges out for good: one range serves every batch.
        m_iFirstVertex = m_rCore.BKAllocDynamic(kVertices, (1u << eStreamNormal) | (1u << eStreamTexCoord), nullptr);
        if (m_iFirstVertex < 0)
            return fail("No room in the dynamic vertex streams.");
    }
    return true;
}

void AlphaTriSorter::ReleaseDeviceResources()
{
    if (m_pIndices) {
        // The core is told to forget the buffer before this reference is released.
        m_rCore.Forget(m_pIndices);
        m_pIndices->Release();
        m_pIndices = nullptr;
    }
    if (m_pDeclaration) {
        m_pDeclaration->Release();
        m_pDeclaration = nullptr;
    }
}

void AlphaTriSorter::LoadTransforms(const IAlphaInstance& instance)
{
    const gfx::Matrix& world = instance.GetWorldMatrix();
    // Transposed so each constant register holds one matrix column; the inverse world goes in
    // untransposed.
    const gfx::Matrix worldViewProjection = Transposed(world * m_rCore.GetView() * m_rCore.GetProjection());
    const gfx::Matrix worldTransposed = Transposed(world);
    const gfx::Matrix inverse = Inverse(world);
    m_rCore.SetWorld(world);
    // Registers 0 to 3 take world-view-projection, 4 to 7 the world, 8 to 11 the inverse world.
    m_rCore.BKSetVSConstantFloat(0, &worldViewProjection.m[0][0], 4);
    m_rCore.BKSetVSConstantFloat(4, &worldTransposed.m[0][0], 4);
    m_rCore.BKSetVSConstantFloat(8, &inverse.m[0][0], 4);
}

bool AlphaTriSorter::WriteBatch(std::uint32_t begin, std::uint32_t count)
{
    constexpr std::uint32_t kPrefetchAhead = 16;
    // Position and normal streams take 12 bytes per vertex, texture coordinates 8, and every batch
    // starts at the range's first vertex.
    const std::uint32_t vertices = count * 3;
    void* positions = nullptr;
    void* normals = nullptr;
    void* uvs = nullptr;
    const std::uint32_t first = std::uint32_t(m_iFirstVertex);
    // Each lock is called before the && test, so all three are attempted even after a failure;
    // locked ends true only if all succeeded.
    bool locked = m_rCore.BKLockStream(eStreamPosition, first * 12, vertices * 12, &positions, 0, EStreamSet::eDynamic);
    locked =
        m_rCore.BKLockStream(eStreamNormal, first * 12, vertices * 12, &normals, 0, EStreamSet::eDynamic) && locked;
    locked = m_rCore.BKLockStream(eStreamTexCoord, first * 8, vertices * 8, &uvs, 0, EStreamSet::eDynamic) && locked;
    if (locked) {
        auto* position = static_cast<gfx::Vector3*>(positions);
        auto* normal = static_cast<gfx::Vector3*>(normals);
        auto* uv = static_cast<float*>(uvs);
        // Records go out in sorted order, three vertices each, matching the fixed indices 0 to 3 *
        // count - 1.
        const std::uint32_t end = begin + count;
        for (std::uint32_t i = begin; i < end; ++i) {
            // The order jumps around the records: fetch a few ahead.
            if (i + kPrefetchAhead < end) {
                // A record's vertices span up to three cache lines.
                const Triangle_& ahead = m_aTriangles[m_aOrder[i + kPrefetchAhead]];
                __builtin_prefetch(&ahead.m_aPositions[0]);
                __builtin_prefetch(&ahead.m_aNormals[1]);
                __builtin_prefetch(&ahead.m_aUVs[2]);
            }
            const Triangle_& triangle = m_aTriangles[m_aOrder[i]];
            for (int k = 0; k < 3; ++k) {
                *position++ = triangle.m_aPositions[k];
                *normal++ = triangle.m_aNormals[k];
                *uv++ = triangle.m_aUVs[k].x;
                *uv++ = triangle.m_aUVs[k].y;
            }
        }
    }
    // Unlock whatever was locked, even when another stream refused.
    if (positions)
        locked = m_rCore.BKUnlockStream(eStreamPosition, EStreamSet::eDynamic) && locked;
    if (normals)
        locked = m_rCore.BKUnlockStream(eStreamNormal, EStreamSet::eDynamic) && locked;
    if (uvs)
        locked = m_rCore.BKUnlockStream(eStreamTexCoord, EStreamSet::eDynamic) && locked;
    // False if any lock or unlock failed; Draw then skips the draw call for this batch.
    return locked;
}

AlphaTriSorter::SDrawStats AlphaTriSorter::Draw(const ApplyMaterial& applyMaterial)
{
    SDrawStats stats;
    const std::uint32_t count = std::uint32_t(m_aOrder.size());
    // Nothing in the order, or no device resources: zero stats.
    if (count == 0 || !CreateDeviceResources())
        return stats;
    // current survives skipped runs, so a hidden run between two runs of one instance does not set
    // its state again.
    IAlphaInstance* current = nullptr;
    std::uint32_t i = 0;
    while (i < count) {
        IAlphaInstance* instance = m_aTriangles[m_aOrder[i]].m_pInstance;
        // The run of this instance's triangles, cut at the batch size.
        std::uint32_t end = i + 1;
        // E.g. an order over instances A A B A A with a large kMaxBatch gives runs A [0,2), B
        // [2,3), A [3,5): three batches and three instance changes.
        while (end < count && end - i < kMaxBatch && m_aTriangles[m_aOrder[end]].m_pInstance == instance)
            ++end;
        // A hidden instance's records stay in the sorter and are drawn again once it is visible.
        if (!instance->IsVisible()) {
            i = end;
            continue;
        }
        if (instance != current) {
            current = instance;
            ++stats.m_dwInstanceChanges;
            // applyMaterial may be empty; then only transforms and vertex state are set.
            if (applyMaterial)
                applyMaterial(*instance);
            LoadTransforms(*instance);
            // After the material, which may have set a declaration or streams of its own.
            m_rCore.SetVertexDeclaration(m_pDeclaration);
            m_rCore.BKSelectStreamSet(EStreamSet::eDynamic);
            m_rCore.SetIndices(m_pIndices);
        }
        const std::uint32_t batch = end - i;
        // Draws batch triangles over batch * 3 vertices of the fixed range; stats count only
        // batches that were both written and drawn.
        if (WriteBatch(i, batch) && gfx::Succeeded(m_rCore.BKDrawIndexed(m_iFirstVertex, batch * 3, 0, batch, 0))) {
            stats.m_dwTriangles += batch;
            ++stats.m_dwBatches;
        }
        i = end;
    }
    // Totals of this call go to the debug log.
    CBKLog::OutputStream& debug = CBKLog::Instance().DebugLog();
    CBKLog::Write(debug, ("RenderTree: #Triangles: " + std::to_string(stats.m_dwTriangles) + ". ").c_str());
    LogLine(debug, "ntranschanged: " + std::to_string(stats.m_dwInstanceChanges));
    return stats;
}

}  // namespace molvar
