// Reference paths for benchmarks, GL calls written out directly, so the
// device's and the Core's own overhead can be measured against them: the
// calls the device sends for a scene of small indexed draws, and the frame of
// FrameScene.h. Not for engine use.
#pragma once

#include <cstdint>

#include "platform/gfx/Device.h"

namespace fendrel::gfx::direct {

// Issues `draws` draws of 2 triangles each on the device's current context
// and bindings (make one device draw of the same scene first): per draw the
// blend function alternates between src-alpha/inv-src-alpha and one/one, the
// texture on unit 0 alternates between a and b, the base vertex steps by 4.
void DrawAlternating(Device* device, BaseTexture* a, BaseTexture* b, int draws, int vertexGroups);
// Waits until the GL work issued so far is done.
void Finish(Device* device);
// Makes the device's GL context current: each benchmark's devices have
// their own contexts, and a device sends its calls to the current one.
void MakeCurrent(Device* device);

// The frame of FrameScene.h: its own framebuffer (an RGBA8 and a
// depth-stencil renderbuffer, as the device's back buffer), one program
// pipeline per object, one vertex array per object, one texture and sampler.
// It uses the GL context of `context`, its function table and the half-pixel
// shift it works out for its back buffer (made the frame's size): give it a
// device of its own, whose GL state it leaves unknown.
class Frame {
public:
    explicit Frame(Device* context);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    // False when a program did not build or the framebuffer is incomplete.
    bool IsComplete() const { return m_complete; }
    // Makes the context current (several contexts share the process).
    void MakeCurrent();
    // Clears, draws the quad and the mesh (turned for `number`) and waits
    // for the result.
    void Draw(int number);
    // The pixel at (x, y), row 0 at the top, as A8R8G8B8.
    uint32_t ReadPixel(uint32_t x, uint32_t y);

private:
    struct Object {
        uint32_t vertexArray = 0, vertices = 0, indices = 0, pipeline = 0, vertexProgram = 0, pixelProgram = 0;
    };
    bool Build(Object& object, const char* vertexShader, const char* pixelShader, const void* vertices,
               uint32_t vertexBytes, uint32_t stride, const void* indices, uint32_t indexBytes, bool normals);
    void Drop(Object& object);

    Device* m_context;
    Object m_quad, m_mesh;
    uint32_t m_framebuffer = 0, m_color = 0, m_depth = 0, m_texture = 0, m_sampler = 0;
    bool m_complete = false;
};

} // namespace fendrel::gfx::direct
