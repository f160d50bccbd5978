// One 1024 x 768 frame (FrameScene.h: a textured quad, a 10,000-triangle
// mesh lit per pixel) three ways: GL written directly, the device, and the
// engine Core on its own device. Each path has its own GL context, warms up
// (GlTimings.h) and checks once that its picture matches the direct one. Every
// frame ends with glFinish, so the real time is the whole frame, Mesa's
// rasterising included.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "bench/gfx/DirectGl.h"
#include "bench/gfx/FrameScene.h"
#include "bench/gfx/GlTimings.h"
#include "engine/core/Core.h"
#include "engine/core/DisplaySettings.h"
#include "platform/gfx/Device.h"

namespace {

namespace gfx = fendrel::gfx;
namespace frame = fendrel::gfx::frame;
namespace direct = fendrel::gfx::direct;

using fendrel::gfx::bench::WarmUp;

// Returns the system, and sends the device back through `device`. The device has to be released
// before the returned system is destroyed.
std::unique_ptr<gfx::System> MakeSystem(gfx::Device** device)
{
    auto system = gfx::System::Create(gfx::Backend::Headless, frame::kWidth, frame::kHeight);
    gfx::PresentParameters pp;
    pp.backBufferWidth = frame::kWidth;
    pp.backBufferHeight = frame::kHeight;
    system->CreateDevice(0, gfx::DeviceType::Hal, 0, &pp, device);
    return system;
}

// The frame's buffers, declarations, texture and shaders on one device.
struct DeviceObjects {
    gfx::Device* device = nullptr;
    gfx::VertexDeclaration* quadDeclaration = nullptr;
    gfx::VertexDeclaration* meshDeclaration = nullptr;
    gfx::VertexBuffer* quadVertices = nullptr;
    gfx::VertexBuffer* meshVertices = nullptr;
    gfx::IndexBuffer* quadIndices = nullptr;
    gfx::IndexBuffer* meshIndices = nullptr;
    gfx::Texture* texture = nullptr;
    gfx::VertexShader* quadVs = nullptr;
    gfx::VertexShader* meshVs = nullptr;
    gfx::PixelShader* quadPs = nullptr;
    gfx::PixelShader* meshPs = nullptr;
    // This is true only when every create, lock and fill step succeeded. A failed step does not
    // stop the later ones, so objects that were created are still released by the destructor.
    bool complete = false;

    explicit DeviceObjects(gfx::Device* d) : device(d)
    {
        const frame::Content& c = frame::GetContent();
        namespace DeclType = gfx::DeclType;
        namespace DeclUsage = gfx::DeclUsage;
        // Position sits at byte 0 and the texture coordinate at byte 12, matching QuadVertex's
        // five floats (stride 20).
        const gfx::VertexElement quad[] = {{0, 0, DeclType::Float3, 0, DeclUsage::Position, 0},
                                           {0, 12, DeclType::Float2, 0, DeclUsage::TexCoord, 0},
                                           gfx::DeclEnd};
        // Position is at 0, normal at 12 and texture coordinate at 24, matching MeshVertex's eight
        // floats (stride 32).
        const gfx::VertexElement mesh[] = {{0, 0, DeclType::Float3, 0, DeclUsage::Position, 0},
                                           {0, 12, DeclType::Float3, 0, DeclUsage::Normal, 0},
                                           {0, 24, DeclType::Float2, 0, DeclUsage::TexCoord, 0},
                                           gfx::DeclEnd};
        // Each later step is written `call && ok` with the call first. With `ok && call` the &&
        // would stop at the first failure and skip the remaining creations.
        bool ok = gfx::Succeeded(d->CreateVertexDeclaration(quad, &quadDeclaration)) &&
                  gfx::Succeeded(d->CreateVertexDeclaration(mesh, &meshDeclaration));
        ok = Fill(c.quadVertices, c.quadIndices, &quadVertices, &quadIndices) && ok;
        ok = Fill(c.meshVertices, c.meshIndices, &meshVertices, &meshIndices) && ok;
        ok = gfx::Succeeded(d->CreateTexture(frame::kTextureSize, frame::kTextureSize, 1, 0, gfx::Fmt::A8R8G8B8,
                                             gfx::Pool::Managed, &texture)) &&
             ok;
        gfx::LockedRect locked{};
        // The copy goes row by row because the locked pitch may be wider than a row. Each of the
        // 256 rows copies 1024 bytes to offset y x pitch.
        if (texture && gfx::Succeeded(texture->LockRect(0, &locked, nullptr, 0))) {
            for (uint32_t y = 0; y < frame::kTextureSize; ++y)
                std::memcpy(static_cast<char*>(locked.bits) + size_t(y) * size_t(locked.pitch),
                            &c.texels[y * frame::kTextureSize], frame::kTextureSize * 4);
            texture->UnlockRect(0);
        }
        ok = gfx::Succeeded(d->CreateVertexShader(frame::kQuadVertexShader, &quadVs)) && ok;
        ok = gfx::Succeeded(d->CreateVertexShader(frame::kMeshVertexShader, &meshVs)) && ok;
        ok = gfx::Succeeded(d->CreatePixelShader(frame::kQuadPixelShader, &quadPs)) && ok;
        ok = gfx::Succeeded(d->CreatePixelShader(frame::kMeshPixelShader, &meshPs)) && ok;
        complete = ok;
    }
    // Releases each object that was created. The device's context should be current, as
    // ~DeviceFrame and ~CoreFrame make sure.
    ~DeviceObjects()
    {
        for (gfx::Resource* r : All())
            if (r)
                r->Release();
    }
    // The 11 owned resources, in field order; the device is left out because this struct does not
    // own it. These are the resources the destructor releases and ~CoreFrame passes to Forget.
    std::array<gfx::Resource*, 11> All() const
    {
        return {quadDeclaration, meshDeclaration, quadVertices, meshVertices, quadIndices, meshIndices,
                texture,         quadVs,          meshVs,       quadPs,       meshPs};
    }
    DeviceObjects(const DeviceObjects&) = delete;
    DeviceObjects& operator=(const DeviceObjects&) = delete;

    // The buffers are sized from the vectors: the mesh has 5151 vertices x 32 bytes = 164,832
    // bytes, and 30,000 indices x 2 bytes = 60,000 bytes. When a later step fails, buffers already
    // created stay in the out-pointers, so the destructor still releases them.
    template <class Vertex>
    bool Fill(const std::vector<Vertex>& vertices, const std::vector<uint16_t>& indices, gfx::VertexBuffer** vb,
              gfx::IndexBuffer** ib)
    {
        const uint32_t vertexBytes = uint32_t(vertices.size() * sizeof(Vertex));
        const uint32_t indexBytes = uint32_t(indices.size() * 2);
        if (gfx::Failed(device->CreateVertexBuffer(vertexBytes, gfx::Usage::WriteOnly, 0, gfx::Pool::Default, vb)) ||
            gfx::Failed(device->CreateIndexBuffer(indexBytes, gfx::Usage::WriteOnly, gfx::Fmt::Index16,
                                                  gfx::Pool::Default, ib)))
            return false;
        void* p = nullptr;
        if (gfx::Failed((*vb)->Lock(0, 0, &p, 0)))
            return false;
        std::memcpy(p, vertices.data(), vertexBytes);
        (*vb)->Unlock();
        if (gfx::Failed((*ib)->Lock(0, 0, &p, 0)))
            return false;
        std::memcpy(p, indices.data(), indexBytes);
        (*ib)->Unlock();
        return true;
    }
};

// The states the frame keeps from one frame to the next; target is the
// device or the Core.
template <class Target>
void SetFrameStates(Target& target)
{
    namespace RS = gfx::RS;
    namespace SAMP = gfx::SAMP;
    // Culling is off, so the quad and both sides of the torus draw whatever their winding.
    target.SetRenderState(RS::CullMode, gfx::Cull::None);
    target.SetRenderState(RS::ZFunc, gfx::Cmp::LessEqual);
    target.SetRenderState(RS::ZWriteEnable, 1);
    target.SetRenderState(RS::AlphaBlendEnable, 0);
    target.SetRenderState(RS::Lighting, 0);
    target.SetSamplerState(0, SAMP::MinFilter, gfx::Filter::Linear);
    target.SetSamplerState(0, SAMP::MagFilter, gfx::Filter::Linear);
    // There is no mip filtering because the texture has a single level.
    target.SetSamplerState(0, SAMP::MipFilter, gfx::Filter::None);
    // Wrap addressing lets coordinates beyond 1 tile the texture: the quad goes up to 4 x 3 and
    // the torus up to 8 x 2.
    target.SetSamplerState(0, SAMP::AddressU, gfx::Address::Wrap);
    target.SetSamplerState(0, SAMP::AddressV, gfx::Address::Wrap);
}

// The back buffer's pixel at (x, y) as A8R8G8B8; 0 when it cannot be read.
uint32_t ReadBackBufferPixel(gfx::Device* d, uint32_t x, uint32_t y)
{
    gfx::Surface* backBuffer = nullptr;
    gfx::Surface* copy = nullptr;
    uint32_t pixel = 0;
    // The whole back buffer is copied into a system-memory surface, and the pixel is read by
    // locking that copy.
    if (gfx::Succeeded(d->GetBackBuffer(0, 0, 0, &backBuffer)) &&
        gfx::Succeeded(d->CreateOffscreenPlainSurface(frame::kWidth, frame::kHeight, gfx::Fmt::A8R8G8B8,
                                                      gfx::Pool::SystemMem, &copy)) &&
        gfx::Succeeded(d->GetRenderTargetData(backBuffer, copy))) {
        gfx::LockedRect locked{};
        if (gfx::Succeeded(copy->LockRect(&locked, nullptr, 0))) {
            // The byte offset is y x pitch + x x 4. For example, probe (512, 384) starts at 384 x
            // pitch + 2048. x must be below kWidth and y below kHeight.
            std::memcpy(&pixel, static_cast<const char*>(locked.bits) + size_t(y) * size_t(locked.pitch) + x * 4, 4);
            copy->UnlockRect();
        }
    }
    // Whichever surfaces were obtained are released here, even when a later step failed.
    if (copy)
        copy->Release();
    if (backBuffer)
        backBuffer->Release();
    return pixel;
}

// --------------------------------------------------------------- reference
// The direct frame on a device of its own, used only for its context.
struct DirectFrame {
    // `device` must be declared before `system`: its nullptr initialiser runs first and MakeSystem
    // then writes it. In the opposite order the initialiser would overwrite the created device.
    gfx::Device* device = nullptr;
    std::unique_ptr<gfx::System> system = MakeSystem(&device);
    std::unique_ptr<direct::Frame> frame = std::make_unique<direct::Frame>(device);

    // The direct frame is destroyed while its device still exists; the system member goes last,
    // after the device is released.
    ~DirectFrame()
    {
        frame.reset();
        device->Release();
    }
};

direct::Frame& GetDirectFrame()
{
    // Built on the first call, whether that comes from BM_FrameDirectGl or a picture check, and
    // shared until the program exits.
    static DirectFrame direct;
    return *direct.frame;
}

// Points on the quad (the corners, the torus's hole) and on the lit torus.
constexpr uint32_t kProbes[][2] = {{5, 5}, {512, 384}, {300, 400}, {700, 300}, {512, 200}, {1000, 760}};

// Skips the benchmark when the path's picture differs from the direct one
// by more than rounding at a probe (read is the path's pixel reader).
template <class Read>
bool SamePictureAsDirect(benchmark::State& state, Read read)
{
    // The reference draws frame 0, the same rotation each path has drawn just before its check.
    direct::Frame& reference = GetDirectFrame();
    reference.MakeCurrent();
    reference.Draw(0);
    // All expected pixels are read while the reference context is current. The path's reader then
    // makes its own context current for each probe.
    uint32_t expected[std::size(kProbes)];
    for (size_t i = 0; i < std::size(kProbes); ++i)
        expected[i] = reference.ReadPixel(kProbes[i][0], kProbes[i][1]);
    for (size_t i = 0; i < std::size(kProbes); ++i) {
        const uint32_t got = read(kProbes[i][0], kProbes[i][1]);
        // Each of the four 8-bit channels may differ by at most 2. 0xFF203142 matches 0xFF203040,
        // but 0xFF203043 does not.
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int((got >> shift) & 0xFF) - int((expected[i] >> shift) & 0xFF)) > 2) {
                state.SkipWithError("the picture differs from the direct GL one");
                return false;
            }
    }
    return true;
}

void BM_FrameDirectGl(benchmark::State& state)
{
    direct::Frame& f = GetDirectFrame();
    if (!f.IsComplete()) {
        state.SkipWithError("direct GL frame could not be built");
        return;
    }
    f.MakeCurrent();
    // The frame number keeps increasing, so every frame turns the mesh and its registers change.
    int number = 0;
    WarmUp([&] { f.Draw(number++); });
    // The CPU measurement starts after the warm-up and is reported after the timed loop only.
    const fendrel::gfx::bench::MainThreadCpu mainThread;
    for (auto _ : state)
        f.Draw(number++);
    mainThread.Report(state);
}
BENCHMARK(BM_FrameDirectGl)->Apply(fendrel::gfx::bench::GlTimings);

// ------------------------------------------------------------------ device
struct DeviceFrame {
    gfx::Device* device = nullptr;
    std::unique_ptr<gfx::System> system = MakeSystem(&device);
    // This depends on `device` having been set by the `system` initialiser above it.
    std::unique_ptr<DeviceObjects> objects = std::make_unique<DeviceObjects>(device);

    // The states are set once. Draw never sets them again, so every frame relies on the device
    // keeping them.
    DeviceFrame() { SetFrameStates(*device); }
    ~DeviceFrame()
    {
        // The device's context is made current so the objects and the device release their GL
        // resources in their own context.
        direct::MakeCurrent(device);
        objects.reset();
        device->Release();
    }

    void Draw(int number)
    {
        gfx::Device& d = *device;
        const DeviceObjects& o = *objects;
        const frame::Content& c = frame::GetContent();
        d.BeginScene();
        d.Clear(0, nullptr, gfx::ClearFlags::Target | gfx::ClearFlags::ZBuffer | gfx::ClearFlags::Stencil,
                frame::kClearColor, 1.0f, 0);
        // The quad draws with depth off, so it neither tests against depth nor writes it. The
        // torus then draws with depth on against the cleared buffer.
        d.SetRenderState(gfx::RS::ZEnable, gfx::ZBuffer::False);
        d.SetVertexDeclaration(o.quadDeclaration);
        d.SetStreamSource(0, o.quadVertices, 0, sizeof(frame::QuadVertex));
        d.SetIndices(o.quadIndices);
        d.SetVertexShader(o.quadVs);
        d.SetPixelShader(o.quadPs);
        d.SetTexture(0, o.texture);
        // The quad's 4 vertices and 2 triangles, from base vertex 0.
        d.DrawIndexedPrimitive(gfx::Prim::TriangleList, 0, 0, 4, 0, 2);

        // Recomputed from `number` each frame and uploaded before the mesh draw.
        float registers[frame::kMeshVertexRegisters][4];
        frame::MeshVertexRegisters(number, registers);
        d.SetRenderState(gfx::RS::ZEnable, gfx::ZBuffer::True);
        d.SetVertexDeclaration(o.meshDeclaration);
        d.SetStreamSource(0, o.meshVertices, 0, sizeof(frame::MeshVertex));
        d.SetIndices(o.meshIndices);
        d.SetVertexShader(o.meshVs);
        d.SetPixelShader(o.meshPs);
        d.SetVertexShaderConstantF(0, &registers[0][0], frame::kMeshVertexRegisters);
        d.SetPixelShaderConstantF(0, &c.pixelRegisters[0][0], frame::kMeshPixelRegisters);
        // All 5151 vertices are in range, and 10,000 triangles are drawn from index 0.
        d.DrawIndexedPrimitive(gfx::Prim::TriangleList, 0, 0, uint32_t(c.meshVertices.size()), 0,
                               frame::kMeshTriangles);
        d.EndScene();
        d.Present(nullptr, nullptr, nullptr);
        direct::Finish(device);
    }
};

DeviceFrame& GetDeviceFrame()
{
    static DeviceFrame frame;
    return frame;
}

void BM_FrameDevice(benchmark::State& state)
{
    DeviceFrame& f = GetDeviceFrame();
    if (!f.objects->complete) {
        state.SkipWithError("device frame could not be built");
        return;
    }
    direct::MakeCurrent(f.device);
    int number = 0;
    // Draws frame 0 once so the back buffer holds the picture the check compares. `number` stays
    // 0, so the warm-up starts from frame 0 again.
    f.Draw(number);
    if (!SamePictureAsDirect(state, [&](uint32_t x, uint32_t y) {
            direct::MakeCurrent(f.device);
            return ReadBackBufferPixel(f.device, x, y);
        }))
        return;
    // The picture check left the reference context current, so the device's context is restored
    // before timing.
    direct::MakeCurrent(f.device);
    WarmUp([&] { f.Draw(number++); });
    // The stats snapshot is taken after the warm-up, so the counters cover only the timed frames.
    const gfx::DeviceStats start = f.device->GetTotalStats();
    const fendrel::gfx::bench::MainThreadCpu mainThread;
    for (auto _ : state)
        f.Draw(number++);
    mainThread.Report(state);
    const gfx::DeviceStats& end = f.device->GetTotalStats();
    const double frames = double(state.iterations());
    // Calls per frame = the difference divided by the iterations. For example, 25,000 calls over
    // 1000 frames gives 25.
    state.counters["gl_state_calls_per_frame"] = double(end.glStateCalls - start.glStateCalls) / frames;
    state.counters["uniform_uploads_per_frame"] = double(end.uniformUploads - start.uniformUploads) / frames;
}
BENCHMARK(BM_FrameDevice)->Apply(fendrel::gfx::bench::GlTimings);

// -------------------------------------------------------------------- Core
// The mesh lives in the Core's vertex stream pool, as every engine mesh:
// one stream per component, drawn at the base vertex its allocation
// returned. The quad keeps its own buffer.
struct CoreFrame {
    molvar::Core core;
    std::unique_ptr<DeviceObjects> objects;
    gfx::VertexDeclaration* poolDeclaration = nullptr;
    // Stays -1 unless BKAllocStatic returns a base. Complete treats a negative value as not built.
    int meshBase = -1;

    // Any failed step returns early and leaves `objects` null or `meshBase` at -1, so Complete
    // reports false and the benchmark skips.
    CoreFrame()
    {
        // A 1.6 monitor shows a 1.6 picture without bars: the viewport is the
        // whole back buffer, as on the other paths.
        core.SetMonitorAspectRatio(1.6f);
        core.SetClearColor(frame::kClearColor);
        if (gfx::Failed(core.BKPREINIT(true, frame::kWidth, frame::kHeight)))
            return;
        molvar::DisplaySettings settings;
        molvar::ChooseInitialSettingsForSamples(core.GetEnumerator(), 0, frame::kWidth, frame::kHeight, &settings);
        settings.m_bWindowed = true;
        if (gfx::Failed(core.Init(nullptr, settings)))
            return;
        objects = std::make_unique<DeviceObjects>(core.GetDevice());
        const frame::Content& c = frame::GetContent();
        // Splits the interleaved MeshVertex data into one array per component: 3, 3 and 2 floats
        // per vertex, which is 15,453, 15,453 and 10,302 floats.
        std::vector<float> positions, normals, texCoords;
        for (const frame::MeshVertex& v : c.meshVertices) {
            positions.insert(positions.end(), {v.x, v.y, v.z});
            normals.insert(normals.end(), {v.nx, v.ny, v.nz});
            texCoords.insert(texCoords.end(), {v.u, v.v});
        }
        // Entries after the three listed are value-initialised to null.
        const void* streams[molvar::VertexStreamPool::kStreamCount] = {positions.data(), normals.data(),
                                                                       texCoords.data()};
        meshBase = core.BKAllocStatic(uint32_t(c.meshVertices.size()), streams, nullptr);
        namespace DeclType = gfx::DeclType;
        namespace DeclUsage = gfx::DeclUsage;
        // Every element reads offset 0 of its own stream, because each stream holds just one
        // component.
        const gfx::VertexElement pool[] = {{molvar::eStreamPosition, 0, DeclType::Float3, 0, DeclUsage::Position, 0},
                                           {molvar::eStreamNormal, 0, DeclType::Float3, 0, DeclUsage::Normal, 0},
                                           {molvar::eStreamTexCoord, 0, DeclType::Float2, 0, DeclUsage::TexCoord, 0},
                                           gfx::DeclEnd};
        // The result is not checked here; Complete checks that poolDeclaration was set.
        core.GetDevice()->CreateVertexDeclaration(pool, &poolDeclaration);
        // The frame states are set after BKSetDefaultStates, so where both set the same state the
        // frame's value comes last.
        core.BKSetDefaultStates();
        SetFrameStates(core);
        core.BKFlushStates();
    }
    ~CoreFrame()
    {
        // When Init never produced a device there is no context to make current and nothing to
        // tear down.
        if (!core.GetDevice())
            return;
        direct::MakeCurrent(core.GetDevice());
        if (poolDeclaration)
            poolDeclaration->Release();
        // Each owned resource is passed to core.Forget before `objects` releases it. Teardown
        // comes only after every object is gone.
        if (objects)
            for (gfx::Resource* r : objects->All())
                core.Forget(r);
        objects.reset();
        core.Teardown();
    }

    bool Complete() const
    {
        const gfx::Viewport& v = core.GetViewport();
        // Also requires the viewport to cover the whole 1024 x 768 back buffer, so the probes
        // compare the same pixels as the other paths.
        return objects && objects->complete && poolDeclaration && meshBase >= 0 && v.x == 0 && v.y == 0 &&
               v.width == frame::kWidth && v.height == frame::kHeight;
    }

    void Draw(int number)
    {
        const DeviceObjects& o = *objects;
        const frame::Content& c = frame::GetContent();
        core.BKBeginRender(true);
        core.SetRenderState(gfx::RS::ZEnable, gfx::ZBuffer::False);
        core.SetVertexDeclaration(o.quadDeclaration);
        core.SetStreamSource(0, o.quadVertices, sizeof(frame::QuadVertex));
        core.SetIndices(o.quadIndices);
        core.BKSetVertexShader(o.quadVs);
        core.BKSetPixelShader(o.quadPs);
        core.SetTexture(0, o.texture);
        // The first argument is the base vertex: 0 for the quad's own buffer, meshBase for the
        // mesh in the pool.
        core.BKDrawIndexed(0, 4, 0, 2, 0);

        float registers[frame::kMeshVertexRegisters][4];
        frame::MeshVertexRegisters(number, registers);
        core.SetRenderState(gfx::RS::ZEnable, gfx::ZBuffer::True);
        core.SetVertexDeclaration(poolDeclaration);
        // Selects the static stream set, where BKAllocStatic placed the mesh.
        core.BKSelectStreamSet(molvar::EStreamSet::eStatic);
        core.SetIndices(o.meshIndices);
        core.BKSetVertexShader(o.meshVs);
        core.BKSetPixelShader(o.meshPs);
        core.BKSetVSConstantFloat(0, &registers[0][0], frame::kMeshVertexRegisters);
        core.BKSetPSConstantFloat(0, &c.pixelRegisters[0][0], frame::kMeshPixelRegisters);
        // Indices are relative to meshBase, so the mesh's own 0..5150 indices reach its vertices
        // wherever the pool allocated them.
        core.BKDrawIndexed(meshBase, uint32_t(c.meshVertices.size()), 0, frame::kMeshTriangles, 0);
        core.BKEndRender(nullptr, true);
        direct::Finish(core.GetDevice());
    }
};

CoreFrame& GetCoreFrame()
{
    static CoreFrame frame;
    return frame;
}

void BM_FrameCore(benchmark::State& state)
{
    CoreFrame& f = GetCoreFrame();
    if (!f.Complete()) {
        state.SkipWithError("Core frame could not be built");
        return;
    }
    gfx::Device* device = f.core.GetDevice();
    direct::MakeCurrent(device);
    int number = 0;
    f.Draw(number);
    // Reads through the Core's device, with that device's context made current before each read.
    if (!SamePictureAsDirect(state, [&](uint32_t x, uint32_t y) {
            direct::MakeCurrent(device);
            return ReadBackBufferPixel(device, x, y);
        }))
        return;
    direct::MakeCurrent(device);
    WarmUp([&] { f.Draw(number++); });
    // The state cache and device snapshots are both taken after the warm-up, so every counter
    // below is per timed frame.
    const molvar::StateCacheStats start = f.core.GetStateCacheStats();
    const gfx::DeviceStats deviceStart = device->GetTotalStats();
    const fendrel::gfx::bench::MainThreadCpu mainThread;
    for (auto _ : state)
        f.Draw(number++);
    mainThread.Report(state);
    const molvar::StateCacheStats& end = f.core.GetStateCacheStats();
    const gfx::DeviceStats& deviceEnd = device->GetTotalStats();
    const double frames = double(state.iterations());
    state.counters["states_sent_per_frame"] = double(end.m_uStatesSent - start.m_uStatesSent) / frames;
    state.counters["states_skipped_per_frame"] = double(end.m_uStatesSkipped - start.m_uStatesSkipped) / frames;
    state.counters["gl_state_calls_per_frame"] = double(deviceEnd.glStateCalls - deviceStart.glStateCalls) / frames;
    state.counters["streams_sent_per_frame"] = double(end.m_uStreamsSent - start.m_uStreamsSent) / frames;
}
BENCHMARK(BM_FrameCore)->Apply(fendrel::gfx::bench::GlTimings);

}  // namespace
