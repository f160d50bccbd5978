// OpenGL 4.5 back end: state application, draws, targets and copies.
//
// Contents
//   1. Formats
//   2. Construction, defaults, resource registry
//   3. Render-state translation and Flush (once per draw)
//   4. Vertex input (declarations, FVFs, streams)
//   5. Programs: user shaders and fixed-function cache
//   6. Draws, clears, targets, copies, present
#include "platform/gfx/DeviceImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fendrel::gfx {

// ------------------------------------------------------------- 1. Formats
namespace {
// GL enum values for the compressed and anisotropy parameters, named here and passed to GL as
// plain numbers.
constexpr GLenum kCompressedDxt1 = 0x83F1; // S3TC RGBA DXT1
constexpr GLenum kCompressedDxt3 = 0x83F2;
constexpr GLenum kCompressedDxt5 = 0x83F3;
constexpr GLenum kMaxAnisotropy = 0x84FE;
} // namespace

// Maps an engine format to a GL internal format, pixel format and pixel type. It returns false and
// leaves *out untouched for any format not listed, including the depth formats and several that
// FormatBytesPerTexel still sizes.
bool GetGlFormat(uint32_t format, GlFormat* out)
{
    GlFormat f;
    switch (format) {
    case Fmt::A8R8G8B8: f = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE}; break;
    case Fmt::X8R8G8B8: f = {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE}; break;
    case Fmt::A8B8G8R8: f = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}; break;
    case Fmt::X8B8G8R8: f = {GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE}; break;
    case Fmt::R8G8B8: f = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE}; break;
    case Fmt::R5G6B5: f = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}; break;
    case Fmt::A1R5G5B5: f = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV}; break;
    case Fmt::X1R5G5B5: f = {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV}; break;
    case Fmt::A4R4G4B4: f = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}; break;
    case Fmt::X4R4G4B4: f = {GL_RGB4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}; break;
    case Fmt::A8:
        f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        // A8 is stored as a one-channel red texture. The swizzle zeroes red, green and blue and
        // reads alpha from the stored channel, so sampling gives (0, 0, 0, a).
        f.swizzle[0] = f.swizzle[1] = f.swizzle[2] = GL_ZERO;
        f.swizzle[3] = GL_RED;
        break;
    case Fmt::L8:
        f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        // L8 samples as (l, l, l, 1): the red swizzle stays as set, green and blue copy it, and
        // alpha is forced to one.
        f.swizzle[1] = f.swizzle[2] = GL_RED;
        f.swizzle[3] = GL_ONE;
        break;
    case Fmt::A8L8:
        f = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
        // A8L8 uploads as two channels: luminance in red is copied to green and blue, and alpha
        // comes from the second channel.
        f.swizzle[1] = f.swizzle[2] = GL_RED;
        f.swizzle[3] = GL_GREEN;
        break;
    case Fmt::A2R10G10B10: f = {GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV}; break;
    case Fmt::A2B10G10R10: f = {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV}; break;
    case Fmt::R32F: f = {GL_R32F, GL_RED, GL_FLOAT}; break;
    case Fmt::A32B32G32R32F: f = {GL_RGBA32F, GL_RGBA, GL_FLOAT}; break;
    case Fmt::A16B16G16R16F: f = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT}; break;
    // Compressed entries have no pixel format or type and set the fourth field to true. DXT2 and
    // DXT4 share the GL formats of DXT3 and DXT5.
    case Fmt::DXT1: f = {kCompressedDxt1, 0, 0, true}; break;
    case Fmt::DXT2:
    case Fmt::DXT3: f = {kCompressedDxt3, 0, 0, true}; break;
    case Fmt::DXT4:
    case Fmt::DXT5: f = {kCompressedDxt5, 0, 0, true}; break;
    default: return false;
    }
    *out = f;
    return true;
}

// Bytes per texel for uncompressed formats, depth formats included. It returns 0 for
// block-compressed and unknown formats, so size DXT data with FormatPitch and FormatRows instead.
uint32_t FormatBytesPerTexel(uint32_t format)
{
    switch (format) {
    case Fmt::A8R8G8B8: case Fmt::X8R8G8B8: case Fmt::A8B8G8R8: case Fmt::X8B8G8R8:
    case Fmt::A2R10G10B10: case Fmt::A2B10G10R10: case Fmt::R32F: case Fmt::G16R16:
    case Fmt::D32: case Fmt::D24S8: case Fmt::D24X8: case Fmt::D24X4S4:
        return 4;
    case Fmt::R8G8B8: return 3;
    case Fmt::R5G6B5: case Fmt::A1R5G5B5: case Fmt::X1R5G5B5: case Fmt::A4R4G4B4: case Fmt::X4R4G4B4:
    case Fmt::A8L8: case Fmt::A8R3G3B2: case Fmt::D16: case Fmt::D15S1: case Fmt::R16F:
        return 2;
    case Fmt::A8: case Fmt::L8: case Fmt::R3G3B2: case Fmt::A4L4: return 1;
    case Fmt::A16B16G16R16F: case Fmt::A16B16G16R16: case Fmt::G32R32F: return 8;
    case Fmt::A32B32G32R32F: return 16;
    default: return 0;
    }
}

bool FormatIsBlockCompressed(uint32_t format)
{
    return format == Fmt::DXT1 || format == Fmt::DXT2 || format == Fmt::DXT3 || format == Fmt::DXT4 ||
           format == Fmt::DXT5;
}

// Bytes in one row of texels, or one row of 4x4 blocks for DXT. A DXT5 level 10 wide has (10 + 3)
// / 4 = 3 blocks of 16 bytes, so 48 bytes. DXT1 uses 8 bytes per block. A8R8G8B8 at width 10 gives
// 40, and an unknown format gives 0.
uint32_t FormatPitch(uint32_t format, uint32_t width)
{
    if (FormatIsBlockCompressed(format))
        return ((width + 3) / 4) * (format == Fmt::DXT1 ? 8 : 16);
    return width * FormatBytesPerTexel(format);
}

// Rows to copy: block rows for DXT (height 10 gives 3, height 1 gives 1) and texel rows otherwise.
uint32_t FormatRows(uint32_t format, uint32_t height)
{
    return FormatIsBlockCompressed(format) ? (height + 3) / 4 : height;
}

// Row-major product, r[i][j] = sum over k of a[i][k] * b[k][j]. With row vectors, v * (a * b)
// applies a first and then b.
Matrix operator*(const Matrix& a, const Matrix& b)
{
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

// ---------------------------------------- 2. Construction, defaults, registry
DeviceImpl::DeviceImpl(Device* o, std::unique_ptr<Presenter> p) : owner(o), presenter(std::move(p))
{
    // Only CPU-side state is set here. Every GL call waits for Init, which loads the entry points
    // through the presenter.
    for (auto& m : textureMatrices)
        m = Matrix::Identity();
}

static void* GetProc(const char* name, void* user)
{
    // Loader callback: gl.Load passes the presenter back as the user pointer, and entry points are
    // looked up through it.
    return static_cast<Presenter*>(user)->GetProcAddress(name);
}

// Brings the device up in a fixed order. It loads entry points, checks the version and attribute
// count, sets the coordinate conventions, and creates the shared GL objects and user-pointer
// buffers. It then fills caps, builds the back buffer and optional depth-stencil, checks that the
// framebuffer is complete, and sets defaults. Every failure sets *error and returns false.
bool DeviceImpl::Init(const PresentParameters& p, std::string* error)
{
    params = p;
    const char* missing = nullptr;
    if (!gl.Load(&GetProc, presenter.get(), &missing)) {
        *error = std::string("OpenGL entry point missing: ") + (missing ? missing : "?");
        return false;
    }
    GLint major = 0, minor = 0;
    gl.GetIntegerv(GL_MAJOR_VERSION, &major);
    gl.GetIntegerv(GL_MINOR_VERSION, &minor);
    // Version as one number: 4.5 gives 45, 4.6 gives 46, 5.0 gives 50. Anything below 4.5 is
    // refused.
    if (major * 10 + minor < 45) {
        *error = "OpenGL 4.5 is required";
        return false;
    }
    GLint attributes = 0;
    gl.GetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    // Every Attrib slot is a fixed attribute location (see AttributeLocation), so the driver must
    // offer at least Attrib::Count of them.
    if (attributes < GLint(Attrib::Count)) {
        *error = "OpenGL with " + std::to_string(Attrib::Count) + " vertex attributes is required";
        return false;
    }
    // Direct3D conventions: depth 0..1, row 0 at the top, clockwise front faces.
    gl.ClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    gl.FrontFace(GL_CW);
    gl.Enable(GL_PROGRAM_POINT_SIZE);
    gl.Enable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // Alignment 1 means GL expects tightly packed rows, matching FormatPitch. A 3-texel R8G8B8 row
    // is 9 bytes, not padded to 12.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // Inputs a declaration lacks: white diffuse, black specular (as Direct3D).
    gl.VertexAttrib4f(Attrib::Color0, 1, 1, 1, 1);
    gl.VertexAttrib4f(Attrib::Color1, 0, 0, 0, 0);
    // A single program pipeline is created and bound here and stays bound for the device's life.
    gl.CreateProgramPipelines(1, &pipeline);
    gl.BindProgramPipeline(pipeline);
    gl.CreateFramebuffers(1, &readFbo);
    gl.CreateFramebuffers(1, &drawFbo);
    // One sampler object per sampler index, bound once to the matching texture unit. ApplySamplers
    // only changes their parameters and never rebinds them.
    gl.CreateSamplers(MaxSamplers, samplers);
    for (uint32_t s = 0; s < MaxSamplers; ++s)
        gl.BindSampler(s, samplers[s]);
    gl.CreateBuffers(1, &upVertexBuffer);
    gl.CreateBuffers(1, &upIndexBuffer);
    // The buffers for draws from user memory are wrapped as ordinary registered resources, so they
    // can sit in a stream or index slot like any application buffer. They are released in the
    // destructor.
    upVertices = new VertexBuffer(this);
    Register(upVertices);
    upVertices->m_buffer = upVertexBuffer;
    upVertices->m_usage = Usage::Dynamic | Usage::WriteOnly;
    upIndices = new IndexBuffer(this);
    Register(upIndices);
    upIndices->m_buffer = upIndexBuffer;
    upIndices->m_format = Fmt::Index16;

    // Starting values stay in place if a query leaves them untouched. The reported texture size
    // and point-size maximum feed caps below.
    GLint maxTex = 4096;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
    GLfloat pointRange[2] = {1, 64};
    gl.GetFloatv(GL_POINT_SIZE_RANGE, pointRange);
    caps.deviceType = DeviceType::Hal;
    caps.devCaps = DevCaps::HwTransformAndLight | DevCaps::PureDevice;
    caps.presentationIntervals = PresentInterval::Immediate | PresentInterval::One;
    caps.maxTextureWidth = caps.maxTextureHeight = uint32_t(maxTex);
    caps.maxSimultaneousTextures = caps.maxTextureBlendStages = MaxTextureStages;
    caps.maxActiveLights = MaxLights;
    caps.maxStreams = MaxStreams;
    caps.maxVertexIndex = 0xFFFFFF;
    caps.maxPrimitiveCount = 0xFFFFFF;
    caps.maxPointSize = pointRange[1];
    caps.vertexShaderVersion = VertexShaderVersion(3, 0);
    caps.pixelShaderVersion = PixelShaderVersion(3, 0);
    caps.maxVertexShaderConst = VertexFloatRegisters;

    // Off-screen back buffer with its own depth-stencil; present blits it.
    uint32_t samples = params.multiSampleType >= 2 ? params.multiSampleType : 0;
    backBuffer = new Surface(this, Surface::Kind::BackBufferColor);
    Register(backBuffer);
    backBuffer->m_desc = {params.backBufferFormat, ResourceType::Surface, Usage::RenderTarget, Pool::Default,
                          params.multiSampleType, params.multiSampleQuality, params.backBufferWidth,
                          params.backBufferHeight};
    gl.CreateRenderbuffers(1, &backBuffer->m_renderbuffer);
    // The renderbuffer is allocated as GL_RGBA8 at the back buffer's size, while m_desc keeps the
    // requested format for callers that read the description.
    gl.NamedRenderbufferStorageMultisample(backBuffer->m_renderbuffer, GLsizei(samples), GL_RGBA8,
                                           GLsizei(params.backBufferWidth), GLsizei(params.backBufferHeight));
    // renderTarget holds a reference of its own, separate from backBuffer. The destructor releases
    // both.
    renderTarget = backBuffer;
    renderTarget->AddRef();
    if (params.enableAutoDepthStencil) {
        // The automatic depth-stencil is created through the owning device. autoDepth keeps the
        // creation reference and depthStencil takes a second one as the current binding.
        if (Failed(owner->CreateDepthStencilSurface(params.backBufferWidth, params.backBufferHeight,
                                                    params.autoDepthStencilFormat, params.multiSampleType,
                                                    params.multiSampleQuality, false, &autoDepth))) {
            *error = "could not create the back buffer's depth-stencil surface";
            return false;
        }
        depthStencil = autoDepth;
        depthStencil->AddRef();
    }
    // FramebufferFor builds or fetches the framebuffer cached for this colour and depth pair.
    // Checking it here catches an unusable combination before the first draw.
    GLenum status = gl.CheckNamedFramebufferStatus(FramebufferFor(renderTarget, depthStencil), GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        *error = "back buffer framebuffer incomplete";
        return false;
    }
    viewport = {0, 0, params.backBufferWidth, params.backBufferHeight, 0.0f, 1.0f};
    SetDefaults();
    // Immediate presentation turns vsync off (interval 0). Any other interval waits for one
    // vertical blank.
    presenter->SetSwapInterval(params.presentationInterval == PresentInterval::Immediate ? 0 : 1);
    gl.GetError(); // clear anything the probes above raised
    return true;
}

// Writes the default values into the recorded state arrays only, with no GL calls. Marking
// everything dirty makes the next Flush push all of it to GL. States not listed here keep whatever
// the arrays already held.
void DeviceImpl::SetDefaults()
{
    uint32_t* rs = renderStates;
    // Depth testing defaults to on only when an automatic depth-stencil exists.
    rs[RS::ZEnable] = params.enableAutoDepthStencil ? 1 : 0;
    rs[RS::FillMode] = Fill::Solid;
    rs[RS::ShadeMode] = Shade::Gouraud;
    rs[RS::ZWriteEnable] = 1;
    rs[RS::LastPixel] = 1;
    rs[RS::SrcBlend] = Blend::One;
    rs[RS::DestBlend] = Blend::Zero;
    rs[RS::CullMode] = Cull::CCW;
    rs[RS::ZFunc] = Cmp::LessEqual;
    rs[RS::AlphaFunc] = Cmp::Always;
    rs[RS::StencilFail] = rs[RS::StencilZFail] = rs[RS::StencilPass] = StencilOp::Keep;
    rs[RS::StencilFunc] = Cmp::Always;
    rs[RS::StencilMask] = rs[RS::StencilWriteMask] = 0xFFFFFFFFu;
    rs[RS::TextureFactor] = 0xFFFFFFFFu;
    rs[RS::Clipping] = 1;
    rs[RS::Lighting] = 1;
    rs[RS::ColorVertex] = 1;
    rs[RS::LocalViewer] = 1;
    rs[RS::DiffuseMaterialSource] = MaterialSource::Color1;
    rs[RS::SpecularMaterialSource] = MaterialSource::Color2;
    // Float-valued render states are stored as their bit patterns and read back with BitsFloat.
    rs[RS::PointSize] = FloatBits(1.0f);
    rs[RS::PointSizeMin] = FloatBits(1.0f);
    rs[RS::PointScaleA] = FloatBits(1.0f);
    rs[RS::PointSizeMax] = FloatBits(64.0f);
    rs[RS::MultisampleAntialias] = 1;
    rs[RS::MultisampleMask] = 0xFFFFFFFFu;
    rs[RS::ColorWriteEnable] = rs[RS::ColorWriteEnable1] = rs[RS::ColorWriteEnable2] = rs[RS::ColorWriteEnable3] = 0xF;
    rs[RS::BlendOp] = rs[RS::BlendOpAlpha] = BlendOp::Add;
    rs[RS::CcwStencilFail] = rs[RS::CcwStencilZFail] = rs[RS::CcwStencilPass] = StencilOp::Keep;
    rs[RS::CcwStencilFunc] = Cmp::Always;
    rs[RS::BlendFactor] = 0xFFFFFFFFu;
    rs[RS::SrcBlendAlpha] = Blend::One;
    rs[RS::DestBlendAlpha] = Blend::Zero;
    for (uint32_t s = 0; s < MaxTextureStages; ++s) {
        uint32_t* t = stageStates[s];
        // Stage 0 modulates the texture with the current colour and takes its alpha from the
        // texture. Every later stage starts disabled, and stage s reads texture coordinate set s.
        t[TSS::ColorOp] = s == 0 ? TOP::Modulate : TOP::Disable;
        t[TSS::ColorArg1] = t[TSS::AlphaArg1] = TA::Texture;
        t[TSS::ColorArg2] = t[TSS::AlphaArg2] = TA::Current;
        t[TSS::AlphaOp] = s == 0 ? TOP::SelectArg1 : TOP::Disable;
        t[TSS::TexCoordIndex] = s;
        t[TSS::ColorArg0] = t[TSS::AlphaArg0] = t[TSS::ResultArg] = TA::Current;
    }
    for (uint32_t s = 0; s < MaxSamplers; ++s) {
        uint32_t* p = samplerStates[s];
        p[SAMP::AddressU] = p[SAMP::AddressV] = p[SAMP::AddressW] = Address::Wrap;
        p[SAMP::MagFilter] = p[SAMP::MinFilter] = Filter::Point;
        p[SAMP::MipFilter] = Filter::None;
        p[SAMP::MaxAnisotropy] = 1;
        // Force the first application of every sampler parameter.
        for (uint32_t k = 0; k < SAMP::Count; ++k)
            appliedSampler[s][k] = 0xDEADBEEFu;
    }
    dirty = DirtyAll;
    // One bit per sampler. With 16 samplers the mask is 0xFFFF, and the shift needs MaxSamplers
    // below 32.
    dirtySamplers = dirtyTextures = (1u << MaxSamplers) - 1;
}

DeviceImpl::~DeviceImpl()
{
    // The context is made current first so every GL delete below reaches this device's objects.
    presenter->MakeCurrent();
    // Held bindings are released before the registry walk, so resources whose last reference was a
    // binding can go through their normal release.
    if (renderTarget)
        renderTarget->Release();
    if (depthStencil)
        depthStencil->Release();
    renderTarget = depthStencil = nullptr;
    if (autoDepth)
        autoDepth->Release();
    // The per-FVF declarations were created and cached by DeclarationForFvf, and each holds the
    // cache's reference.
    for (auto& [fvfValue, decl] : fvfDeclarations)
        decl->Release();
    fvfDeclarations.clear();
    if (backBuffer)
        backBuffer->Release();
    if (upVertices)
        upVertices->Release();
    if (upIndices)
        upIndices->Release();
    if (resolveRb)
        gl.DeleteRenderbuffers(1, &resolveRb);
    // Whatever the engine still holds loses its GL objects now.
    for (Resource* r = m_live; r;) {
        Resource* next = r->m_nextLive;
        r->DropGpu();
        r->m_device = nullptr;
        r->m_prevLive = r->m_nextLive = nullptr;
        r = next;
    }
    m_live = nullptr;
    // The caches go last because the release and registry steps above can still call ForgetSurface
    // and ForgetResource, which edit the framebuffer cache.
    for (auto& [key, fbo] : framebuffers)
        gl.DeleteFramebuffers(1, &fbo);
    for (auto& [key, prog] : ffVertexPrograms)
        gl.DeleteProgram(prog.program);
    for (auto& [key, prog] : ffPixelPrograms)
        gl.DeleteProgram(prog.program);
    gl.DeleteProgramPipelines(1, &pipeline);
    gl.DeleteFramebuffers(1, &readFbo);
    gl.DeleteFramebuffers(1, &drawFbo);
    gl.DeleteSamplers(MaxSamplers, samplers);
}

// Pushes r onto the front of the intrusive doubly linked live list. It does not reset
// r->m_prevLive, so r must arrive unlinked.
void DeviceImpl::Register(Resource* r)
{
    r->m_nextLive = m_live;
    if (m_live)
        m_live->m_prevLive = r;
    m_live = r;
}

// Unlinks r in O(1). The else-if moves the head only when r really is the head. Because the links
// are cleared at the end, a second call on the same resource changes nothing.
void DeviceImpl::Unregister(Resource* r)
{
    if (r->m_prevLive)
        r->m_prevLive->m_nextLive = r->m_nextLive;
    else if (m_live == r)
        m_live = r->m_nextLive;
    if (r->m_nextLive)
        r->m_nextLive->m_prevLive = r->m_prevLive;
    r->m_prevLive = r->m_nextLive = nullptr;
}

// Framebuffers are cached by their (colour, depth-stencil) surface pair. Every cached framebuffer
// that uses s is deleted. If the bound one goes, the cached binding is set to a value no
// framebuffer has, so the next ApplyRenderTarget binds again.
void DeviceImpl::ForgetSurface(Surface* s)
{
    for (auto it = framebuffers.begin(); it != framebuffers.end();) {
        if (it->first.first == s || it->first.second == s) {
            if (glState.framebuffer == it->second)
                glState.framebuffer = 0xFFFFFFFFu;
            gl.DeleteFramebuffers(1, &it->second);
            // erase returns the following element, so the loop advances without touching the
            // erased entry.
            it = framebuffers.erase(it);
        } else {
            ++it;
        }
    }
}

// Clears every device slot that points at r and marks the state groups reading those slots dirty.
// It does not release anything, so it suits a resource that is already being destroyed.
void DeviceImpl::ForgetResource(Resource* r)
{
    for (uint32_t s = 0; s < MaxSamplers; ++s)
        if (textures[s] == r) {
            textures[s] = nullptr;
            dirtyTextures |= 1u << s;
            dirty |= DirtyFfPixel;
        }
    for (auto& st : streams)
        if (st.buffer == r)
            st.buffer = nullptr;
    if (indices == r)
        indices = nullptr;
    if (declaration == r) {
        declaration = nullptr;
        dirty |= DirtyInput | DirtyFfVertex;
    }
    if (vertexShader == r) {
        vertexShader = nullptr;
        dirty |= DirtyPrograms;
    }
    if (pixelShader == r) {
        pixelShader = nullptr;
        dirty |= DirtyPrograms;
    }
    // Surfaces also drop every cached framebuffer built on them.
    if (r->GetType() == ResourceType::Surface)
        ForgetSurface(static_cast<Surface*>(r));
    if (auto* t = dynamic_cast<BaseTexture*>(r)) {
        // Cached unit bindings for this texture's GL name are reset to 0, so a later texture that
        // reuses the name is bound again instead of being skipped.
        for (auto& g : glState.boundTexture)
            if (g == t->m_texture)
                g = 0;
        // Framebuffers of its levels go with the level surfaces; cached
        // attachments by GL name are dropped here too.
        for (auto it = framebuffers.begin(); it != framebuffers.end();) {
            // Framebuffers whose colour surface is one of this texture's levels (its m_owner) are
            // dropped as well.
            Surface* c = it->first.first;
            if (c && c->m_owner == t) {
                gl.DeleteFramebuffers(1, &it->second);
                if (glState.framebuffer == it->second)
                    glState.framebuffer = 0xFFFFFFFFu;
                it = framebuffers.erase(it);
            } else {
                ++it;
            }
        }
    }
}

// ------------------------------------------ 3. Render states and Flush
uint32_t DeviceImpl::DirtyForRenderState(uint32_t state)
{
    switch (state) {
    case RS::AlphaBlendEnable: case RS::SrcBlend: case RS::DestBlend: case RS::BlendOp:
    case RS::SeparateAlphaBlendEnable: case RS::SrcBlendAlpha: case RS::DestBlendAlpha:
    case RS::BlendOpAlpha: case RS::BlendFactor:
        return DirtyBlend;
    case RS::ZEnable: case RS::ZWriteEnable: case RS::ZFunc:
        return DirtyDepth;
    case RS::StencilEnable: case RS::StencilFail: case RS::StencilZFail: case RS::StencilPass:
    case RS::StencilFunc: case RS::StencilRef: case RS::StencilMask: case RS::StencilWriteMask:
        return DirtyStencil;
    case RS::CullMode: case RS::FillMode: case RS::ColorWriteEnable:
        return DirtyRaster;
    case RS::AlphaTestEnable: case RS::AlphaFunc: case RS::PointSpriteEnable: case RS::ShadeMode:
        return DirtyFfPixel | DirtyFfPixelUniforms;
    case RS::AlphaRef: case RS::TextureFactor:
        return DirtyFfPixelUniforms;
    // Specular affects both fixed-function programs: the vertex side must produce the colour and
    // the pixel side must add it.
    case RS::SpecularEnable:
        return DirtyFfPixel | DirtyFfVertex;
    case RS::Lighting: case RS::ColorVertex: case RS::DiffuseMaterialSource: case RS::SpecularMaterialSource:
    case RS::AmbientMaterialSource: case RS::EmissiveMaterialSource: case RS::LocalViewer:
    case RS::NormalizeNormals: case RS::PointScaleEnable:
        return DirtyFfVertex;
    case RS::Ambient: case RS::PointSize: case RS::PointSizeMin: case RS::PointSizeMax: case RS::PointScaleA:
    case RS::PointScaleB: case RS::PointScaleC:
        return DirtyFfVertexUniforms;
    default:
        return 0; // recorded only
    }
}

namespace {
// The comparison codes 1 to 8 (never, less, equal, less-equal, greater, not-equal, greater-equal,
// always) match GL's consecutive comparison enums. So 4 becomes GL_NEVER + 3, which is GL_LEQUAL.
// Zero and out-of-range values become GL_ALWAYS.
GLenum GlCompare(uint32_t cmp) { return cmp >= 1 && cmp <= 8 ? GL_NEVER + (cmp - 1) : GL_ALWAYS; }

// Unknown factors become GL_ONE. *constantUsed is only ever set, never cleared, so the caller
// starts it at false and it collects across several calls.
GLenum GlBlend(uint32_t b, bool* constantUsed)
{
    switch (b) {
    case Blend::Zero: return GL_ZERO;
    case Blend::One: return GL_ONE;
    case Blend::SrcColor: return GL_SRC_COLOR;
    case Blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha: return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha: return GL_DST_ALPHA;
    case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor: return GL_DST_COLOR;
    case Blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case Blend::SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case Blend::BlendFactor: *constantUsed = true; return GL_CONSTANT_COLOR;
    case Blend::InvBlendFactor: *constantUsed = true; return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

// BOTHSRCALPHA / BOTHINVSRCALPHA set the destination factor too.
void GlBlendPair(uint32_t src, uint32_t dst, GLenum* s, GLenum* d, bool* constantUsed)
{
    // The BothSrcAlpha and BothInvSrcAlpha source factors replace the destination factor, so dst
    // is ignored in both cases.
    if (src == Blend::BothSrcAlpha) {
        *s = GL_SRC_ALPHA;
        *d = GL_ONE_MINUS_SRC_ALPHA;
        return;
    }
    if (src == Blend::BothInvSrcAlpha) {
        *s = GL_ONE_MINUS_SRC_ALPHA;
        *d = GL_SRC_ALPHA;
        return;
    }
    *s = GlBlend(src, constantUsed);
    *d = GlBlend(dst, constantUsed);
}

GLenum GlBlendOp(uint32_t op)
{
    switch (op) {
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

GLenum GlStencilOp(uint32_t op)
{
    switch (op) {
    case StencilOp::Zero: return GL_ZERO;
    case StencilOp::Replace: return GL_REPLACE;
    // The saturating increment and decrement map to GL's clamping INCR and DECR. The plain ones
    // wrap, so they map to the _WRAP ops.
    case StencilOp::IncrSat: return GL_INCR;
    case StencilOp::DecrSat: return GL_DECR;
    case StencilOp::Invert: return GL_INVERT;
    case StencilOp::Incr: return GL_INCR_WRAP;
    case StencilOp::Decr: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

GLenum GlAddress(uint32_t a)
{
    switch (a) {
    case Address::Mirror: return GL_MIRRORED_REPEAT;
    case Address::Clamp: return GL_CLAMP_TO_EDGE;
    case Address::Border: return GL_CLAMP_TO_BORDER;
    case Address::MirrorOnce: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

// Unpacks a colour stored as ARGB, alpha in the top byte, into RGBA floats. For example,
// 0x80FF0000 gives (1, 0, 0, 128 / 255 ≈ 0.502).
void ColorToFloats(Color c, float out[4])
{
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

} // namespace

// Pushes the dirty render-state groups to GL. Each GL setting is compared with the glState copy
// first, so unchanged values cost no call. CountCall and CountSkip tally both outcomes.
void DeviceImpl::ApplyRenderStates()
{
    const uint32_t* rs = renderStates;
    // toggle compares the cached int (0 or 1) with the wanted flag and only enables or disables
    // the capability when they differ.
    auto toggle = [&](int& cached, bool on, GLenum cap) {
        if (cached == int(on)) {
            CountSkip();
            return;
        }
        cached = on;
        on ? gl.Enable(cap) : gl.Disable(cap);
        CountCall();
    };
    if (dirty & DirtyBlend) {
        toggle(glState.blendEnable, rs[RS::AlphaBlendEnable] != 0, GL_BLEND);
        // Blend factors and equations are only sent while blending is on. The glState copies keep
        // matching GL because they are written only where GL is.
        if (rs[RS::AlphaBlendEnable]) {
            bool constantUsed = false;
            GLenum s, d, sa, da;
            GlBlendPair(rs[RS::SrcBlend], rs[RS::DestBlend], &s, &d, &constantUsed);
            GLenum op = GlBlendOp(rs[RS::BlendOp]), opA = op;
            // Without separate alpha blending, alpha reuses the colour factors and equation.
            if (rs[RS::SeparateAlphaBlendEnable]) {
                GlBlendPair(rs[RS::SrcBlendAlpha], rs[RS::DestBlendAlpha], &sa, &da, &constantUsed);
                opA = GlBlendOp(rs[RS::BlendOpAlpha]);
            } else {
                sa = s;
                da = d;
            }
            if (s != glState.blendSrc || d != glState.blendDst || sa != glState.blendSrcA || da != glState.blendDstA) {
                gl.BlendFuncSeparate(s, d, sa, da);
                glState.blendSrc = s, glState.blendDst = d, glState.blendSrcA = sa, glState.blendDstA = da;
                CountCall();
            } else {
                CountSkip();
            }
            if (op != glState.blendOp || opA != glState.blendOpA) {
                gl.BlendEquationSeparate(op, opA);
                glState.blendOp = op, glState.blendOpA = opA;
                CountCall();
            } else {
                CountSkip();
            }
            // The blend colour is sent only when a factor actually refers to it, and after that
            // only when the BlendFactor state changes.
            if (constantUsed && (!glState.blendColorSet || glState.blendColor != rs[RS::BlendFactor])) {
                float c[4];
                ColorToFloats(rs[RS::BlendFactor], c);
                gl.BlendColor(c[0], c[1], c[2], c[3]);
                glState.blendColor = rs[RS::BlendFactor];
                glState.blendColorSet = true;
                CountCall();
            }
        }
    }
    // Depth is re-checked when the target changes too, because the test is forced off whenever no
    // depth-stencil surface is bound, whatever ZEnable says. The write mask and function are still
    // kept current.
    if (dirty & (DirtyDepth | DirtyTarget)) {
        const bool hasDepth = depthStencil != nullptr;
        toggle(glState.depthTest, hasDepth && rs[RS::ZEnable] != 0, GL_DEPTH_TEST);
        const int mask = rs[RS::ZWriteEnable] != 0;
        if (mask != glState.depthMask) {
            gl.DepthMask(mask ? GL_TRUE : GL_FALSE);
            glState.depthMask = mask;
            CountCall();
        } else {
            CountSkip();
        }
        GLenum f = GlCompare(rs[RS::ZFunc]);
        if (f != glState.depthFunc) {
            gl.DepthFunc(f);
            glState.depthFunc = f;
            CountCall();
        } else {
            CountSkip();
        }
    }
    if (dirty & (DirtyStencil | DirtyTarget)) {
        // Only these depth formats carry stencil bits. On any other surface the stencil test stays
        // off.
        const bool hasStencil = depthStencil && (depthStencil->m_desc.format == Fmt::D24S8 ||
                                                 depthStencil->m_desc.format == Fmt::D24X4S4 ||
                                                 depthStencil->m_desc.format == Fmt::D15S1);
        toggle(glState.stencilTest, hasStencil && rs[RS::StencilEnable] != 0, GL_STENCIL_TEST);
        if (rs[RS::StencilEnable]) {
            GLenum f = GlCompare(rs[RS::StencilFunc]);
            // The reference is masked to 8 bits. The compare mask and write mask go to GL
            // unmasked.
            GLint ref = GLint(rs[RS::StencilRef] & 0xFF);
            if (f != glState.stencilFunc || ref != glState.stencilRef || rs[RS::StencilMask] != glState.stencilMask ||
                !glState.stencilMasksSet) {
                gl.StencilFunc(f, ref, rs[RS::StencilMask]);
                glState.stencilFunc = f, glState.stencilRef = ref, glState.stencilMask = rs[RS::StencilMask];
                glState.stencilMasksSet = true;
                CountCall();
            }
            GLenum a = GlStencilOp(rs[RS::StencilFail]), b = GlStencilOp(rs[RS::StencilZFail]),
                   c = GlStencilOp(rs[RS::StencilPass]);
            if (a != glState.sFail || b != glState.sZFail || c != glState.sPass) {
                gl.StencilOp(a, b, c);
                glState.sFail = a, glState.sZFail = b, glState.sPass = c;
                CountCall();
            }
            if (rs[RS::StencilWriteMask] != glState.stencilWriteMask) {
                gl.StencilMask(rs[RS::StencilWriteMask]);
                glState.stencilWriteMask = rs[RS::StencilWriteMask];
                CountCall();
            }
        }
    }
    if (dirty & DirtyRaster) {
        const uint32_t cull = rs[RS::CullMode];
        toggle(glState.cullEnable, cull == Cull::CW || cull == Cull::CCW, GL_CULL_FACE);
        // Init made clockwise faces the front faces. Culling counter-clockwise faces (the default)
        // therefore culls GL back faces, and culling clockwise culls GL front faces.
        if (cull == Cull::CW || cull == Cull::CCW) {
            // Front faces are clockwise: culling counter-clockwise is culling back faces.
            GLenum face = cull == Cull::CCW ? GL_BACK : GL_FRONT;
            if (face != glState.cullFace) {
                gl.CullFace(face);
                glState.cullFace = face;
                CountCall();
            } else {
                CountSkip();
            }
        }
        GLenum mode = rs[RS::FillMode] == Fill::Point ? GL_POINT : rs[RS::FillMode] == Fill::Wireframe ? GL_LINE : GL_FILL;
        if (mode != glState.polygonMode) {
            gl.PolygonMode(GL_FRONT_AND_BACK, mode);
            glState.polygonMode = mode;
            CountCall();
        } else {
            CountSkip();
        }
        // Bit 0 enables red, bit 1 green, bit 2 blue and bit 3 alpha. Only these four bits of the
        // first target's mask are applied.
        const int mask = int(rs[RS::ColorWriteEnable] & 0xF);
        if (mask != glState.colorMask) {
            gl.ColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
            glState.colorMask = mask;
            CountCall();
        } else {
            CountSkip();
        }
    }
}

// Applies only samplers whose dirty bit is set. Each parameter is compared with the engine value
// last sent for that sampler, not with a GL query. The dirty bits are cleared at the end.
void DeviceImpl::ApplySamplers()
{
    for (uint32_t s = 0; s < MaxSamplers; ++s) {
        if (!(dirtySamplers & (1u << s)))
            continue;
        const uint32_t* p = samplerStates[s];
        uint32_t* applied = appliedSampler[s];
        GLuint smp = samplers[s];
        auto seti = [&](uint32_t key, GLenum pname, GLint value) {
            if (applied[key] == p[key]) {
                CountSkip();
                return;
            }
            applied[key] = p[key];
            gl.SamplerParameteri(smp, pname, value);
            CountCall();
        };
        seti(SAMP::AddressU, GL_TEXTURE_WRAP_S, GLint(GlAddress(p[SAMP::AddressU])));
        seti(SAMP::AddressV, GL_TEXTURE_WRAP_T, GLint(GlAddress(p[SAMP::AddressV])));
        seti(SAMP::AddressW, GL_TEXTURE_WRAP_R, GLint(GlAddress(p[SAMP::AddressW])));
        seti(SAMP::MagFilter, GL_TEXTURE_MAG_FILTER, p[SAMP::MagFilter] == Filter::Point ? GL_NEAREST : GL_LINEAR);
        // The minification filter comes from two states, so its GL value is cached separately in
        // appliedSamplerMin. For example, linear minification with a point mip filter gives
        // GL_LINEAR_MIPMAP_NEAREST, and any mip filter of None gives a filter with no mipmapping.
        const bool minLinear = p[SAMP::MinFilter] != Filter::Point && p[SAMP::MinFilter] != Filter::None;
        GLenum minFilter;
        switch (p[SAMP::MipFilter]) {
        case Filter::None: minFilter = minLinear ? GL_LINEAR : GL_NEAREST; break;
        case Filter::Point: minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
        default: minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
        }
        if (minFilter != appliedSamplerMin[s]) {
            gl.SamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
            appliedSamplerMin[s] = minFilter;
            CountCall();
        }
        // Anisotropy only when the minification filter asks for it.
        const uint32_t aniso = p[SAMP::MinFilter] == Filter::Anisotropic ? std::max<uint32_t>(1, p[SAMP::MaxAnisotropy]) : 1;
        if (applied[SAMP::MaxAnisotropy] != aniso) {
            applied[SAMP::MaxAnisotropy] = aniso;
            gl.SamplerParameterf(smp, kMaxAnisotropy, float(std::min<uint32_t>(aniso, 16)));
            gl.GetError(); // absent extension: keep going without anisotropy
            CountCall();
        }
        if (applied[SAMP::BorderColor] != p[SAMP::BorderColor]) {
            applied[SAMP::BorderColor] = p[SAMP::BorderColor];
            float c[4];
            ColorToFloats(p[SAMP::BorderColor], c);
            gl.SamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, c);
            CountCall();
        }
        if (applied[SAMP::MipMapLodBias] != p[SAMP::MipMapLodBias]) {
            applied[SAMP::MipMapLodBias] = p[SAMP::MipMapLodBias];
            // The LOD bias state holds float bits and is reinterpreted, not converted from an
            // integer.
            gl.SamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, BitsFloat(p[SAMP::MipMapLodBias]));
            CountCall();
        }
        if (applied[SAMP::MaxMipLevel] != p[SAMP::MaxMipLevel]) {
            applied[SAMP::MaxMipLevel] = p[SAMP::MaxMipLevel];
            // The max mip level is an integer level index, passed as a float minimum LOD.
            gl.SamplerParameterf(smp, GL_TEXTURE_MIN_LOD, float(p[SAMP::MaxMipLevel]));
            CountCall();
        }
    }
    dirtySamplers = 0;
}

void DeviceImpl::ApplyTextures()
{
    for (uint32_t s = 0; s < MaxSamplers; ++s) {
        if (!(dirtyTextures & (1u << s)))
            continue;
        BaseTexture* t = textures[s];
        // Missing and failed textures both bind 0, which leaves the unit empty.
        GLuint name = t && !t->IsFailed() ? t->m_texture : 0;
        if (glState.boundTexture[s] == name) {
            CountSkip();
            continue;
        }
        gl.BindTextureUnit(s, name);
        glState.boundTexture[s] = name;
        CountCall();
    }
    dirtyTextures = 0;
}

void DeviceImpl::TargetSize(uint32_t* w, uint32_t* h) const
{
    *w = renderTarget ? renderTarget->m_desc.width : 1;
    *h = renderTarget ? renderTarget->m_desc.height : 1;
}

// Binds the framebuffer for the current colour and depth-stencil pair and sets viewport and depth
// range. It also refreshes the fixed-function vertex values derived from the viewport.
void DeviceImpl::ApplyRenderTarget()
{
    if (dirty & DirtyTarget) {
        GLuint fbo = FramebufferFor(renderTarget, depthStencil);
        if (fbo != glState.framebuffer) {
            gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
            glState.framebuffer = fbo;
            CountCall();
        } else {
            CountSkip();
        }
    }
    if (dirty & (DirtyViewport | DirtyTarget)) {
        const Viewport& v = viewport;
        // The whole viewport struct is compared byte for byte with the copy last sent. viewportSet
        // forces the very first call.
        if (!glState.viewportSet || std::memcmp(&v, &glState.viewport, sizeof(v)) != 0) {
            // Row 0 is the top (clip control): Direct3D's y goes in unchanged.
            gl.Viewport(GLint(v.x), GLint(v.y), GLsizei(v.width), GLsizei(v.height));
            gl.DepthRangef(v.minZ, v.maxZ);
            glState.viewport = v;
            glState.viewportSet = true;
            CountCall();
        } else {
            CountSkip();
        }
        ffVs[FfVs::Viewport][0] = float(v.x);
        ffVs[FfVs::Viewport][1] = float(v.y);
        // Width and height are at least 1 here, so later divisions by them cannot be by zero.
        ffVs[FfVs::Viewport][2] = float(std::max<uint32_t>(v.width, 1));
        ffVs[FfVs::Viewport][3] = float(std::max<uint32_t>(v.height, 1));
        // Half a pixel right and down puts Direct3D's pixel centres (whole
        // numbers) on GL's. Down by a 256th of a pixel less: with row 0 at
        // the top, GL gives a centre lying exactly on a horizontal edge to
        // the shape above that edge, Direct3D to the shape below it (a quad
        // from y = 0 would otherwise lose its first row and gain one past its
        // last).
        constexpr float kRowTieBias = 1.0f / 256.0f;
        // Clip space spans 2 units across the viewport, so 1 / width is half a pixel. At width 640
        // that is 1/640. In y the shift is (1 - 2/256) / height, which is half a pixel less a
        // 256th (at height 480, 0.5 - 0.0039 px).
        ffVs[FfVs::HalfPixel][0] = 1.0f / float(std::max<uint32_t>(v.width, 1));
        ffVs[FfVs::HalfPixel][1] = -(1.0f - 2.0f * kRowTieBias) / float(std::max<uint32_t>(v.height, 1));
        // The last two components carry the depth range as minimum and span: minZ 0.2, maxZ 0.8
        // gives 0.2 and 0.6.
        ffVs[FfVs::HalfPixel][2] = v.minZ;
        ffVs[FfVs::HalfPixel][3] = v.maxZ - v.minZ;
        ffVs[FfVs::PointScale][3] = float(v.height);
        // The generation counters rise on every pass through this block, so consumers of these
        // values can tell that they changed.
        ++ffVsGen;
        ++viewportGen;
    }
}

// Makes GL match the recorded state before a draw. It returns a reason to skip the draw when
// something is missing or failed. An early return leaves the dirty bits set, so the next Flush
// tries the same groups again; they are cleared only once every stage has run.
Why DeviceImpl::Flush(uint32_t primitiveType)
{
    (void)primitiveType;
    if (!renderTarget)
        return Why::NoRenderTarget;
    if (renderTarget->IsFailed())
        return Why::FailedResource;
    // A shader that failed to build skips the draw rather than drawing something else.
    if ((vertexShader && vertexShader->IsFailed()) || (pixelShader && pixelShader->IsFailed()))
        return Why::FailedShader;
    // The target goes first, because the depth and stencil tests depend on which depth-stencil
    // surface is bound.
    ApplyRenderTarget();
    ApplyRenderStates();
    if (dirtySamplers)
        ApplySamplers();
    if (dirtyTextures)
        ApplyTextures();
    // Input is set up before programs. ApplyInput fits the vertex array to the current vertex
    // shader's input locations.
    if (const Why refused = ApplyInput(); refused != Why::None)
        return refused;
    ApplyPrograms();
    dirty = 0;
    return Why::None;
}

// ------------------------------------------------------- 4. Vertex input
namespace {
// GL vertex-attribute format for one declaration type. size is the component count, or GL_BGRA for
// byte colours, and bytes is the element's size in the vertex.
struct AttribFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
    uint32_t bytes;
};

bool DeclTypeFormat(uint8_t type, AttribFormat* f)
{
    switch (type) {
    case DeclType::Float1: *f = {1, GL_FLOAT, GL_FALSE, 4}; return true;
    case DeclType::Float2: *f = {2, GL_FLOAT, GL_FALSE, 8}; return true;
    case DeclType::Float3: *f = {3, GL_FLOAT, GL_FALSE, 12}; return true;
    case DeclType::Float4: *f = {4, GL_FLOAT, GL_FALSE, 16}; return true;
    // A GL_BGRA size reads the four bytes in B, G, R, A memory order. That matches an ARGB colour
    // stored little-endian, normalised to 0..1.
    case DeclType::Color: *f = {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4}; return true;
    case DeclType::UByte4: *f = {4, GL_UNSIGNED_BYTE, GL_FALSE, 4}; return true;
    case DeclType::Short2: *f = {2, GL_SHORT, GL_FALSE, 4}; return true;
    case DeclType::Short4: *f = {4, GL_SHORT, GL_FALSE, 8}; return true;
    case DeclType::UByte4N: *f = {4, GL_UNSIGNED_BYTE, GL_TRUE, 4}; return true;
    case DeclType::Short2N: *f = {2, GL_SHORT, GL_TRUE, 4}; return true;
    case DeclType::Short4N: *f = {4, GL_SHORT, GL_TRUE, 8}; return true;
    case DeclType::UShort2N: *f = {2, GL_UNSIGNED_SHORT, GL_TRUE, 4}; return true;
    case DeclType::UShort4N: *f = {4, GL_UNSIGNED_SHORT, GL_TRUE, 8}; return true;
    // The packed 10:10:10:2 types need size 4. UDec3 keeps the integer values, while Dec3N is
    // normalised to -1..1.
    case DeclType::UDec3: *f = {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE, 4}; return true;
    case DeclType::Dec3N: *f = {4, GL_INT_2_10_10_10_REV, GL_TRUE, 4}; return true;
    case DeclType::Float16_2: *f = {2, GL_HALF_FLOAT, GL_FALSE, 4}; return true;
    case DeclType::Float16_4: *f = {4, GL_HALF_FLOAT, GL_FALSE, 8}; return true;
    default: return false;
    }
}

} // namespace

// Fixed attribute location for a usage and usage index, or -1 if there is none. Only colour
// (indices 0 and 1) and texture coordinates (indices 0 to 6) accept a non-zero index. For example,
// TexCoord 3 gives TexCoord0 + 3, while TexCoord 7 and Normal 1 give -1.
int AttributeLocation(uint32_t usage, uint32_t index)
{
    if (index != 0 && usage != DeclUsage::Color && usage != DeclUsage::TexCoord)
        return -1;
    switch (usage) {
    case DeclUsage::Position:
    case DeclUsage::PositionT: return Attrib::Position;
    case DeclUsage::BlendWeight: return Attrib::BlendWeight;
    case DeclUsage::BlendIndices: return Attrib::BlendIndices;
    case DeclUsage::Normal: return Attrib::Normal;
    case DeclUsage::PSize: return Attrib::PSize;
    case DeclUsage::Color: return index == 0 ? int(Attrib::Color0) : index == 1 ? int(Attrib::Color1) : -1;
    case DeclUsage::Tangent: return Attrib::Tangent;
    case DeclUsage::Binormal: return Attrib::Binormal;
    case DeclUsage::TexCoord: return index < 7 ? int(Attrib::TexCoord0 + index) : -1;
    default: return -1;
    }
}

// Points a location of the declaration's vertex array at element e (null:
// nothing, the location reads its constant value).
void DeviceImpl::BindAttribute(VertexDeclaration* decl, uint32_t location, const VertexElement* e)
{
    AttribFormat f;
    if (!e || !DeclTypeFormat(e->type, &f)) {
        // A disabled location reads the generic value instead, white diffuse or black specular for
        // the colour slots (see Init).
        gl.DisableVertexArrayAttrib(decl->m_vao, location);
        return;
    }
    gl.EnableVertexArrayAttrib(decl->m_vao, location);
    gl.VertexArrayAttribFormat(decl->m_vao, location, f.size, f.type, f.normalized, e->offset);
    gl.VertexArrayAttribBinding(decl->m_vao, location, e->stream);
}

// Fits the declaration's vertex array to the shader's moved inputs (or back
// to its own layout), when they differ from what it has.
void DeviceImpl::ApplyInputLocations(VertexDeclaration* decl, const VertexShader* vs)
{
    // Key 0 stands for the declaration's own layout with no shader placement. When the vertex
    // array was last fitted to the same key, nothing is redone.
    const uint64_t key = vs ? vs->m_inputsKey : 0;
    if (decl->m_inputsKey == key)
        return;
    // Returns the first element that matches and has a valid stream, the same first-element-wins
    // rule CreateDeclaration uses.
    auto find = [&](auto&& match) -> const VertexElement* {
        for (const VertexElement& e : decl->m_elements)
            if (e.stream < MaxStreams && match(e))
                return &e;
        return nullptr;
    };
    // Locations that the previous shader moved go back to their default element, or are disabled
    // when no element has that location.
    for (uint32_t loc : decl->m_movedLocations)
        BindAttribute(decl, loc, find([&](const VertexElement& e) { return AttributeLocation(e.usage, e.usageIndex) == int(loc); }));
    decl->m_movedLocations.clear();
    if (vs)
        for (const InputLocation& in : vs->m_inputs) {
            BindAttribute(decl, in.location, find([&](const VertexElement& e) {
                              return e.usage == in.usage && e.usageIndex == in.usageIndex;
                          }));
            decl->m_movedLocations.push_back(in.location);
        }
    decl->m_inputsKey = key;
    CountCall();
}

// Builds a vertex array from the elements and registers the declaration. Elements with a bad
// stream or type mark it failed, but the remaining elements are still set up. *out is set on
// success and on failure, and failure returns InvalidArg; ApplyInput later refuses a failed
// declaration.
Result DeviceImpl::CreateDeclaration(const VertexElement* elements, size_t count, VertexDeclaration** out)
{
    auto* decl = new VertexDeclaration(this);
    Register(decl);
    decl->m_elements.assign(elements, elements + count);
    gl.CreateVertexArrays(1, &decl->m_vao);
    for (const VertexElement& e : decl->m_elements) {
        AttribFormat f;
        int loc = AttributeLocation(e.usage, e.usageIndex);
        if (e.stream >= MaxStreams || !DeclTypeFormat(e.type, &f)) {
            decl->m_failed = true;
            continue;
        }
        // Elements with no fixed location set nothing on the vertex array, but their stream still
        // counts as read. ApplyInput then requires a buffer bound there.
        if (loc < 0) {
            // Read only by vertex shaders that place it (SetInputLocations).
            decl->m_streamMask |= 1u << e.stream;
            continue;
        }
        if (decl->m_inputMask & (1u << loc))
            continue; // first element of a usage wins (PSIZE shares stream 0 with POSITION)
        gl.EnableVertexArrayAttrib(decl->m_vao, GLuint(loc));
        gl.VertexArrayAttribFormat(decl->m_vao, GLuint(loc), f.size, f.type, f.normalized, e.offset);
        gl.VertexArrayAttribBinding(decl->m_vao, GLuint(loc), e.stream);
        decl->m_inputMask |= 1u << loc;
        decl->m_streamMask |= 1u << e.stream;
        if (e.usage == DeclUsage::PositionT)
            decl->m_pretransformed = true;
    }
    *out = decl;
    return decl->m_failed ? Res::InvalidArg : Res::Ok;
}

// One declaration per FVF value, built once and kept until the device is destroyed. Elements sit
// back to back in stream 0. For example, XYZ | Diffuse | Tex1 gives position at 0, colour at 12
// and a two-component texture coordinate at 16.
VertexDeclaration* DeviceImpl::DeclarationForFvf(uint32_t f)
{
    auto it = fvfDeclarations.find(f);
    if (it != fvfDeclarations.end())
        return it->second;
    std::vector<VertexElement> e;
    uint16_t offset = 0;
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index, uint16_t bytes) {
        e.push_back({0, offset, type, DeclMethod::Default, usage, index});
        offset = uint16_t(offset + bytes);
    };
    const uint32_t pos = f & FVF::PositionMask;
    if (pos == FVF::XYZRHW) {
        add(DeclType::Float4, DeclUsage::PositionT, 0, 16);
    } else if (pos == FVF::XYZW) {
        add(DeclType::Float4, DeclUsage::Position, 0, 16);
    } else if (pos) {
        add(DeclType::Float3, DeclUsage::Position, 0, 12);
        // Blended positions carry 1 + (pos - XYZB1) / 2 beta values. When a last-beta flag is set,
        // the last beta holds the blend indices. For example, three betas with LastBetaUByte4 give
        // a Float2 weight (8 bytes) followed by UByte4 indices.
        if (pos >= FVF::XYZB1 && pos <= FVF::XYZB5) {
            uint32_t betas = (pos - FVF::XYZB1) / 2 + 1;
            bool lastIsIndices = (f & (FVF::LastBetaUByte4 | FVF::LastBetaColor)) != 0;
            uint32_t weights = lastIsIndices ? betas - 1 : betas;
            if (weights)
                add(uint8_t(DeclType::Float1 + weights - 1), DeclUsage::BlendWeight, 0, uint16_t(4 * weights));
            if (lastIsIndices)
                add((f & FVF::LastBetaColor) ? DeclType::Color : DeclType::UByte4, DeclUsage::BlendIndices, 0, 4);
        }
    }
    if (f & FVF::Normal)
        add(DeclType::Float3, DeclUsage::Normal, 0, 12);
    if (f & FVF::PSize)
        add(DeclType::Float1, DeclUsage::PSize, 0, 4);
    if (f & FVF::Diffuse)
        add(DeclType::Color, DeclUsage::Color, 0, 4);
    if (f & FVF::Specular)
        add(DeclType::Color, DeclUsage::Color, 1, 4);
    // The texture set count is capped at 8. Each set's size is a 2-bit code starting at bit 16,
    // and any code other than sizes 1, 3 or 4 means two components.
    const uint32_t texCount = std::min<uint32_t>((f & FVF::TexCountMask) >> FVF::TexCountShift, 8);
    for (uint32_t t = 0; t < texCount; ++t) {
        uint32_t code = (f >> (16 + 2 * t)) & 3;
        uint32_t comps = code == FVFTexFormat::Size1 ? 1 : code == FVFTexFormat::Size3 ? 3 : code == FVFTexFormat::Size4 ? 4 : 2;
        add(uint8_t(DeclType::Float1 + comps - 1), DeclUsage::TexCoord, uint8_t(t), uint16_t(comps * 4));
    }
    VertexDeclaration* decl = nullptr;
    // The result is not checked: a declaration that fails is cached like any other and is refused
    // later by ApplyInput.
    CreateDeclaration(e.data(), e.size(), &decl);
    decl->m_fvf = f;
    fvfDeclarations[f] = decl;
    return decl;
}

// Binds the declaration's vertex array, fits it to the current vertex shader, and attaches the
// buffer of every stream the declaration reads. A missing declaration, stream or buffer, or a
// failed one, returns a reason and refuses the draw.
Why DeviceImpl::ApplyInput()
{
    VertexDeclaration* decl = declaration;
    if (!decl)
        return Why::NoVertexDeclaration;
    if (decl->IsFailed() || !decl->m_vao)
        return Why::FailedResource;
    if (decl->m_vao != glState.vao) {
        gl.BindVertexArray(decl->m_vao);
        glState.vao = decl->m_vao;
        CountCall();
    }
    // A failed vertex shader is treated as no shader, so the declaration's own layout is used.
    ApplyInputLocations(decl, vertexShader && !vertexShader->IsFailed() ? vertexShader : nullptr);
    // Stream bindings live in the vertex array: compare with what it holds.
    for (uint32_t s = 0; s < MaxStreams; ++s) {
        if (!(decl->m_streamMask & (1u << s)))
            continue;
        const Stream& st = streams[s];
        if (!st.buffer)
            return Why::MissingStream;
        if (st.buffer->IsFailed())
            return Why::FailedResource;
        // m_bound holds the buffer, offset and stride last attached to this vertex array.
        // Switching between declarations therefore rebinds only what differs. The same buffer at a
        // new offset is sent again.
        auto& last = decl->m_bound[s];
        if (last.buffer == st.buffer->m_buffer && last.offset == st.offset && last.stride == st.stride) {
            CountSkip();
            continue;
        }
        gl.VertexArrayVertexBuffer(decl->m_vao, s, st.buffer->m_buffer, GLintptr(st.offset), GLsizei(st.stride));
        last = {st.buffer->m_buffer, st.offset, st.stride};
        CountCall();
    }
    return Why::None;
}

} // namespace fendrel::gfx
