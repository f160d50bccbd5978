/*
 * Gives benchmarks GL-direct reference paths on a device's own context: a loop of draws that
 * alternate blend function and texture, a finish, a make-current, and a Frame that builds its own
 * framebuffer, texture, sampler and two program-pipeline objects and draws the FrameScene frame
 * with them. Frame's constructor makes the context current before any GL call, builds everything
 * and records in m_complete whether the framebuffer and all four programs are usable. Draw and
 * ReadPixel then reuse those GL names, and the destructor makes the context current again before
 * deleting them. The heap settings below run once, at static initialization, before any benchmark.
 */
#include "bench/gfx/DirectGl.h"

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "bench/gfx/FrameScene.h"
#include "platform/gfx/DeviceImpl.h"

namespace fendrel::gfx::direct {

namespace {
// llvmpipe frees and allocates its binning memory again every frame, and
// glibc gives freed memory at the top of the heap back to the kernel
// (M_TRIM_THRESHOLD) and unmaps large blocks at once: every frame then pays
// page faults, and TLB shootdowns on the other core, whose number depends on
// the heap's layout at the moment rather than on the path measured (the same
// direct-GL frame measured 1 ms or 12 ms of CPU depending on which benchmarks
// had run before). The benchmarks keep freed memory in the process instead.
// FENDREL_BENCH_DEFAULT_HEAP=1 leaves glibc's defaults, to measure them.
const bool g_heapKept = [] {
    // When the variable is set at all, getenv returns non-null, so glibc's defaults stay and
    // g_heapKept is false.
    if (std::getenv("FENDREL_BENCH_DEFAULT_HEAP"))
        return false;
    // 32 << 20 is 32 MiB: blocks below it come from the heap, where freed memory stays for reuse
    // instead of being unmapped at once.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest glibc takes; fixing it also stops its adjustments
    // The heap's free top is only given back to the kernel once it exceeds 512 MiB.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    // Each time the heap grows it takes 64 MiB more than asked, so later growths reuse that room.
    mallopt(M_TOP_PAD, 64 << 20);
    return true;
}();
}  // namespace

// The calls go to whatever context is current and rely on the program, vertex array and index
// buffer an earlier device draw left bound. vertexGroups must not be zero: with 64 groups, draw 65
// uses base vertex 4.
void DrawAlternating(Device* device, BaseTexture* a, BaseTexture* b, int draws, int vertexGroups)
{
    GlFunctions& gl = device->Impl()->gl;
    for (int i = 0; i < draws; ++i) {
        const bool odd = i & 1;
        // The same factors are given for color and alpha.
        if (odd)
            gl.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
        else
            gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.BindTextureUnit(0, odd ? b->m_texture : a->m_texture);
        // Six 16-bit indices from offset 0 of the bound element buffer make the 2 triangles.
        gl.DrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, (i % vertexGroups) * 4);
    }
}

// Blocks until the context has finished all issued work.
void Finish(Device* device) { device->Impl()->gl.Finish(); }

void MakeCurrent(Device* device) { device->Impl()->presenter->MakeCurrent(); }

// ------------------------------------------------------------------ Frame

Frame::Frame(Device* context) : m_context(context)
{
    // Must come first: every GL call below goes to the current context.
    MakeCurrent();
    // A clear makes the device work out its viewport and half-pixel shift
    // for its back buffer, the same size as this frame's target.
    m_context->Clear(0, nullptr, ClearFlags::Target, 0, 1.0f, 0);
    // Fixed state the frame's draws assume; Draw later toggles only the depth test.
    GlFunctions& gl = m_context->Impl()->gl;
    const frame::Content& c = frame::GetContent();
    // The device's conventions: depth 0..1, row 0 at the top, front faces clockwise.
    gl.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    gl.FrontFace(GL_CW);
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_STENCIL_TEST);
    gl.DepthFunc(GL_LEQUAL);
    gl.DepthMask(GL_TRUE);

    gl.CreateRenderbuffers(1, &m_color);
    // Zero samples gives a plain, single-sampled renderbuffer of the frame's size.
    gl.NamedRenderbufferStorageMultisample(m_color, 0, GL_RGBA8, frame::kWidth, frame::kHeight);
    gl.CreateRenderbuffers(1, &m_depth);
    gl.NamedRenderbufferStorageMultisample(m_depth, 0, GL_DEPTH24_STENCIL8, frame::kWidth, frame::kHeight);
    gl.CreateFramebuffers(1, &m_framebuffer);
    gl.NamedFramebufferRenderbuffer(m_framebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_color);
    gl.NamedFramebufferRenderbuffer(m_framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depth);
    // An incomplete framebuffer does not stop construction; it only makes m_complete false.
    const bool framebufferOk =
        gl.CheckNamedFramebufferStatus(m_framebuffer, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
    gl.Viewport(0, 0, frame::kWidth, frame::kHeight);
    gl.DepthRangef(0, 1);

    gl.CreateTextures(GL_TEXTURE_2D, 1, &m_texture);
    gl.TextureStorage2D(m_texture, 1, GL_RGBA8, frame::kTextureSize, frame::kTextureSize);
    // The texels are uploaded in BGRA byte order into RGBA8 storage of one level.
    gl.TextureSubImage2D(m_texture, 0, 0, 0, frame::kTextureSize, frame::kTextureSize, GL_BGRA, GL_UNSIGNED_BYTE,
                         c.texels.data());
    gl.CreateSamplers(1, &m_sampler);
    gl.SamplerParameteri(m_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.SamplerParameteri(m_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.SamplerParameteri(m_sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl.SamplerParameteri(m_sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Unit 0 keeps this texture and sampler for both objects; Draw never rebinds them.
    gl.BindTextureUnit(0, m_texture);
    gl.BindSampler(0, m_sampler);

    // Index byte counts are element counts times 2, matching the 16-bit indices Draw uses.
    const bool quadOk = Build(m_quad, frame::kQuadVertexShader, frame::kQuadPixelShader, c.quadVertices.data(),
                              uint32_t(c.quadVertices.size() * sizeof(frame::QuadVertex)), sizeof(frame::QuadVertex),
                              c.quadIndices.data(), uint32_t(c.quadIndices.size() * 2), false);
    const bool meshOk = Build(m_mesh, frame::kMeshVertexShader, frame::kMeshPixelShader, c.meshVertices.data(),
                              uint32_t(c.meshVertices.size() * sizeof(frame::MeshVertex)), sizeof(frame::MeshVertex),
                              c.meshIndices.data(), uint32_t(c.meshIndices.size() * 2), true);
    // The mesh's pixel constants are set once here, and only when its programs built.
    if (meshOk)
        gl.ProgramUniform4fv(m_mesh.pixelProgram, 0, frame::kMeshPixelRegisters, &c.pixelRegisters[0][0]);
    m_complete = framebufferOk && quadOk && meshOk;
}

bool Frame::Build(Object& o, const char* vertexShader, const char* pixelShader, const void* vertices,
                  uint32_t vertexBytes, uint32_t stride, const void* indices, uint32_t indexBytes, bool normals)
{
    GlFunctions& gl = m_context->Impl()->gl;
    // The flag tells ComposeShader whether it composes a vertex or a pixel shader.
    const std::string vs = ComposeShader(vertexShader, true), ps = ComposeShader(pixelShader, false);
    const char* vsText = vs.c_str();
    const char* psText = ps.c_str();
    o.vertexProgram = gl.CreateShaderProgramv(GL_VERTEX_SHADER, 1, &vsText);
    o.pixelProgram = gl.CreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &psText);
    // Success is judged from the link status read back, so a failed compile or link shows as
    // false.
    GLint vsLinked = 0, psLinked = 0;
    gl.GetProgramiv(o.vertexProgram, GL_LINK_STATUS, &vsLinked);
    gl.GetProgramiv(o.pixelProgram, GL_LINK_STATUS, &psLinked);
    // The pipeline and buffers are created even when a program failed, so Drop can delete them
    // all.
    gl.CreateProgramPipelines(1, &o.pipeline);
    gl.UseProgramStages(o.pipeline, GL_VERTEX_SHADER_BIT, o.vertexProgram);
    gl.UseProgramStages(o.pipeline, GL_FRAGMENT_SHADER_BIT, o.pixelProgram);
    // The shift the composed vertex shader adds (location 288): the value the
    // device sends for a target of this size (its context device has one).
    gl.ProgramUniform4fv(o.vertexProgram, VertexFloatRegisters + IntRegisters + BoolRegisters, 1,
                         m_context->Impl()->ffVs[FfVs::HalfPixel]);

    gl.CreateBuffers(1, &o.vertices);
    gl.NamedBufferData(o.vertices, vertexBytes, vertices, GL_STATIC_DRAW);
    gl.CreateBuffers(1, &o.indices);
    gl.NamedBufferData(o.indices, indexBytes, indices, GL_STATIC_DRAW);
    gl.CreateVertexArrays(1, &o.vertexArray);
    // All attributes read from binding 0, each at its offset within one vertex of `stride` bytes.
    gl.VertexArrayVertexBuffer(o.vertexArray, 0, o.vertices, 0, GLsizei(stride));
    gl.VertexArrayElementBuffer(o.vertexArray, o.indices);
    auto attribute = [&](GLuint location, GLint size, GLuint offset) {
        gl.EnableVertexArrayAttrib(o.vertexArray, location);
        gl.VertexArrayAttribFormat(o.vertexArray, location, size, GL_FLOAT, GL_FALSE, offset);
        gl.VertexArrayAttribBinding(o.vertexArray, location, 0);
    };
    attribute(Attrib::Position, 3, 0);
    // `normals` selects the MeshVertex layout; otherwise QuadVertex's offsets are used.
    if (normals) {
        attribute(Attrib::Normal, 3, offsetof(frame::MeshVertex, nx));
        attribute(Attrib::TexCoord0, 2, offsetof(frame::MeshVertex, u));
    } else {
        attribute(Attrib::TexCoord0, 2, offsetof(frame::QuadVertex, u));
    }
    return vsLinked && psLinked;
}

void Frame::Drop(Object& o)
{
    GlFunctions& gl = m_context->Impl()->gl;
    gl.DeleteVertexArrays(1, &o.vertexArray);
    gl.DeleteBuffers(1, &o.vertices);
    gl.DeleteBuffers(1, &o.indices);
    gl.DeleteProgramPipelines(1, &o.pipeline);
    gl.DeleteProgram(o.vertexProgram);
    gl.DeleteProgram(o.pixelProgram);
}

// Another benchmark's context may be current, so this one is made current before deleting.
Frame::~Frame()
{
    MakeCurrent();
    GlFunctions& gl = m_context->Impl()->gl;
    Drop(m_quad);
    Drop(m_mesh);
    // The framebuffer is unbound before it is deleted.
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.DeleteFramebuffers(1, &m_framebuffer);
    gl.DeleteRenderbuffers(1, &m_color);
    gl.DeleteRenderbuffers(1, &m_depth);
    gl.BindSampler(0, 0);
    gl.DeleteSamplers(1, &m_sampler);
    gl.DeleteTextures(1, &m_texture);
}

void Frame::MakeCurrent() { direct::MakeCurrent(m_context); }

void Frame::Draw(int number)
{
    GlFunctions& gl = m_context->Impl()->gl;
    // kClearColor is packed as ARGB: 0xFF204080 gives red 0x20/255, green 0x40/255, blue 0x80/255
    // and alpha 1.
    const float clear[4] = {float((frame::kClearColor >> 16) & 0xFF) / 255.0f,
                            float((frame::kClearColor >> 8) & 0xFF) / 255.0f, float(frame::kClearColor & 0xFF) / 255.0f,
                            float(frame::kClearColor >> 24) / 255.0f};
    gl.ClearNamedFramebufferfv(m_framebuffer, GL_COLOR, 0, clear);
    // Depth is cleared to 1 and stencil to 0.
    gl.ClearNamedFramebufferfi(m_framebuffer, GL_DEPTH_STENCIL, 0, 1.0f, 0);

    // The quad is drawn first without the depth test, then the mesh with it, so the mesh lies over
    // the quad.
    gl.Disable(GL_DEPTH_TEST);
    gl.BindProgramPipeline(m_quad.pipeline);
    gl.BindVertexArray(m_quad.vertexArray);
    gl.DrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, 0);

    // The mesh's vertex constants are computed from `number` on every call.
    float registers[frame::kMeshVertexRegisters][4];
    frame::MeshVertexRegisters(number, registers);
    gl.ProgramUniform4fv(m_mesh.vertexProgram, 0, frame::kMeshVertexRegisters, &registers[0][0]);
    gl.Enable(GL_DEPTH_TEST);
    gl.BindProgramPipeline(m_mesh.pipeline);
    gl.BindVertexArray(m_mesh.vertexArray);
    gl.DrawElementsBaseVertex(GL_TRIANGLES, GLsizei(frame::kMeshTriangles * 3), GL_UNSIGNED_SHORT, nullptr, 0);
    // Waiting here makes the time of a Draw include the GL work it issued.
    gl.Finish();
}

uint32_t Frame::ReadPixel(uint32_t x, uint32_t y)
{
    GlFunctions& gl = m_context->Impl()->gl;
    uint32_t pixel = 0;
    // The frame's framebuffer is bound for reading only for this pixel, then the default read
    // binding is restored.
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    gl.ReadPixels(GLint(x), GLint(y), 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &pixel);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixel;
}

} // namespace fendrel::gfx::direct
