/*
 * Maps an effect's input semantics onto the Core's per-component vertex streams.
 * BuildVertexDeclarationLayout gives each semantic one element at offset 0 of its stream, summing
 * the element sizes and whether tangents are needed. CreateVertexDeclaration appends the end
 * marker and asks the Core's device for the declaration. It returns the sizes and tangent flag
 * even when no declaration results.
 */
#include "engine/core/VertexDeclarationFactory.h"

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "engine/core/Core.h"
#include "engine/core/VertexStreamPool.h"

namespace molvar {

namespace gfx = fendrel::gfx;
namespace fx = fendrel::fx;
using Brakko::Common::CBKLog;

namespace {

// Where one usage goes: the stream, the element type, that element's byte size and whether it
// needs tangent data.
struct SStreamOf {
    std::uint16_t m_wStream;
    std::uint8_t m_byType;
    std::uint32_t m_dwBytes;
    bool m_bTangents;
};

}  // namespace

VertexDeclarationLayout BuildVertexDeclarationLayout(const std::vector<fx::Semantic>& semantics)
{
    VertexDeclarationLayout layout;
    for (const fx::Semantic& semantic : semantics) {
        SStreamOf place{};
        switch (semantic.usage) {
        case fx::DeclUsage::Position: place = {eStreamPosition, gfx::DeclType::Float3, 12, false}; break;
        case fx::DeclUsage::BlendWeight: place = {eStreamBlendWeights, gfx::DeclType::Float4, 16, false}; break;
        case fx::DeclUsage::Normal: place = {eStreamNormal, gfx::DeclType::Float3, 12, false}; break;
        case fx::DeclUsage::PSize: place = {eStreamPosition, gfx::DeclType::Float1, 4, false}; break;
        case fx::DeclUsage::TexCoord: place = {eStreamTexCoord, gfx::DeclType::Float2, 8, false}; break;
        case fx::DeclUsage::Tangent: place = {eStreamTangent, gfx::DeclType::Float3, 12, true}; break;
        case fx::DeclUsage::Binormal: place = {eStreamBinormal, gfx::DeclType::Float3, 12, true}; break;
        case fx::DeclUsage::Color: place = {eStreamColor, gfx::DeclType::Color, 4, false}; break;
        case fx::DeclUsage::PositionT:
            CBKLog::Write(CBKLog::Instance().ErrorLog(),
                          "[molvar][shaderfactory]: Request for unsupported vertex element "
                          "D3DDECLUSAGE_POSITIONT.\r\n");
            // continue skips the element, the byte count and the tangent flag, so a
            // pre-transformed position adds nothing to the layout.
            continue;
        default:
            throw Brakko::Data::Exceptions::CBKException(
                "[molvar][materialshaderfactory]: Could not create declaration, unknown usage encountered.");
        }
        layout.m_aElements.push_back({place.m_wStream, 0, place.m_byType, gfx::DeclMethod::Default,
                                      static_cast<std::uint8_t>(semantic.usage),
                                      static_cast<std::uint8_t>(semantic.usageIndex)});
        // Position, Normal and TexCoord give 12 + 12 + 8 = 32 bytes without tangents; a Tangent
        // semantic adds 12 for 44 and sets the flag, which then stays set for the rest of the
        // list.
        layout.m_dwBytes += place.m_dwBytes;
        layout.m_bNeedsTangents = layout.m_bNeedsTangents || place.m_bTangents;
    }
    return layout;
}

VertexDeclarationResult CreateVertexDeclaration(const std::vector<fx::Semantic>& semantics)
{
    VertexDeclarationLayout layout = BuildVertexDeclarationLayout(semantics);
    VertexDeclarationResult result;
    result.m_bNeedsTangents = layout.m_bNeedsTangents;
    result.m_dwBytes = layout.m_dwBytes;
    gfx::Device* device = Core::Instance().GetDevice();
    // Without a device, the sizes and tangent flag are still returned, with a null declaration.
    if (!device)
        return result;
    // The end marker is added only here, so a layout from BuildVertexDeclarationLayout never
    // carries it.
    layout.m_aElements.push_back(gfx::DeclEnd);
    gfx::VertexDeclaration* declaration = nullptr;
    if (device->CreateVertexDeclaration(layout.m_aElements.data(), &declaration) != gfx::Res::Ok) {
        // A declaration handed back despite the failed call is released before the error is
        // logged.
        if (declaration)
            declaration->Release();
        CBKLog::Write(CBKLog::Instance().ErrorLog(),
                      "[molvar][materialshaderfactory]: The device refused the vertex declaration.\r\n");
        return result;
    }
    result.m_pDeclaration.reset(declaration);
    return result;
}

}  // namespace molvar
