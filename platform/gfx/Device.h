// The graphics device: the one place that lists what the engine may ask of
// the GPU. The OpenGL 4.5 back end lives in the Device*.cpp files; the window
// or off-screen context behind it is a Presenter (Presenter.h).
//
// Contents
//   1. Shader interface constants (attribute and varying locations, registers)
//   2. Resources: reference counting, buffers, textures, surfaces,
//      declarations, shaders
//   3. System: adapters, display modes, format checks, device creation
//   4. Device: states, transforms, lights, resources, draws, targets, copies
//   5. Helpers: textures from image files, cube fill
//
// Threads: a System, a Device and every resource belong to the thread that
// created the Device (the GL context is current there). No call may come from
// another thread, AddRef/Release included unless the object is not shared
// with the device thread; the reference count itself is atomic. The device
// makes its GL context current when it is created (and when it is destroyed):
// keep one device per thread.
//
// Failures: a creation that fails returns an error code and, where an object
// is still handed out, it reports IsFailed(); a draw with a failed buffer or
// declaration is skipped and a failed texture samples as black. A call
// refused with Res::InvalidCall names its reason (InvalidCall.h): ask
// LastInvalidCall(); the error log shows each reason once per device.
#pragma once

#include "platform/gfx/GfxTypes.h"
#include "platform/gfx/InvalidCall.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace fendrel::image {
struct Image;
}

namespace fendrel::gfx {

class Device;
class DeviceImpl;

// ------------------------------------------- 1. Shader interface constants
// Shaders created from GLSL (CreateVertexShader / CreatePixelShader) see
// this interface; the device prepends the declarations below the #version
// line, so a shader body only uses the names.
//
// Vertex shader inputs, by declaration usage:
namespace Attrib {
enum : uint32_t {
    Position = 0, // POSITION and POSITIONT
    BlendWeight = 1,
    BlendIndices = 2,
    Normal = 3,
    PSize = 4,
    Color0 = 5,
    Color1 = 6,
    Tangent = 7,
    Binormal = 8,
    TexCoord0 = 9, // TEXCOORD n at 9 + n, n < 7
    Count = 16,
};
}
// The fixed location of a declaration usage and index (DeclUsage::...), or
// -1 for the others (TEXCOORD7 to 15, POSITION1, NORMAL1, FOG, ...): a
// vertex shader reads those at locations it names with SetInputLocations,
// chosen among the fixed ones it does not read.
int AttributeLocation(uint32_t usage, uint32_t index);
struct InputLocation {
    uint8_t location;
    uint8_t usage;
    uint8_t usageIndex;
};
// Vertex-to-pixel varyings, by location (vec4 each):
namespace Varying {
enum : uint32_t {
    Color0 = 0,   // diffuse / COLOR0
    Color1 = 1,   // specular / COLOR1
    TexCoord0 = 2, // TEXCOORD n at 2 + n, n < 8
    Count = 10,
};
}
// Constant registers. Vertex: vec4 c[256], ivec4 i[16], bool b[16].
// Pixel: vec4 c[224] (shader model 3), ivec4 i[16], bool b[16]. Declared by the device as
// uniforms at these explicit locations, and set with Set*ShaderConstant*.
constexpr uint32_t VertexFloatRegisters = 256;
constexpr uint32_t PixelFloatRegisters = 224;
constexpr uint32_t IntRegisters = 16;
constexpr uint32_t BoolRegisters = 16;
// The declarations of c[], i[] and b[] for a stage of floatRegisters float
// registers, at the locations above.
std::string RegisterDeclarations(uint32_t floatRegisters);
// A vertex shader writes gl_Position as Direct3D would (clip space, depth
// 0..w, y up); the device adds the half-pixel shift itself after main().
// Textures are bound at unit = sampler index (0 to MaxSamplers - 1): use
// layout(binding = n) uniform sampler2D / samplerCube.

// ------------------------------------------------------------ 2. Resources
class Resource {
public:
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    uint32_t AddRef() { return ++m_refs; }
    // Destroys the object when the last reference goes.
    uint32_t Release();
    // True when creation failed; draws and copies with it are skipped.
    bool IsFailed() const { return m_failed; }
    uint32_t GetType() const { return m_type; }

protected:
    Resource(DeviceImpl* device, uint32_t type) : m_device(device), m_type(type) {}
    virtual ~Resource();

public:
    // Back-end internals below: engine code uses only the methods above.
    // Frees the GL objects; called on release, or when the device goes first.
    virtual void DropGpu() {}

    DeviceImpl* m_device;
    uint32_t m_type;
    bool m_failed = false;

private:
    std::atomic<uint32_t> m_refs{1};
    Resource* m_prevLive = nullptr;
    Resource* m_nextLive = nullptr;
    friend class DeviceImpl;
};

// Releases on scope exit; the engine itself uses explicit Release.
template <class T>
struct ReleaseDeleter {
    void operator()(T* p) const
    {
        if (p)
            p->Release();
    }
};
template <class T>
using Ref = std::unique_ptr<T, ReleaseDeleter<T>>;

class VertexBuffer : public Resource {
public:
    // size 0 locks from offset to the end. Discard gives fresh storage (the
    // old contents are dropped), NoOverwrite promises not to touch data in use.
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    Result Unlock();
    Result GetDesc(VertexBufferDesc* desc) const;

    // Back-end internals below: engine code uses only the methods above.
    friend class DeviceImpl;
    VertexBuffer(DeviceImpl* d) : Resource(d, ResourceType::VertexBuffer) {}
    void DropGpu() override;
    uint32_t m_buffer = 0, m_size = 0, m_usage = 0, m_pool = 0, m_fvf = 0;
    std::vector<uint8_t> m_shadow;
    uint32_t m_lockOffset = 0, m_lockSize = 0, m_lockFlags = 0;
    bool m_locked = false;
};

class IndexBuffer : public Resource {
public:
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    Result Unlock();
    Result GetDesc(IndexBufferDesc* desc) const;

    // Back-end internals below: engine code uses only the methods above.
    friend class DeviceImpl;
    IndexBuffer(DeviceImpl* d) : Resource(d, ResourceType::IndexBuffer) {}
    void DropGpu() override;
    uint32_t m_buffer = 0, m_size = 0, m_usage = 0, m_pool = 0, m_format = 0;
    std::vector<uint8_t> m_shadow;
    uint32_t m_lockOffset = 0, m_lockSize = 0, m_lockFlags = 0;
    bool m_locked = false;
};

class Surface;

class BaseTexture : public Resource {
public:
    uint32_t GetLevelCount() const { return m_levels; }
    uint32_t GetFormat() const { return m_format; }
    Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) const;

    // Back-end internals below: engine code uses only the methods above.
    friend class DeviceImpl;
    friend class Surface;
    BaseTexture(DeviceImpl* d, uint32_t type) : Resource(d, type) {}
    void DropGpu() override;
    Result LockLevel(uint32_t face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags);
    Result UnlockLevel(uint32_t face, uint32_t level);
    uint32_t FaceCount() const { return m_type == ResourceType::CubeTexture ? 6 : 1; }

    uint32_t m_texture = 0; // GL name
    uint32_t m_width = 0, m_height = 0, m_levels = 0, m_format = 0, m_usage = 0, m_pool = 0;
    uint32_t m_depth = 1; // volume textures
    // CPU copy per face and level, created on first lock.
    std::vector<std::vector<uint8_t>> m_levelData;
    std::vector<uint8_t> m_lockedLevels; // per face*levels+level: 0 free, 1 write, 2 read-only
    std::vector<Surface*> m_surfaces;    // cached level surfaces (not owning)
};

class Texture : public BaseTexture {
public:
    Result GetSurfaceLevel(uint32_t level, Surface** out);
    Result LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags)
    {
        return LockLevel(0, level, out, rect, flags);
    }
    Result UnlockRect(uint32_t level) { return UnlockLevel(0, level); }

    // Back-end internals below: engine code uses only the methods above.
    friend class DeviceImpl;
    Texture(DeviceImpl* d) : BaseTexture(d, ResourceType::Texture) {}
};

// A 3D texture (uncompressed formats), sampled with sampler3D / tex3D;
// levels halve all three sizes. Slices of a level lie one after the other.
class VolumeTexture : public BaseTexture {
public:
    uint32_t GetDepth(uint32_t level) const { return level < m_levels ? std::max(1u, m_depth >> level) : 0; }
    Result LockBox(uint32_t level, LockedBox* out, uint32_t flags);
    Result UnlockBox(uint32_t level) { return UnlockLevel(0, level); }

    // Back-end internals below: engine code uses only the methods above.
    friend class DeviceImpl;
    VolumeTexture(DeviceImpl* d) : BaseTexture(d, ResourceType::VolumeTexture) {}
};

class CubeTexture : public BaseTexture {
public:
    Result GetCubeMapSurface(uint32_t face, uint32_t level, Surface** out);
    Result LockRect(uint32_t face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags)
    {
        return LockLevel(face, level, out, rect, flags);
    }
    Result UnlockRect(uint32_t face, uint32_t level) { return UnlockLevel(face, level); }

    // Back-end internals below: engine code uses only the methods above.
    friend class DeviceImpl;
    CubeTexture(DeviceImpl* d) : BaseTexture(d, ResourceType::CubeTexture) {}
};

// A 2D image: a texture level or cube face, a depth-stencil buffer, the back
// buffer, or a system-memory surface (GetRenderTargetData's destination).
class Surface : public Resource {
public:
    Result GetDesc(SurfaceDesc* desc) const;
    // Lockable: texture levels of managed textures and system-memory surfaces.
    Result LockRect(LockedRect* out, const Rect* rect, uint32_t flags);
    Result UnlockRect();

    // Back-end internals below: engine code uses only the methods above.
    friend class DeviceImpl;
    friend class BaseTexture;
    friend class Texture;
    friend class CubeTexture;
    enum class Kind { TextureLevel, DepthStencil, BackBufferColor, SystemMemory };
    Surface(DeviceImpl* d, Kind kind) : Resource(d, ResourceType::Surface), m_kind(kind) {}
    ~Surface() override;
    void DropGpu() override;
    Kind m_kind;
    SurfaceDesc m_desc{};
    BaseTexture* m_owner = nullptr; // texture levels keep their texture alive
    uint32_t m_face = 0, m_level = 0;
    uint32_t m_renderbuffer = 0;    // depth-stencil, multisampled back buffer
    std::vector<uint8_t> m_memory;  // system-memory surfaces
    bool m_locked = false;
};

class VertexDeclaration : public Resource {
public:
    Result GetDeclaration(VertexElement* elements, uint32_t* count) const;

    // Back-end internals below: engine code uses only the methods above.
    friend class DeviceImpl;
    VertexDeclaration(DeviceImpl* d) : Resource(d, 0) {}
    void DropGpu() override;
    std::vector<VertexElement> m_elements; // without the end marker
    uint32_t m_vao = 0;
    uint32_t m_streamMask = 0;  // streams the elements read
    uint32_t m_inputMask = 0;   // Attrib bits present
    // Locations the current vertex shader's SetInputLocations moved, and
    // its key (0: the declaration's own layout).
    std::vector<uint32_t> m_movedLocations;
    uint64_t m_inputsKey = 0;
    uint32_t m_fvf = 0;         // nonzero when made for an FVF
    bool m_pretransformed = false;
    // What the vertex array currently has bound, per stream, and its index buffer.
    struct Bound {
        uint32_t buffer = 0, offset = 0, stride = 0;
    } m_bound[MaxStreams];
    uint32_t m_boundIndexBuffer = 0;
};

class VertexShader : public Resource {
public:
    const std::string& GetLog() const { return m_log; }
    // Inputs without a fixed attribute location, and where this shader reads
    // them; a draw binds the declaration's element of that usage there.
    void SetInputLocations(const std::vector<InputLocation>& inputs);
    // The separable GL program, for callers that set their own uniforms.
    uint32_t GetGlProgram() const { return m_program; }

    // Back-end internals below: engine code uses only the methods above.
    friend class DeviceImpl;
    VertexShader(DeviceImpl* d) : Resource(d, 0) {}
    void DropGpu() override;
    uint32_t m_program = 0;
    int32_t m_floatCount = 0, m_intCount = 0, m_boolCount = 0; // active register counts
    uint64_t m_seenFloat = 0, m_seenInt = 0, m_seenBool = 0, m_seenViewport = 0;
    std::string m_log;
    std::vector<InputLocation> m_inputs;
    uint64_t m_inputsKey = 0; // 0 without such inputs; equal keys, equal lists
};

class PixelShader : public Resource {
public:
    const std::string& GetLog() const { return m_log; }
    uint32_t GetGlProgram() const { return m_program; }

    // Back-end internals below: engine code uses only the methods above.
    friend class DeviceImpl;
    PixelShader(DeviceImpl* d) : Resource(d, 0) {}
    void DropGpu() override;
    uint32_t m_program = 0;
    int32_t m_floatCount = 0, m_intCount = 0, m_boolCount = 0;
    uint64_t m_seenFloat = 0, m_seenInt = 0, m_seenBool = 0;
    std::string m_log;
};

// --------------------------------------------------------------- 3. System
// Where frames go.
enum class Backend {
    Auto,     // a window when a display is there, off-screen otherwise
    Window,   // SDL2 window with an OpenGL 4.5 core context
    Headless, // EGL surfaceless context, off-screen back buffer
};

struct PresentParameters {
    uint32_t backBufferWidth = 0, backBufferHeight = 0; // 0: window's client size
    uint32_t backBufferFormat = Fmt::X8R8G8B8;
    uint32_t backBufferCount = 1;
    uint32_t multiSampleType = MultiSample::None;
    uint32_t multiSampleQuality = 0;
    uint32_t swapEffect = SwapEffect::Discard;
    SDL_Window* deviceWindow = nullptr; // Window back end; null: the device opens its own
    bool windowed = true;
    bool enableAutoDepthStencil = true;
    uint32_t autoDepthStencilFormat = Fmt::D24S8;
    uint32_t flags = 0;
    uint32_t fullScreenRefreshRate = 0;
    uint32_t presentationInterval = PresentInterval::Default;
};

// Stands in for the object the engine enumerates adapters and creates the
// device with. With a window system: one adapter per SDL display, named after
// the display, with its modes and desktop mode (formats by bits per pixel).
// Headless: one adapter whose desktop mode is the requested size at 60 Hz and
// whose modes are that size and 640 x 480, so an engine that keeps only modes
// of at least 320 x 200 still finds one. Every adapter draws through the same
// GL implementation; the window decides where frames appear.
class System {
public:
    static std::unique_ptr<System> Create(Backend backend = Backend::Auto, uint32_t headlessWidth = 1024,
                                          uint32_t headlessHeight = 768);
    ~System();

    Backend GetBackend() const { return m_backend; }
    uint32_t GetAdapterCount() const { return uint32_t(m_adapters.size()); }
    Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* out) const;
    uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) const;
    Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t mode, DisplayMode* out) const;
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) const;
    Result GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps* out) const;
    Result CheckDeviceType(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                           uint32_t backBufferFormat, bool windowed) const;
    Result CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat, uint32_t usage,
                             uint32_t resourceType, uint32_t format) const;
    Result CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, uint32_t adapterFormat,
                                  uint32_t renderTargetFormat, uint32_t depthStencilFormat) const;
    Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, uint32_t surfaceFormat,
                                      bool windowed, uint32_t multiSampleType, uint32_t* qualityLevels) const;
    // Only DeviceType::Hal succeeds. The device is returned with one reference.
    Result CreateDevice(uint32_t adapter, uint32_t deviceType, uint32_t behaviorFlags,
                        PresentParameters* params, Device** out);
    // Why the last call of this System refused with InvalidCall was refused.
    InvalidCallReason LastInvalidCall() const { return m_invalidCalls.Last(); }

private:
    struct Adapter {
        std::string name;
        DisplayMode desktop{};
        std::vector<DisplayMode> modes; // by width, height, format, refresh rate; no duplicates
    };
    System() = default;
    // Null for an ordinal past the list.
    const Adapter* FindAdapter(uint32_t adapter) const;
    bool ListsFormat(const Adapter& adapter, uint32_t format) const;

    Backend m_backend = Backend::Headless;
    std::vector<Adapter> m_adapters; // never empty
    uint32_t m_maxSamples = 4;
    mutable InvalidCallLog m_invalidCalls;
};

// --------------------------------------------------------------- 4. Device
// Counters of the GL work done, per frame (reset by Present) and in total.
struct DeviceStats {
    uint64_t draws = 0;
    uint64_t skippedDraws = 0;    // failed or missing inputs
    uint64_t glStateCalls = 0;    // state calls actually sent
    uint64_t glStateSkipped = 0;  // Set* values that matched what GL has
    uint64_t programBuilds = 0;   // fixed-function programs generated
    uint64_t programLookups = 0;  // fixed-function program cache hits
    uint64_t uniformUploads = 0;
};

class Device {
public:
    uint32_t AddRef();
    uint32_t Release();

    // Frame
    Result BeginScene();
    Result EndScene();
    // overrideWindow: present into another window of the same kind instead.
    Result Present(const Rect* source, const Rect* dest, SDL_Window* overrideWindow);
    Result Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z, uint32_t stencil);
    Result SetViewport(const Viewport& vp);
    Result GetViewport(Viewport* vp) const;
    Result GetDeviceCaps(Caps* out) const;
    Result GetDisplayMode(uint32_t swapChain, DisplayMode* out) const;
    bool ShowCursor(bool show);
    Result SetNPatchMode(float segments);
    float GetNPatchMode() const;

    // States (recorded here, sent to GL once per draw when they changed)
    Result SetRenderState(uint32_t state, uint32_t value);
    Result GetRenderState(uint32_t state, uint32_t* value) const;
    Result SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value);
    Result GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) const;
    Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value);
    Result GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) const;
    Result SetTexture(uint32_t stage, BaseTexture* texture);
    Result GetTexture(uint32_t stage, BaseTexture** texture) const; // adds a reference

    // Fixed-function transforms, lights and material
    Result SetTransform(uint32_t state, const Matrix& m);
    Result GetTransform(uint32_t state, Matrix* m) const;
    Result SetLight(uint32_t index, const Light& light);
    Result GetLight(uint32_t index, Light* light) const;
    Result LightEnable(uint32_t index, bool enable);
    Result GetLightEnable(uint32_t index, bool* enable) const;
    Result SetMaterial(const Material& material);
    Result GetMaterial(Material* material) const;

    // Vertex input
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool, VertexBuffer** out);
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool, IndexBuffer** out);
    // elements end with DeclEnd.
    Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out);
    Result SetVertexDeclaration(VertexDeclaration* decl);
    Result GetVertexDeclaration(VertexDeclaration** decl) const;
    Result SetFVF(uint32_t fvf);
    Result GetFVF(uint32_t* fvf) const;
    Result SetStreamSource(uint32_t stream, VertexBuffer* vb, uint32_t offset, uint32_t stride);
    Result GetStreamSource(uint32_t stream, VertexBuffer** vb, uint32_t* offset, uint32_t* stride) const;
    Result SetIndices(IndexBuffer* ib);
    Result GetIndices(IndexBuffer** ib) const;

    // Draws
    Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount);
    Result DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                uint32_t startIndex, uint32_t primitiveCount);
    // From memory: stream 0 is replaced by the data and left unset afterwards.
    Result DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* data, uint32_t stride);
    Result DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                  uint32_t primitiveCount, const void* indices, uint32_t indexFormat,
                                  const void* data, uint32_t stride);

    // Textures and surfaces
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                         uint32_t pool, Texture** out);
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                             CubeTexture** out);
    // Not as a render target, nor of a block-compressed format.
    Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                               uint32_t format, uint32_t pool, VolumeTexture** out);
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                     uint32_t quality, bool discard, Surface** out);
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                       Surface** out);
    Result GetBackBuffer(uint32_t swapChain, uint32_t index, uint32_t type, Surface** out);
    Result SetRenderTarget(uint32_t index, Surface* surface);
    Result GetRenderTarget(uint32_t index, Surface** out);
    Result SetDepthStencilSurface(Surface* surface);
    Result GetDepthStencilSurface(Surface** out);
    // Linear or point filter; null rects mean whole surfaces.
    Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                       uint32_t filter);
    // Render target (or back buffer) into a system-memory surface of equal size.
    Result GetRenderTargetData(Surface* renderTarget, Surface* dest);

    // Shaders from GLSL source (see the interface constants above). On a
    // compile error the result is Fail, *out holds a failed shader whose
    // GetLog() tells why.
    Result CreateVertexShader(const char* glslSource, VertexShader** out);
    Result CreatePixelShader(const char* glslSource, PixelShader** out);
    Result SetVertexShader(VertexShader* shader);
    Result GetVertexShader(VertexShader** shader) const;
    Result SetPixelShader(PixelShader* shader);
    Result GetPixelShader(PixelShader** shader) const;
    Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count);
    Result SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count);
    Result SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count);
    Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count);
    Result SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count);
    Result SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count);
    Result GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count) const;
    Result GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count) const;

    // Counters for tests and benchmarks.
    const DeviceStats& GetFrameStats() const;
    const DeviceStats& GetTotalStats() const;
    // Why the last call refused with InvalidCall (by the device or one of its
    // resources) was refused; None before any.
    InvalidCallReason LastInvalidCall() const;
    // The back end's GL function table owner; for the effect framework.
    DeviceImpl* Impl() { return m_impl; }

private:
    friend class System;
    friend class DeviceImpl;
    explicit Device(DeviceImpl* impl) : m_impl(impl) {}
    ~Device();
    DeviceImpl* m_impl;
    std::atomic<uint32_t> m_refs{1};
};

// -------------------------------------------------------------- 5. Helpers
// Texture from a decoded image, with all the levels the image holds (make
// the mip chain with fendrel::image::generateMips / loadTexture first).
// Compressed images stay compressed. InvalidArg on an empty image.
Result CreateTextureFromImage(Device* device, const fendrel::image::Image& image, Texture** out);
Result CreateCubeTextureFromImage(Device* device, const fendrel::image::Image& image, CubeTexture** out);
// From file bytes in memory (JPG, BMP, TGA, PNG, DDS) with mipLevels levels
// (0 = full chain, linear box filter). The cube form takes a cube DDS (or a
// square 2D image on all faces). errorOut (optional) receives the decoder's
// message; on error *out is null.
Result CreateTextureFromFileInMemory(Device* device, const void* data, size_t size, uint32_t mipLevels,
                                     Texture** out, std::string* errorOut = nullptr);
Result CreateCubeTextureFromFileInMemory(Device* device, const void* data, size_t size, uint32_t mipLevels,
                                         CubeTexture** out, std::string* errorOut = nullptr);
// Fills every face and level of an A8R8G8B8 cube texture from a function of
// the texel centre's direction (Direct3D face orientation), e.g.
// fendrel::image::normalizationTexel.
Result FillCubeTexture(CubeTexture* cube,
                       const std::function<ColorValue(const Vector3& direction, const Vector3& texelSize)>& fn);

// Bytes per texel of an uncompressed format (0 for block formats, unknown).
uint32_t FormatBytesPerTexel(uint32_t format);
bool FormatIsBlockCompressed(uint32_t format);
// Bytes of one row of 4x4 blocks or of texels.
uint32_t FormatPitch(uint32_t format, uint32_t width);
uint32_t FormatRows(uint32_t format, uint32_t height);

} // namespace fendrel::gfx
