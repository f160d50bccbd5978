// The OpenGL 4.5 back end of Device. Internal to platform/gfx.
//
// Contents: formats, fixed-function program cache entries, DeviceImpl
// (state recorded by Set*, applied by Flush once per draw), Refuse (a call
// refused with its reason).
#pragma once

#include "platform/gfx/Device.h"
#include "platform/gfx/FixedFunction.h"
#include "platform/gfx/GlFunctions.h"
#include "platform/gfx/Presenter.h"

#include <map>
#include <unordered_map>

namespace fendrel::gfx {

struct GlFormat {
    GLenum internal = 0, format = 0, type = 0;
    bool compressed = false;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};
// False for formats the device cannot hold.
bool GetGlFormat(uint32_t format, GlFormat* out);

// True when r is not empty and lies inside a width x height surface.
inline bool RectInside(const Rect& r, uint32_t width, uint32_t height)
{
    return r.left >= 0 && r.top >= 0 && r.right <= int32_t(width) && r.bottom <= int32_t(height) &&
           r.left < r.right && r.top < r.bottom;
}

using Why = InvalidCallReason;

class DeviceImpl {
public:
    DeviceImpl(Device* owner, std::unique_ptr<Presenter> presenter);
    ~DeviceImpl();
    // False with *error set when the GL context lacks something.
    bool Init(const PresentParameters& params, std::string* error);

    GlFunctions gl;
    Device* owner;
    std::unique_ptr<Presenter> presenter;
    PresentParameters params{};
    Caps caps{};
    DeviceStats frameStats, totalStats;
    InvalidCallLog invalidCalls;

    // Live resources, so that the device can drop their GL objects first.
    void Register(Resource* r);
    void Unregister(Resource* r);
    void ForgetSurface(Surface* s);   // drops framebuffers that use it
    void ForgetResource(Resource* r); // clears bindings that point at it

    // ---- recorded state
    uint32_t renderStates[RS::Count] = {};
    uint32_t stageStates[MaxTextureStages][TSS::Count] = {};
    uint32_t samplerStates[MaxSamplers][SAMP::Count] = {};
    BaseTexture* textures[MaxSamplers] = {};
    Matrix world = Matrix::Identity(), view = Matrix::Identity(), projection = Matrix::Identity();
    Matrix textureMatrices[8];
    Light lights[MaxLights] = {};
    bool lightEnabled[MaxLights] = {};
    Material material{};
    Viewport viewport{};
    float npatch = 0;
    VertexDeclaration* declaration = nullptr;
    uint32_t fvf = 0;
    struct Stream {
        VertexBuffer* buffer = nullptr;
        uint32_t offset = 0, stride = 0;
    } streams[MaxStreams];
    IndexBuffer* indices = nullptr;
    VertexShader* vertexShader = nullptr;
    PixelShader* pixelShader = nullptr;
    float vsFloat[VertexFloatRegisters][4] = {};
    int32_t vsInt[IntRegisters][4] = {};
    int32_t vsBool[BoolRegisters] = {};
    float psFloat[PixelFloatRegisters][4] = {};
    int32_t psInt[IntRegisters][4] = {};
    int32_t psBool[BoolRegisters] = {};
    uint64_t vsFloatGen = 1, vsIntGen = 1, vsBoolGen = 1, psFloatGen = 1, psIntGen = 1, psBoolGen = 1;
    uint64_t viewportGen = 1;
    Surface* renderTarget = nullptr;
    Surface* depthStencil = nullptr;
    Surface* backBuffer = nullptr;
    Surface* autoDepth = nullptr;
    bool inScene = false;

    // ---- dirty tracking (set by Set*, cleared by Flush)
    enum Dirty : uint32_t {
        DirtyBlend = 1, DirtyDepth = 2, DirtyStencil = 4, DirtyRaster = 8, DirtyFfVertex = 16,
        DirtyFfPixel = 32, DirtyFfVertexUniforms = 64, DirtyFfPixelUniforms = 128, DirtyTarget = 256,
        DirtyViewport = 512, DirtyInput = 1024, DirtyPrograms = 2048, DirtyAll = 0xFFFFFFFF,
    };
    uint32_t dirty = DirtyAll;
    uint32_t dirtySamplers = (1u << MaxSamplers) - 1;
    uint32_t dirtyTextures = (1u << MaxSamplers) - 1;
    static uint32_t DirtyForRenderState(uint32_t state);

    // ---- what GL currently has (compared before each call)
    struct GlState {
        int blendEnable = -1;
        GLenum blendSrc = 0, blendDst = 0, blendSrcA = 0, blendDstA = 0, blendOp = 0, blendOpA = 0;
        uint32_t blendColor = 0xFFFFFFFFu;
        bool blendColorSet = false;
        int depthTest = -1, depthMask = -1;
        GLenum depthFunc = 0;
        int stencilTest = -1;
        GLenum stencilFunc = 0, sFail = 0, sZFail = 0, sPass = 0;
        GLint stencilRef = -1;
        GLuint stencilMask = 0, stencilWriteMask = 0xFFFFFFFFu;
        bool stencilMasksSet = false;
        int colorMask = -1;
        int cullEnable = -1;
        GLenum cullFace = 0, polygonMode = 0;
        int scissor = -1;
        Viewport viewport{};
        bool viewportSet = false;
        GLuint framebuffer = 0xFFFFFFFFu;
        GLuint vao = 0xFFFFFFFFu;
        GLuint vsProgram = 0xFFFFFFFFu, fsProgram = 0xFFFFFFFFu;
        GLuint boundTexture[MaxSamplers] = {};
        GLenum boundTarget[MaxSamplers] = {};
    } glState;
    GLuint samplers[MaxSamplers] = {};
    uint32_t appliedSampler[MaxSamplers][SAMP::Count] = {};
    GLenum appliedSamplerMin[MaxSamplers] = {};

    // ---- GL objects owned by the device
    GLuint pipeline = 0;
    GLuint readFbo = 0, drawFbo = 0;
    GLuint upVertexBuffer = 0, upIndexBuffer = 0;
    VertexBuffer* upVertices = nullptr; // wraps upVertexBuffer for stream 0
    IndexBuffer* upIndices = nullptr;
    GLuint resolveRb = 0;               // single-sample copy of a multisampled source
    uint32_t resolveW = 0, resolveH = 0;
    std::map<std::pair<Surface*, Surface*>, GLuint> framebuffers;
    std::unordered_map<uint32_t, VertexDeclaration*> fvfDeclarations;

    // ---- fixed-function programs
    struct FfProgram {
        GLuint program = 0;
        uint64_t seenGen = 0;
    };
    std::unordered_map<FfVertexKey, FfProgram, FfKeyHash> ffVertexPrograms;
    std::unordered_map<FfPixelKey, FfProgram, FfKeyHash> ffPixelPrograms;
    FfProgram* currentFfVertex = nullptr;
    FfProgram* currentFfPixel = nullptr;
    float ffVs[FfVs::Count][4] = {};
    float ffPs[FfPs::Count][4] = {};
    uint64_t ffVsGen = 1, ffPsGen = 1;

    // ---- operations
    // Why::None when the draw can go ahead.
    Why Flush(uint32_t primitiveType);
    void ApplyRenderTarget();
    void ApplyRenderStates();
    void ApplySamplers();
    void ApplyTextures();
    Why ApplyInput();
    void ApplyPrograms();
    void UpdateFfVertexUniforms();
    GLuint FramebufferFor(Surface* color, Surface* depth);
    void AttachSurface(GLuint fbo, GLenum attachment, Surface* s);
    void TargetSize(uint32_t* w, uint32_t* h) const;
    VertexDeclaration* DeclarationForFvf(uint32_t fvf);
    Result CreateDeclaration(const VertexElement* elements, size_t count, VertexDeclaration** out);
    void BindAttribute(VertexDeclaration* decl, uint32_t location, const VertexElement* e);
    void ApplyInputLocations(VertexDeclaration* decl, const VertexShader* vs);
    GLuint BuildProgram(GLenum stage, const std::string& source, std::string* log);
    GLuint ResolvedReadSource(Surface* s, GLuint* fbo);
    void SetScissor(bool on);
    void UploadTextureLevel(BaseTexture* t, uint32_t face, uint32_t level, const void* data);
    void Draw(GLenum mode, GLsizei count, bool indexed, GLenum indexType, size_t indexOffset, GLint baseVertex,
              GLint first);
    // Adds one to a counter of this frame and of the total.
    void Count(uint64_t DeviceStats::*counter)
    {
        ++(frameStats.*counter);
        ++(totalStats.*counter);
    }
    void CountCall() { Count(&DeviceStats::glStateCalls); }
    void CountSkip() { Count(&DeviceStats::glStateSkipped); }
    void SetDefaults();
    Result ClearImpl(uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z, uint32_t stencil);
    Result StretchRectImpl(Surface* src, const Rect* srcRect, Surface* dst, const Rect* dstRect, uint32_t filter);
    Result ReadTarget(Surface* rt, Surface* dest);
    Result PresentImpl(SDL_Window* overrideWindow);

private:
    Resource* m_live = nullptr;
};

// Refuses a call for `device` (null: a call that reaches no device) with
// Res::InvalidCall, recording the reason.
inline Result Refuse(DeviceImpl* device, Why reason)
{
    return (device ? device->invalidCalls : InvalidCallsWithoutDevice()).Refuse(reason);
}

} // namespace fendrel::gfx
