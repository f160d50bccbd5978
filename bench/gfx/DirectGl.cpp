#include "bench/gfx/DirectGl.h"

#include "platform/gfx/DeviceImpl.h"

namespace fendrel::gfx::direct {

void DrawAlternating(Device* device, BaseTexture* a, BaseTexture* b, int draws, int vertexGroups)
{
    GlFunctions& gl = device->Impl()->gl;
    for (int i = 0; i < draws; ++i) {
        const bool odd = i & 1;
        if (odd)
            gl.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
        else
            gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.BindTextureUnit(0, odd ? b->m_texture : a->m_texture);
        gl.DrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, (i % vertexGroups) * 4);
    }
}

void Finish(Device* device) { device->Impl()->gl.Finish(); }

} // namespace fendrel::gfx::direct
