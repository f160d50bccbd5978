// molvar::ScreenGrid: a count x count grid of pre-transformed vertices that
// covers a render target (or the back buffer), with the index buffer of its
// cells, for effects that draw a picture through a distorted grid. The
// vertex array stays in memory: the owner rewrites the texture coordinates
// and copies it into the buffer with Upload.
//
// Vertex (row i, column j): x = j x (width / (count - 1)) and y = i x
// (height / (count - 1)) in pixels (integer steps), z 0, rhw 1, white,
// u = j / count, v = i / count. Cell (r, k) with a = r x count + k is the
// triangles (a, a + 1, a + count + 1) and (a, a + count + 1, a + count).
//
// The grid owns its buffers and releases them (out of the Core's caches
// first) when it goes. Made by Core::CreateGrid; main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/Device.h"

namespace molvar {

class Core;

class ScreenGrid {
public:
    struct Vertex {
        float x, y, z, rhw;
        std::uint32_t color;
        float u, v;
    };
    static_assert(sizeof(Vertex) == 28);
    static constexpr std::uint32_t kFvf =
        fendrel::gfx::FVF::XYZRHW | fendrel::gfx::FVF::Diffuse | fendrel::gfx::FVF::Tex1;
    // 16-bit indices reach 65536 vertices: 256 per side.
    static constexpr std::uint32_t kMinCount = 2, kMaxCount = 256;

    ScreenGrid() = default;
    ~ScreenGrid();
    ScreenGrid(ScreenGrid&& other) noexcept;
    ScreenGrid& operator=(ScreenGrid&& other) noexcept;
    ScreenGrid(const ScreenGrid&) = delete;
    ScreenGrid& operator=(const ScreenGrid&) = delete;

    // The grid over a width x height target. Throws CBKException: "Could not
    // lock vertex buffer (CreateGrid(..))", "Could not lock index buffer
    // (CreateGrid(..))", "Could not create ... (CreateGrid(..))" without a
    // device or when the device refuses a buffer, and for a count outside
    // kMinCount..kMaxCount.
    static ScreenGrid Create(Core& core, std::uint32_t count, std::uint32_t width, std::uint32_t height);

    bool IsEmpty() const { return m_pVertexBuffer == nullptr; }
    std::uint32_t GetCount() const { return m_dwCount; }
    std::uint32_t GetStepX() const { return m_dwStepX; }
    std::uint32_t GetStepY() const { return m_dwStepY; }
    std::uint32_t GetVertexCount() const { return m_dwCount * m_dwCount; }
    std::uint32_t GetIndexCount() const { return 6 * (m_dwCount - 1) * (m_dwCount - 1); }
    std::vector<Vertex>& GetVertices() { return m_aVertices; }
    const std::vector<Vertex>& GetVertices() const { return m_aVertices; }
    fendrel::gfx::VertexBuffer* GetVertexBuffer() const { return m_pVertexBuffer; }
    fendrel::gfx::IndexBuffer* GetIndexBuffer() const { return m_pIndexBuffer; }

    // Copies the vertex array into the buffer (the grid's own, discarded
    // whole). False when the buffer cannot be locked.
    bool Upload();
    // Binds the grid (FVF, stream 0, indices) through the Core and draws all
    // its cells; the states are the caller's.
    fendrel::gfx::Result Draw();
    // Frees the buffers; the grid is empty afterwards.
    void Release();

private:
    Core* m_pCore = nullptr;
    fendrel::gfx::VertexBuffer* m_pVertexBuffer = nullptr;
    fendrel::gfx::IndexBuffer* m_pIndexBuffer = nullptr;
    std::vector<Vertex> m_aVertices;
    std::uint32_t m_dwCount = 0, m_dwStepX = 0, m_dwStepY = 0;
};

}  // namespace molvar
