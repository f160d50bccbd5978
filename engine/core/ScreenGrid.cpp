/*
 * Builds and owns a screen-space grid mesh. Create fills a CPU vertex array row by row, copies it
 * into a dynamic vertex buffer through Upload and writes the cell triangles into a 16-bit index
 * buffer. Draw binds both buffers through the Core, and Release forgets them in the Core before
 * handing them back to the device. A move passes the buffers and the Core pointer on and nulls
 * them in the source, so each buffer is released once.
 */
#include "engine/core/ScreenGrid.h"

#include <cstring>
#include <utility>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKString.h"
#include "engine/core/Core.h"

namespace molvar {

namespace gfx = fendrel::gfx;
using Brakko::Data::Exceptions::CBKException;

ScreenGrid::~ScreenGrid() { Release(); }

// Delegates to move assignment. The default member initialisers leave this object empty first, so
// the Release done there frees nothing.
ScreenGrid::ScreenGrid(ScreenGrid&& other) noexcept { *this = std::move(other); }

ScreenGrid& ScreenGrid::operator=(ScreenGrid&& other) noexcept
{
    // The self-move guard is needed because Release would otherwise free the very buffers about to
    // be taken from the same object.
    if (this != &other) {
        Release();
        m_pCore = std::exchange(other.m_pCore, nullptr);
        m_pVertexBuffer = std::exchange(other.m_pVertexBuffer, nullptr);
        m_pIndexBuffer = std::exchange(other.m_pIndexBuffer, nullptr);
        m_aVertices = std::move(other.m_aVertices);
        m_dwCount = std::exchange(other.m_dwCount, 0);
        m_dwStepX = std::exchange(other.m_dwStepX, 0);
        m_dwStepY = std::exchange(other.m_dwStepY, 0);
    }
    return *this;
}

ScreenGrid ScreenGrid::Create(Core& core, std::uint32_t count, std::uint32_t width, std::uint32_t height)
{
    // Fewer than two vertices per side divide by zero; more than 256 do not
    // fit 16-bit indices.
    if (count < kMinCount || count > kMaxCount)
        throw CBKException(
            Brakko::Data::CBKString::FromFormat("Grid of %d vertices per side not possible (CreateGrid(..))", count));
    gfx::Device* device = core.GetDevice();
    if (!device)
        throw CBKException("Could not create vertex buffer (CreateGrid(..))");

    ScreenGrid grid;
    // This is set before any buffer exists. If a later step throws, the local grid's destructor
    // releases the buffers already made, and the Core forgets them first.
    grid.m_pCore = &core;
    grid.m_dwCount = count;
    // Integer steps drop the remainder. Count 3 over 800 x 600 gives steps 400 and 300, and a
    // width of 801 still gives 400, so the last column sits at x 800.
    grid.m_dwStepX = width / (count - 1);
    grid.m_dwStepY = height / (count - 1);
    grid.m_aVertices.resize(std::size_t{count} * count);
    for (std::uint32_t row = 0; row < count; ++row) {
        for (std::uint32_t column = 0; column < count; ++column) {
            Vertex& vertex = grid.m_aVertices[std::size_t{row} * count + column];
            vertex.x = static_cast<float>(column * grid.m_dwStepX);
            vertex.y = static_cast<float>(row * grid.m_dwStepY);
            vertex.z = 0.0f;
            vertex.rhw = 1.0f;
            vertex.color = 0xFFFFFFFFu;
            // u and v are column / count and row / count, so count 3 gives 0, 1/3 and 2/3 along a
            // row.
            vertex.u = static_cast<float>(column) / static_cast<float>(count);
            vertex.v = static_cast<float>(row) / static_cast<float>(count);
        }
    }

    const std::uint32_t vertexBytes = static_cast<std::uint32_t>(grid.m_aVertices.size() * sizeof(Vertex));
    if (gfx::Failed(device->CreateVertexBuffer(vertexBytes, gfx::Usage::Dynamic | gfx::Usage::WriteOnly, kFvf,
                                               gfx::Pool::Default, &grid.m_pVertexBuffer)) ||
        !grid.m_pVertexBuffer)
        throw CBKException("Could not create vertex buffer (CreateGrid(..))");
    if (!grid.Upload())
        throw CBKException("Could not lock vertex buffer (CreateGrid(..))");

    // Each cell takes six indices of two bytes. Count 3 has 4 cells, 24 indices and 48 bytes. At
    // count 256 the largest index, 65535, still fits the 16-bit cast below.
    const std::uint32_t indexCount = grid.GetIndexCount();
    if (gfx::Failed(device->CreateIndexBuffer(indexCount * 2, gfx::Usage::WriteOnly, gfx::Fmt::Index16,
                                              gfx::Pool::Default, &grid.m_pIndexBuffer)) ||
        !grid.m_pIndexBuffer)
        throw CBKException("Could not create index buffer (CreateGrid(..))");
    void* data = nullptr;
    if (gfx::Failed(grid.m_pIndexBuffer->Lock(0, indexCount * 2, &data, 0)) || !data)
        throw CBKException("Could not lock index buffer (CreateGrid(..))");
    auto* index = static_cast<std::uint16_t*>(data);
    for (std::uint32_t row = 0; row + 1 < count; ++row) {
        for (std::uint32_t column = 0; column + 1 < count; ++column) {
            const std::uint32_t a = row * count + column;
            // The cell's two triangles share the diagonal from a to a + count + 1. For count 3 the
            // first cell writes 0, 1, 4, 0, 4, 3.
            for (const std::uint32_t i : {a, a + 1, a + count + 1, a, a + count + 1, a + count})
                *index++ = static_cast<std::uint16_t>(i);
        }
    }
    grid.m_pIndexBuffer->Unlock();
    return grid;
}

bool ScreenGrid::Upload()
{
    if (!m_pVertexBuffer)
        return false;
    const std::uint32_t bytes = static_cast<std::uint32_t>(m_aVertices.size() * sizeof(Vertex));
    void* data = nullptr;
    // Discard lets the device return fresh memory rather than wait on a buffer still in use. The
    // whole array is rewritten every time, so no old contents are needed.
    if (gfx::Failed(m_pVertexBuffer->Lock(0, bytes, &data, gfx::Lock::Discard)) || !data)
        return false;
    std::memcpy(data, m_aVertices.data(), bytes);
    return gfx::Succeeded(m_pVertexBuffer->Unlock());
}

gfx::Result ScreenGrid::Draw()
{
    if (!m_pCore || !m_pVertexBuffer)
        return gfx::Res::Fail;
    Core& core = *m_pCore;
    core.SetFVF(kFvf);
    core.SetStreamSource(0, m_pVertexBuffer, sizeof(Vertex));
    core.SetIndices(m_pIndexBuffer);
    // The primitive count is the index count divided by 3. Count 3 gives 24 indices, 8 triangles
    // and 9 vertices.
    return core.BKDrawIndexed(0, GetVertexCount(), 0, GetIndexCount() / 3, 0);
}

void ScreenGrid::Release()
{
    for (gfx::Resource* resource :
         {static_cast<gfx::Resource*>(m_pVertexBuffer), static_cast<gfx::Resource*>(m_pIndexBuffer)}) {
        if (!resource)
            continue;
        // The Core forgets the buffer before it is released, so the Core's caches keep no pointer
        // to it.
        if (m_pCore)
            m_pCore->Forget(resource);
        resource->Release();
    }
    m_pVertexBuffer = nullptr;
    m_pIndexBuffer = nullptr;
    m_aVertices.clear();
    m_dwCount = m_dwStepX = m_dwStepY = 0;
}

}  // namespace molvar
