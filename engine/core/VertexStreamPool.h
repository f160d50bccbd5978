// molvar::VertexStreamPool: the vertex buffers every mesh shares. Each
// vertex component has a stream of its own (position, normal, ...; see
// EVertexStream), so a vertex declaration only picks streams, and switching
// meshes changes no stream binding: a draw differs by its base vertex only.
//
// Two sets of eight buffers: the static set, filled once per mesh by
// AllocStatic, and the dynamic set, whose ranges AllocDynamic hands out for
// animated geometry that its owner rewrites with Lock/Unlock. Each set has a
// capacity of its own (kInitialCapacity vertices at first) and doubles it
// when an allocation does not fit, keeping what it holds.
//
// Ranges of one buffer belong to different meshes: a lock never discards
// (a discard drops the whole buffer's contents, the other meshes' too), so
// Lock takes the discard flag off. A growth that fails (a buffer that cannot
// be made or locked) keeps the old buffers and the allocation returns -1:
// the caller has no vertices and draws nothing.
//
// Owned by the Core (Core::GetVertexStreamPool); released buffers leave the
// Core's stream cache first. Failures are logged with the tag
// "[molvar][vertexbuffer]: ". Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gfx/Device.h"

namespace molvar {

class Core;

// The streams, one per vertex component.
enum EVertexStream : std::uint32_t {
    eStreamPosition = 0,      // 3 floats
    eStreamNormal = 1,        // 3 floats
    eStreamTexCoord = 2,      // 2 floats
    eStreamColor = 3,         // 32-bit ARGB
    eStreamTangent = 4,       // 3 floats
    eStreamBinormal = 5,      // 3 floats
    eStreamBlendWeights = 6,  // 4 floats
    eStreamBlendIndices = 7,  // 4 floats
};

enum class EStreamSet { eStatic, eDynamic };

class VertexStreamPool {
public:
    static constexpr std::uint32_t kStreamCount = 8;
    static constexpr std::array<std::uint32_t, kStreamCount> kStrides = {12, 12, 8, 4, 12, 12, 16, 16};
    static constexpr std::uint32_t kInitialCapacity = 65356;
    // The streams AllocDynamic may be asked for besides the position.
    static constexpr std::uint32_t kDynamicStreams = (1u << eStreamNormal) | (1u << eStreamTexCoord) |
                                                     (1u << eStreamColor) | (1u << eStreamTangent) |
                                                     (1u << eStreamBinormal);

    // Makes nothing yet: Create makes the buffers on the Core's device.
    explicit VertexStreamPool(Core& core);
    ~VertexStreamPool();
    VertexStreamPool(const VertexStreamPool&) = delete;
    VertexStreamPool& operator=(const VertexStreamPool&) = delete;

    // Both sets at kInitialCapacity, all buffers in the default pool. On
    // failure the result of the call that failed (what was made is kept
    // until Release).
    fendrel::gfx::Result Create();
    // Frees every buffer; the Core's caches forget them first.
    void Release();

    // Stores count vertices in the static set and returns the first one's
    // index, or -1. data[s] holds count elements of stream s; data[0] (the
    // position) is required, the others are optional. stride (optional)
    // receives the bytes per vertex of the streams given.
    int AllocStatic(std::uint32_t count, const void* const data[kStreamCount], std::uint32_t* stride);
    // Hands out count vertices of the dynamic set, returning the first
    // one's index or -1; the caller writes them with Lock/Unlock. streams:
    // bits (1 << s) of the optional streams the caller uses, of
    // kDynamicStreams; stride as above.
    int AllocDynamic(std::uint32_t count, std::uint32_t streams, std::uint32_t* stride);
    // Locks size bytes at offset of one stream's buffer (lock flags, less
    // the discard). False, logged, when the buffer refuses.
    bool Lock(std::uint32_t stream, std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags,
              EStreamSet set);
    bool Unlock(std::uint32_t stream, EStreamSet set);
    // The set's eight buffers and strides become the Core's pending streams.
    void Select(EStreamSet set);

    std::uint32_t GetUsed(EStreamSet set) const { return Of(set).m_dwUsed; }
    std::uint32_t GetCapacity(EStreamSet set) const { return Of(set).m_dwCapacity; }
    fendrel::gfx::VertexBuffer* GetBuffer(EStreamSet set, std::uint32_t stream) const
    {
        return stream < kStreamCount ? Of(set).m_aBuffers[stream] : nullptr;
    }

private:
    struct SSet {
        std::array<fendrel::gfx::VertexBuffer*, kStreamCount> m_aBuffers{};
        std::uint32_t m_dwUsed = 0;
        std::uint32_t m_dwCapacity = 0;
        std::uint32_t m_dwUsage = 0;
    };
    SSet& Of(EStreamSet set) { return set == EStreamSet::eStatic ? m_CStatic : m_CDynamic; }
    const SSet& Of(EStreamSet set) const { return set == EStreamSet::eStatic ? m_CStatic : m_CDynamic; }

    // Makes room for count more vertices; false (the set unchanged) when it cannot.
    bool Reserve(EStreamSet set, std::uint32_t count);
    // New buffers of the capacity holding the old contents, or false with
    // nothing changed.
    bool Grow(EStreamSet set, std::uint32_t capacity);
    fendrel::gfx::Result CreateSet(SSet& set, std::uint32_t usage);
    void ReleaseSet(SSet& set);

    Core& m_rCore;
    SSet m_CStatic, m_CDynamic;
};

}  // namespace molvar
