// The vertex declarations of effect materials: the input semantics of an
// effect's first pass mapped onto the Core's vertex streams
// (VertexStreamPool.h), one element per semantic, each at offset 0 of the
// stream of its component.
//
//   position          stream 0, 3 floats    12 bytes
//   point size        stream 0, 1 float      4 bytes
//   normal            stream 1, 3 floats    12 bytes
//   texture coord     stream 2, 2 floats     8 bytes
//   colour            stream 3, packed       4 bytes
//   tangent           stream 4, 3 floats    12 bytes (needs tangents)
//   binormal          stream 5, 3 floats    12 bytes (needs tangents)
//   blend weight      stream 6, 4 floats    16 bytes
//
// A pre-transformed position has no stream: it is logged and given no
// element. Any other usage (blend indices among them) throws.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/fx/EffectTypes.h"
#include "platform/gfx/Device.h"

namespace molvar {

struct VertexDeclarationLayout {
    std::vector<fendrel::gfx::VertexElement> m_aElements;  // without the end marker
    bool m_bNeedsTangents = false;
    std::uint32_t m_dwBytes = 0;  // the counted bytes of the elements
};

struct VertexDeclarationResult {
    // Null without a device, or when the device refused the declaration.
    fendrel::gfx::Ref<fendrel::gfx::VertexDeclaration> m_pDeclaration;
    bool m_bNeedsTangents = false;
    std::uint32_t m_dwBytes = 0;
};

// The elements for the semantics. A pre-transformed position logs
// "[molvar][shaderfactory]: Request for unsupported vertex element
// D3DDECLUSAGE_POSITIONT." to the error log; an unknown usage throws
// CBKException "[molvar][materialshaderfactory]: Could not create
// declaration, unknown usage encountered.".
VertexDeclarationLayout BuildVertexDeclarationLayout(const std::vector<fendrel::fx::Semantic>& semantics);

// The layout, created on the Core's device (Core::Instance()). Throws as
// BuildVertexDeclarationLayout.
VertexDeclarationResult CreateVertexDeclaration(const std::vector<fendrel::fx::Semantic>& semantics);

}  // namespace molvar
