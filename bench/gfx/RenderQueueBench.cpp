// The render queue on a frame of 10,000 renderables (100 materials, two
// lights): passes 0 and 1 over 9,000 opaque quads of 90 materials, and the
// alpha pass over 1,000 translucent quads of 10 materials, sorted by their
// bounding spheres' centres (strategy 2); against a hand-written loop that
// sends the same states, constants and draws through the Core in the order
// the queue draws them, without the queue's maps, visibility tests and sort.
// Both compute every draw's transform constants as the queue does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/gfx/DirectGl.h"
#include "bench/gfx/GlTimings.h"
#include "engine/core/Core.h"
#include "engine/core/DisplaySettings.h"
#include "engine/core/Material.h"
#include "engine/core/MatrixMath.h"
#include "engine/core/RenderEnvironment.h"
#include "engine/core/RenderOwner.h"
#include "engine/core/RenderQueue.h"
#include "engine/core/Renderable.h"
#include "engine/core/ShaderManager.h"
#include "engine/core/ShaderStage.h"
#include "platform/gfx/Device.h"

namespace {

namespace gfx = fendrel::gfx;
using molvar::Core;
using molvar::Material;

// Each opaque material gets 9000 / 90 = 100 items and each alpha material 1000 / 10 = 100.
// HandLoop's grouping relies on the same modulo split used when the items are made.
constexpr int kOpaqueMaterials = 90, kAlphaMaterials = 10, kOpaqueItems = 9000, kAlphaItems = 1000;

// All four corners lie in the plane at depth z. The bounding sphere sits at (0, 0, z) with radius
// 1.5, which covers every corner, since each is sqrt(2) ≈ 1.41 from the centre. Items pass z = 0,
// so only the world matrix moves them.
class QuadGeometry : public molvar::IAlphaGeometry {
public:
    explicit QuadGeometry(float z) : m_aCorners{{{-1, 1, z}, {1, 1, z}, {-1, -1, z}, {1, -1, z}}} {}
    std::uint32_t GetVertexCount() const override { return 4; }
    std::uint32_t GetTriangleCount() const override { return 2; }
    const std::uint32_t* GetTriangles() const override { return kTriangles; }
    const float* GetUVs() const override { return nullptr; }
    bool IsAnimated() const override { return false; }
    // The quad never animates, so the time argument is ignored and the same corner array comes
    // back each call.
    const gfx::Vector3* GetPositions(float) override { return m_aCorners.data(); }
    const gfx::Vector3* GetNormals(float) override { return nullptr; }
    molvar::SBoundingSphere GetBoundingSphere(float) override { return {{0, 0, m_aCorners[0].z}, 1.5f}; }
    gfx::Vector3 GetClosestVertex(float) override { return m_aCorners[0]; }

private:
    // These are the triangles (0,1,2) and (2,1,3), which share the edge 1–2 and together cover the
    // square. The index buffer built in QueueScene uses the same six indices.
    static constexpr std::uint32_t kTriangles[6] = {0, 1, 2, 2, 1, 3};
    std::array<gfx::Vector3, 4> m_aCorners;
};

// A small quad somewhere on the screen, placed by its owner's world matrix.
class Item : public molvar::Renderable, public molvar::IRenderOwner {
public:
    // The item is its own render owner, so the queue finds m_CWorld as the owner's world matrix.
    // The hierarchy is flat: no parent, no children, and the one item is the object itself.
    Item(Material* material, const gfx::Matrix& world, float z) : m_pMaterial(material), m_CWorld(world), m_CGeometry(z)
    {
        SetOwner(this);
    }
    void Update(float) override {}
    Material* GetMaterial() override { return m_pMaterial; }
    void SetMaterial(Material* material) override { m_pMaterial = material; }
    molvar::IAlphaGeometry* GetAlphaGeometry() override { return &m_CGeometry; }

    const gfx::Matrix& GetWorldMatrix() const override { return m_CWorld; }
    IRenderOwner* GetParent() const override { return nullptr; }
    std::uint32_t GetChildCount() const override { return 0; }
    IRenderOwner* GetChild(std::uint32_t) const override { return nullptr; }
    std::uint32_t GetItemCount() const override { return 1; }
    // GetItem is const but must return a mutable Renderable, hence the const_cast of this object.
    molvar::Renderable* GetItem(std::uint32_t) const override { return const_cast<Item*>(this); }

    // These fields are public because HandLoop reads m_pMaterial directly to apply each alpha
    // item's material in sorted order.
    Material* m_pMaterial;
    gfx::Matrix m_CWorld;
    QuadGeometry m_CGeometry;
};

// There are two point lights, at x = 0 and x = 3, both with y = 1 and z = -2. Both are always
// enabled. The camera sits at the origin, matching the camera constant the hand loop sends for the
// alpha pass.
class TwoLights : public molvar::IRenderEnvironment {
public:
    TwoLights()
    {
        for (int i = 0; i < 2; ++i) {
            gfx::Light light{};
            light.type = gfx::LightType::Point;
            light.position = {float(i) * 3, 1, -2};
            light.diffuse = {0.6f, 0.5f, 0.4f, 1};
            light.ambient = {0.1f, 0.1f, 0.1f, 0};
            m_aLights[std::size_t(i)] = light;
        }
    }
    std::uint32_t GetLightCount() const override { return 2; }
    bool IsLightEnabled(std::uint32_t) const override { return true; }
    // There is no range check, so index must be 0 or 1.
    const gfx::Light& GetLight(std::uint32_t index) const override { return m_aLights[index]; }
    gfx::Vector3 GetCameraPosition() const override { return {0, 0, 0}; }

    // This is public so the hand loop sends exactly the light values the queue receives.
    std::array<gfx::Light, 2> m_aLights{};
};

// The engine's Core on the off-screen system with the shader manager
// started, the materials, the items in the static stream pool and a queue
// holding them.
struct QueueScene {
    // Members are destroyed in reverse order: queue first, then lights, items and materials.
    // Nothing is destroyed while something declared after it still points to it.
    std::vector<std::unique_ptr<Material>> materials;
    std::vector<std::unique_ptr<Item>> items;
    TwoLights lights;
    std::unique_ptr<molvar::RenderQueue> queue;
    // This is set only by the last line of the constructor. Any early return leaves it false, and
    // both benchmarks then skip with an error.
    bool complete = false;

    QueueScene()
    {
        Core& core = Core::Instance();
        core.BKPREINIT(true, 256, 256);
        molvar::DisplaySettings settings;
        molvar::ChooseInitialSettingsForSamples(core.GetEnumerator(), 0, 256, 256, &settings);
        settings.m_bWindowed = true;
        if (gfx::Failed(core.Init(nullptr, settings)))
            return;
        molvar::ShaderManager::Instance().Startup();
        // Only z is scaled. Item depths of 1 to 9 become clip z of 0.1 to 0.9, with w staying 1.
        // For example, an item at depth 5 lands at 0.5.
        gfx::Matrix projection = gfx::Matrix::Identity();
        projection.m[2][2] = 0.1f;
        core.SetView(gfx::Matrix::Identity());
        core.SetProjection(projection);

        // One quad of 4 vertices for all: the items differ by their world matrix.
        const gfx::Vector3 positions[4] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
        const gfx::Vector3 normals[4] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
        const float uvs[8] = {0, 0, 1, 0, 0, 1, 1, 1};
        // Positions, normals and UVs go into streams 0, 1 and 2, matching the stream numbers in
        // the declaration below. Any further entries are null. A negative first vertex means the
        // allocation failed.
        const void* data[molvar::VertexStreamPool::kStreamCount] = {positions, normals, uvs};
        const int first = core.BKAllocStatic(4, data, nullptr);
        gfx::IndexBuffer* indices = nullptr;
        gfx::VertexDeclaration* declaration = nullptr;
        gfx::Device& device = *core.GetDevice();
        // The buffer is 12 bytes, which holds exactly six 16-bit indices.
        if (first < 0 || gfx::Failed(device.CreateIndexBuffer(12, gfx::Usage::WriteOnly, gfx::Fmt::Index16,
                                                              gfx::Pool::Managed, &indices)))
            return;
        void* locked = nullptr;
        indices->Lock(0, 12, &locked, 0);
        const std::uint16_t triangles[6] = {0, 1, 2, 2, 1, 3};
        std::copy(triangles, triangles + 6, static_cast<std::uint16_t*>(locked));
        indices->Unlock();
        // Each element reads its own stream from offset 0, because the three arrays were handed
        // over separately rather than interleaved.
        const gfx::VertexElement elements[] = {
            {0, 0, gfx::DeclType::Float3, gfx::DeclMethod::Default, gfx::DeclUsage::Position, 0},
            {1, 0, gfx::DeclType::Float3, gfx::DeclMethod::Default, gfx::DeclUsage::Normal, 0},
            {2, 0, gfx::DeclType::Float2, gfx::DeclMethod::Default, gfx::DeclUsage::TexCoord, 0},
            gfx::DeclEnd,
        };
        if (gfx::Failed(device.CreateVertexDeclaration(elements, &declaration)))
            return;

        // Each of the 100 materials differs only in diffuse blue, which is m / 100. For example,
        // material 42 gets 0.42.
        for (int m = 0; m < kOpaqueMaterials + kAlphaMaterials; ++m) {
            auto material = std::make_unique<Material>(("material " + std::to_string(m)).c_str());
            material->SetDiffuse(molvar::Color(0.5f, 0.4f, float(m) / 100, 1));
            material->SetAmbient(molvar::Color(0.2f, 0.2f, 0.2f, 0.5f));
            material->SetVertexDeclaration(declaration);
            // The lambda captures material by reference, so each call adds a stage to the material
            // of the current iteration.
            const auto addStage = [&](int slot, const char* shader) {
                auto stage = std::make_unique<molvar::ShaderStage>();
                stage->SetShader(shader);
                material->SetStage(slot, std::move(stage));
            };
            // Opaque materials fill slots 0 and 1, and alpha materials fill slot 6. HandLoop reads
            // exactly these slots (0 in the ambient block, 1 per light, 6 for alpha items), so
            // renumbering them breaks it.
            if (m < kOpaqueMaterials) {
                addStage(0, "ambient.vsh");
                addStage(1, "amb_diffuse_perpixel.vsh");
            } else {
                material->SetAlphaBlending(true);
                addStage(6, "ambient.vsh");
            }
            materials.push_back(std::move(material));
        }
        // The fixed seed makes the layout the same on every run. Both benchmarks share this one
        // scene.
        std::mt19937 random(7);
        // With the quad scaled to 0.02, a centre at ±0.95 puts its outer edge at ±0.97, so every
        // quad stays inside the unit square.
        std::uniform_real_distribution<float> place(-0.95f, 0.95f), depth(1, 9);
        queue = std::make_unique<molvar::RenderQueue>();
        queue->SetEnvironment(&lights);
        for (int i = 0; i < kOpaqueItems + kAlphaItems; ++i) {
            const bool alpha = i >= kOpaqueItems;
            // Opaque item i uses material i % 90. Alpha item i uses material 90 + i % 10. For
            // example, item 9005 gets material 95.
            Material* material = alpha ? materials[std::size_t(kOpaqueMaterials + i % kAlphaMaterials)].get()
                                       : materials[std::size_t(i % kOpaqueMaterials)].get();
            gfx::Matrix world = gfx::Matrix::Identity();
            // The matrices are row-vector: scale is on the diagonal and the translation sits in
            // row 3. DrawItem multiplies world * viewProjection to match this.
            world.m[0][0] = world.m[1][1] = 0.02f;
            world.m[3][0] = place(random);
            world.m[3][1] = place(random);
            world.m[3][2] = depth(random);
            items.push_back(std::make_unique<Item>(material, world, 0.0f));
            Item& item = *items.back();
            item.SetIndexBuffer(indices);
            item.SetVertexDeclaration(declaration);
            // Every item draws the same four static vertices, starting at first, as two triangles.
            item.SetGeometry(molvar::EStreamSet::eStatic, first, 4, 2);
            queue->Add(alpha ? molvar::ALPHA : molvar::SOLID, &item);
        }
        indices->Release();
        declaration->Release();
        complete = true;
    }
};

// The static scene is built once, on the first call, and both benchmarks share it. The device's GL
// context is made current on the calling thread each time, and only when Init produced a device.
QueueScene& GetScene()
{
    static QueueScene scene;
    if (Core::Instance().GetDevice())
        gfx::direct::MakeCurrent(Core::Instance().GetDevice());
    return scene;
}

// This is a component-wise product. For example, the materials' ambient (0.2, 0.2, 0.2, 0.5) times
// ambientSum gives (0.04, 0.04, 0.04, 0).
gfx::ColorValue Times(const molvar::Color& c, const gfx::ColorValue& by)
{
    return {c.GetR() * by.r, c.GetG() * by.g, c.GetB() * by.b, c.GetA() * by.a};
}

// What the hand-written loop sends for one item: the transform constants,
// the world transform and the default draw.
void DrawItem(Core& core, molvar::Renderable& item, const gfx::Matrix& viewProjection,
              const gfx::Matrix& viewProjectionT)
{
    const gfx::Matrix& world = item.GetWorldMatrix();
    // The three 4 x 4 matrices lie back to back, so one call of 12 four-float registers starting
    // at register 0 sends all of them.
    const gfx::Matrix transforms[3] = {molvar::Transposed(world * viewProjection), molvar::Transposed(world),
                                       molvar::Inverse(world)};
    core.SetWorld(world);
    core.BKSetVSConstantFloat(0, &transforms[0].m[0][0], 12);
    core.BKSetVSConstantFloat(56, &viewProjectionT.m[0][0], 4);
    core.SetVertexDeclaration(item.GetVertexDeclaration());
    core.SetRenderState(gfx::RS::FillMode, gfx::Fill::Solid);
    core.BKSelectStreamSet(molvar::EStreamSet::eStatic);
    core.SetIndices(item.GetIndexBuffer());
    // Each draw covers the item's 4 vertices from its first vertex, as 2 triangles.
    core.BKDrawIndexed(item.GetFirstVertex(), 4, 0, 2, 0);
}

// This sends one four-float register starting at r, relying on r, g, b and a being stored next to
// each other.
void SetConstant(Core& core, std::uint32_t reg, const gfx::ColorValue& c) { core.BKSetVSConstantFloat(reg, &c.r, 1); }

// The same frame without the queue: items grouped by material beforehand,
// the alpha items in the order the queue's sort gives.
struct HandLoop {
    // This holds 90 groups of 100 items each, in scene.items order, so the materials are switched
    // once per group.
    std::vector<std::pair<Material*, std::vector<Item*>>> opaque;
    std::vector<Item*> alpha;

    explicit HandLoop(QueueScene& scene)
    {
        for (int m = 0; m < kOpaqueMaterials; ++m)
            opaque.push_back({scene.materials[std::size_t(m)].get(), {}});
        for (int i = 0; i < kOpaqueItems; ++i)
            opaque[std::size_t(i % kOpaqueMaterials)].second.push_back(scene.items[std::size_t(i)].get());
        // One alpha-pass render, outside any timing, fills the queue's alpha order. The camera and
        // items never move, so that order stays valid for every frame. Each renderable in the
        // queue is an Item, which makes the cast valid.
        scene.queue->Render(molvar::RenderQueue::eAlphaPass, 0);
        for (molvar::Renderable* item : scene.queue->GetAlphaOrder())
            alpha.push_back(static_cast<Item*>(item));
    }

    void Frame(QueueScene& scene)
    {
        Core& core = Core::Instance();
        const gfx::Matrix viewProjection = core.GetView() * core.GetProjection();
        const gfx::Matrix viewProjectionT = molvar::Transposed(viewProjection);
        const std::array<gfx::Light, 2>& lights = scene.lights.m_aLights;
        // This is the sum of both lights' ambient: 0.1 + 0.1 = 0.2 per colour channel, and 0 + 0 =
        // 0 for alpha.
        const gfx::ColorValue ambientSum{0.2f, 0.2f, 0.2f, 0};
        molvar::Shader* ambient = molvar::ShaderManager::Instance().GetShader("ambient.vsh");

        core.BKSetDefaultStates();
        core.BKSetShaderConstantDefaults();
        // The ambient block tests with Less. The light block below switches to LessEqual, so
        // fragments at the depth already stored pass again.
        core.SetRenderState(gfx::RS::ZFunc, gfx::Cmp::Less);
        core.SetRenderState(gfx::RS::ColorWriteEnable, gfx::ColorWrite::All);
        core.SetRenderState(gfx::RS::AlphaTestEnable, 0);
        for (auto& [material, items] : opaque) {
            core.SetVertexDeclaration(material->GetVertexDeclaration());
            material->GetStage(0)->ApplyTextures();
            core.BKSetVertexShader(ambient->GetVertexShader());
            core.BKSetPixelShader(ambient->GetPixelShader());
            SetConstant(core, 17, Times(material->GetAmbient(), ambientSum));
            for (Item* item : items)
                DrawItem(core, *item, viewProjection, viewProjectionT);
        }

        core.BKSetDefaultStates();
        core.BKSetShaderConstantDefaults();
        core.SetRenderState(gfx::RS::ZFunc, gfx::Cmp::LessEqual);
        core.SetRenderState(gfx::RS::ColorWriteEnable, gfx::ColorWrite::All);
        core.BKSetPixelShader(nullptr);
        for (std::size_t l = 0; l < lights.size(); ++l) {
            // Light 0 draws without blending. From light 1 on, depth writes stop and One/One
            // blending adds each light onto the last. These states then persist, since the loop
            // never resets them.
            if (l == 1) {
                core.SetRenderState(gfx::RS::ZWriteEnable, 0);
                core.SetRenderState(gfx::RS::AlphaBlendEnable, 1);
                core.SetRenderState(gfx::RS::SrcBlend, gfx::Blend::One);
                core.SetRenderState(gfx::RS::DestBlend, gfx::Blend::One);
            }
            const float position[4] = {lights[l].position.x, lights[l].position.y, lights[l].position.z, 0};
            core.BKSetVSConstantFloat(21, position, 1);
            for (auto& [material, items] : opaque) {
                // Materials are re-applied for each light, so this block switches material 90 × 2
                // = 180 times per frame.
                material->Apply();
                core.SetVertexDeclaration(material->GetVertexDeclaration());
                const molvar::ShaderStage& stage = *material->GetStage(1);
                stage.ApplyShader();
                stage.ApplyTextures();
                stage.ApplyStageOperations();
                const gfx::ColorValue c4 = Times(material->GetAmbient(), ambientSum);
                core.BKSetPSConstantFloat(4, &c4.r, 1);
                SetConstant(core, 19, Times(material->GetDiffuse(), lights[l].diffuse));
                for (Item* item : items)
                    DrawItem(core, *item, viewProjection, viewProjectionT);
            }
        }

        core.BKSetDefaultStates();
        core.BKSetShaderConstantDefaults();
        core.SetRenderState(gfx::RS::ZFunc, gfx::Cmp::LessEqual);
        core.SetRenderState(gfx::RS::ZWriteEnable, 0);
        core.SetRenderState(gfx::RS::AlphaBlendEnable, 1);
        // With alpha test on, reference 1 and GreaterEqual, only fragments whose alpha is at least
        // the reference are drawn.
        core.SetRenderState(gfx::RS::AlphaTestEnable, 1);
        core.SetRenderState(gfx::RS::AlphaRef, 1);
        core.SetRenderState(gfx::RS::AlphaFunc, gfx::Cmp::GreaterEqual);
        core.SetRenderState(gfx::RS::ColorWriteEnable, gfx::ColorWrite::All);
        const float camera[4] = {0, 0, 0, 1};
        core.BKSetVSConstantFloat(16, camera, 1);
        // Unlike the light block, the alpha block sends both lights at once, in consecutive
        // registers indexed by l.
        for (std::size_t l = 0; l < lights.size(); ++l) {
            const float position[4] = {lights[l].position.x, lights[l].position.y, lights[l].position.z, 0};
            core.BKSetVSConstantFloat(21 + std::uint32_t(l), position, 1);
            SetConstant(core, 36 + std::uint32_t(l), lights[l].diffuse);
            SetConstant(core, 26 + std::uint32_t(l), lights[l].ambient);
        }
        const std::int32_t loop[4] = {2, 0, 1, 0};
        core.BKSetVSConstantInt(0, loop, 1);
        // Alpha items follow the sorted order rather than material groups, so each of the 1000
        // items applies its own material.
        for (Item* item : alpha) {
            Material& material = *item->m_pMaterial;
            material.Apply();
            core.SetVertexDeclaration(material.GetVertexDeclaration());
            const molvar::ShaderStage& stage = *material.GetStage(6);
            stage.ApplyShader();
            stage.ApplyTextures();
            stage.ApplyStageOperations();
            SetConstant(core, 41, Times(material.GetAmbient(), ambientSum));
            // Multiplying by white leaves the material colour unchanged.
            SetConstant(core, 19, Times(material.GetDiffuse(), {1, 1, 1, 1}));
            SetConstant(core, 17, Times(material.GetAmbient(), {1, 1, 1, 1}));
            const gfx::ColorValue ambientColour = Times(material.GetAmbient(), {1, 1, 1, 1});
            core.BKSetPSConstantFloat(4, &ambientColour.r, 1);
            DrawItem(core, *item, viewProjection, viewProjectionT);
        }
    }
};

// Each frame begins the render, draws, ends it and finishes the device, so the timed loop waits
// for rasterisation to complete. Draw statistics and main-thread CPU time start after the warm-up,
// so warm-up frames are left out of draws_per_frame. Each frame counts 10,000 items processed.
template <class Draw>
void RunFrames(benchmark::State& state, Draw draw)
{
    QueueScene& s = GetScene();
    if (!s.complete) {
        state.SkipWithError("queue scene could not be built");
        return;
    }
    Core& core = Core::Instance();
    auto frame = [&] {
        core.BKBeginRender(true);
        draw(s);
        core.BKEndRender(nullptr, false);
        gfx::direct::Finish(core.GetDevice());
    };
    fendrel::gfx::bench::WarmUp(frame);
    const gfx::DeviceStats start = core.GetDevice()->GetTotalStats();
    const fendrel::gfx::bench::MainThreadCpu mainThread;
    for (auto _ : state)
        frame();
    mainThread.Report(state);
    state.counters["draws_per_frame"] =
        double(core.GetDevice()->GetTotalStats().draws - start.draws) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * (kOpaqueItems + kAlphaItems));
}

// These are the queue's three passes, in the order the hand loop mirrors.
void BM_RenderQueueFrame(benchmark::State& state)
{
    RunFrames(state, [](QueueScene& s) {
        s.queue->Render(molvar::RenderQueue::eAmbientPass, 0);
        s.queue->Render(molvar::RenderQueue::eLightPass, 0);
        s.queue->Render(molvar::RenderQueue::eAlphaPass, 0);
    });
}
BENCHMARK(BM_RenderQueueFrame)->Apply(fendrel::gfx::bench::GlTimings);

void BM_RenderQueueHandWrittenLoop(benchmark::State& state)
{
    // This check comes before HandLoop is built, because HandLoop dereferences the queue and
    // indexes the materials and items, which may be missing when the scene failed.
    QueueScene& scene = GetScene();
    if (!scene.complete) {
        state.SkipWithError("queue scene could not be built");
        return;
    }
    // The loop is built once, on the first run, including its alpha-pass render, and is reused by
    // later repetitions. Being static, it can be used by the capture-less lambda.
    static HandLoop loop(scene);
    RunFrames(state, [](QueueScene& s) { loop.Frame(s); });
}
BENCHMARK(BM_RenderQueueHandWrittenLoop)->Apply(fendrel::gfx::bench::GlTimings);

}  // namespace
