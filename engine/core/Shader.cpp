/*
 * Creates and releases a shader's device programs through the Core singleton. For the blur shader
 * it also computes and uploads, once per direction, the tap offsets, the projection matrix, the
 * weights and the colour as shader constants.
 */
#include "engine/core/Shader.h"

#include "engine/core/Core.h"

namespace molvar {

namespace gfx = fendrel::gfx;

Shader::Shader(const char* vertexName, std::string vertexCode, const char* pixelName, std::string pixelCode)
    : m_CVertexName(vertexName ? vertexName : ""), m_CPixelName(pixelName ? pixelName : ""),
      m_CVertexCode(m_CVertexName.IsEmpty() ? std::string() : std::move(vertexCode)), m_CPixelCode(std::move(pixelCode))
{
    m_bHasPixelShader = !m_CPixelName.IsEmpty() && !m_CPixelCode.empty();
}

Shader::~Shader()
{
    if (m_pVertexShader)
        m_pVertexShader->Release();
    if (m_pPixelShader)
        m_pPixelShader->Release();
}

bool Shader::Create()
{
    Core& core = Core::Instance();
    bool created = true;
    // Only a missing program is created, so a second Create retries just what failed before. A
    // failed vertex program does not stop the pixel program from being tried.
    if (!m_pVertexShader && !m_CVertexCode.empty()) {
        m_pVertexShader = core.BKCreateVertexShader(m_CVertexCode.c_str());
        created = m_pVertexShader != nullptr;
    }
    if (!m_pPixelShader && m_bHasPixelShader) {
        m_pPixelShader = core.BKCreatePixelShader(m_CPixelCode.c_str());
        created = created && m_pPixelShader != nullptr;
    }
    return created;
}

void BlurShader::SetConstants()
{
    if (m_iTextureWidth == 0 || m_iTextureHeight == 0)
        return;
    const float du = 1.0f / static_cast<float>(m_iTextureWidth);
    const float dv = 1.0f / static_cast<float>(m_iTextureHeight);
    const float cu = 0.5f * du, cv = 0.5f * dv;
    float offsets[4][4] = {};
    if (!m_bVertical) {
        const float g = m_fOffsetLeftRight * du;
        // The taps lie one and two texels either side of the texel centre, pushed outward by the
        // extra offset. At width 256, du is 1/256, and an offset of 1 moves the taps from ±1 and
        // ±2 texels to ±2 and ±3.
        const float u[4] = {cu - (du + g), cu - (2 * du + g), cu + (du + g), cu + (2 * du + g)};
        for (int k = 0; k < 4; ++k)
            offsets[k][0] = u[k], offsets[k][1] = cv;
    } else {
        const float g = m_fOffsetUpDown * dv;
        const float v[4] = {cv - (dv + g), cv - (2 * dv + g), cv + (dv + g), cv + (2 * dv + g)};
        for (int k = 0; k < 4; ++k)
            offsets[k][0] = cu, offsets[k][1] = v[k];
    }
    Core& core = Core::Instance();
    core.BKSetVSConstantFloat(0, &offsets[0][0], 4);
    // Four registers are read from m[0][0] in the matrix's memory order, with no transpose.
    core.BKSetVSConstantFloat(4, &core.GetProjection().m[0][0], 4);
    const float weights[4][4] = {{m_fWeightA, m_fWeightA, m_fWeightA, m_fWeightA},
                                 {m_fWeightB, m_fWeightB, m_fWeightB, m_fWeightB},
                                 {m_fWeightC, m_fWeightC, m_fWeightC, m_fWeightC},
                                 {m_fWeightD, m_fWeightD, m_fWeightD, m_fWeightD}};
    core.BKSetPSConstantFloat(0, &weights[0][0], 4);
    const float color[4] = {m_CColor.r, m_CColor.g, m_CColor.b, m_CColor.a};
    core.BKSetPSConstantFloat(4, color, 1);
}

}  // namespace molvar
