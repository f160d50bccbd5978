// What the render queue tests build their scenes from: quads in the Core's
// vertex stream pool drawn by the default Renderable::Render, their
// translucent geometry, scene objects and a scene's lights; and the engine's
// Core with the shader manager started, a 64 x 40 back buffer, identity
// view and a projection that takes z 0..10 to depth 0..1.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Core.h"
#include "engine/core/Material.h"
#include "engine/core/RenderEnvironment.h"
#include "engine/core/RenderOwner.h"
#include "engine/core/RenderQueue.h"
#include "engine/core/Renderable.h"
#include "engine/core/ShaderStage.h"
#include "platform/gfx/Device.h"
#include "tests/engine/core/CoreOnDevice.h"
#include "tests/engine/core/ShaderTestSupport.h"

namespace molvar::test {

// Four corners and two clockwise triangles, as a translucent sub-mesh.
class QuadGeometry : public IAlphaGeometry {
public:
    explicit QuadGeometry(const std::array<gfx::Vector3, 4>& corners) : m_aCorners(corners) {}

    std::uint32_t GetVertexCount() const override { return 4; }
    std::uint32_t GetTriangleCount() const override { return 2; }
    const std::uint32_t* GetTriangles() const override { return kTriangles; }
    const float* GetUVs() const override { return kUVs; }
    bool IsAnimated() const override { return false; }
    const gfx::Vector3* GetPositions(float) override { return m_aCorners.data(); }
    const gfx::Vector3* GetNormals(float) override { return nullptr; }
    SBoundingSphere GetBoundingSphere(float) override
    {
        SBoundingSphere sphere;
        for (const gfx::Vector3& p : m_aCorners)
            sphere.m_CCenter = {sphere.m_CCenter.x + p.x / 4, sphere.m_CCenter.y + p.y / 4,
                                sphere.m_CCenter.z + p.z / 4};
        for (const gfx::Vector3& p : m_aCorners)
            sphere.m_fRadius = std::max(sphere.m_fRadius, Distance(p, sphere.m_CCenter));
        return sphere;
    }
    gfx::Vector3 GetClosestVertex(float time) override
    {
        const gfx::Vector3 centre = GetBoundingSphere(time).m_CCenter;
        gfx::Vector3 best = m_aCorners[0];
        for (const gfx::Vector3& p : m_aCorners)
            if (Distance(p, centre) < Distance(best, centre))
                best = p;
        return best;
    }

    // Top left, top right, bottom left, bottom right.
    std::array<gfx::Vector3, 4> m_aCorners;
    static constexpr std::uint32_t kTriangles[6] = {0, 1, 2, 2, 1, 3};
    static constexpr float kUVs[8] = {0, 0, 1, 0, 0, 1, 1, 1};

private:
    static float Distance(const gfx::Vector3& a, const gfx::Vector3& b)
    {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    }
};

// The corners of an upright quad from (x0, y0) to (x1, y1), its depth going
// from zLeft at x0 to zRight at x1.
inline std::array<gfx::Vector3, 4> Quad(float x0, float y0, float x1, float y1, float zLeft, float zRight)
{
    return {{{x0, y1, zLeft}, {x1, y1, zRight}, {x0, y0, zLeft}, {x1, y0, zRight}}};
}

// A renderable that notes each draw (its name in a shared log, and what
// m_fnOnDraw looks at) and, once given a quad, draws it through the default
// Render.
class TestItem : public Renderable {
public:
    TestItem(std::string name, Material* material, std::vector<std::string>* log = nullptr)
        : m_CName(std::move(name)), m_pMaterial(material), m_pLog(log)
    {}

    void Update(float) override {}
    Material* GetMaterial() override { return m_pMaterial; }
    void SetMaterial(Material* material) override { m_pMaterial = material; }
    IAlphaGeometry* GetAlphaGeometry() override { return m_pGeometry.get(); }
    void Render(float time) override
    {
        ++m_iDraws;
        m_fLastTime = time;
        if (m_pLog)
            m_pLog->push_back(m_CName);
        if (m_fnOnDraw)
            m_fnOnDraw();
        if (GetIndexBuffer())
            Renderable::Render(time);
    }

    // Stores the corners (normal towards the camera, -z) in the Core's
    // static streams, with an index buffer and a declaration of position,
    // normal and texture coordinate; the geometry also serves the alpha sort.
    void MakeQuad(const std::array<gfx::Vector3, 4>& corners)
    {
        m_pGeometry = std::make_unique<QuadGeometry>(corners);
        Core& core = Core::Instance();
        const gfx::Vector3 normals[4] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
        const void* data[VertexStreamPool::kStreamCount] = {corners.data(), normals, QuadGeometry::kUVs};
        const int first = core.BKAllocStatic(4, data, nullptr);
        ASSERT_GE(first, 0);
        gfx::IndexBuffer* indices = nullptr;
        ASSERT_EQ(core.GetDevice()->CreateIndexBuffer(12, gfx::Usage::WriteOnly, gfx::Fmt::Index16, gfx::Pool::Managed,
                                                      &indices),
                  gfx::Res::Ok);
        void* locked = nullptr;
        ASSERT_EQ(indices->Lock(0, 12, &locked, 0), gfx::Res::Ok);
        const std::uint16_t triangles[6] = {0, 1, 2, 2, 1, 3};
        std::memcpy(locked, triangles, sizeof triangles);
        indices->Unlock();
        SetIndexBuffer(indices);
        indices->Release();
        static const gfx::VertexElement elements[] = {
            {0, 0, gfx::DeclType::Float3, gfx::DeclMethod::Default, gfx::DeclUsage::Position, 0},
            {1, 0, gfx::DeclType::Float3, gfx::DeclMethod::Default, gfx::DeclUsage::Normal, 0},
            {2, 0, gfx::DeclType::Float2, gfx::DeclMethod::Default, gfx::DeclUsage::TexCoord, 0},
            gfx::DeclEnd,
        };
        gfx::VertexDeclaration* declaration = nullptr;
        ASSERT_EQ(core.GetDevice()->CreateVertexDeclaration(elements, &declaration), gfx::Res::Ok);
        SetVertexDeclaration(declaration);
        declaration->Release();
        SetGeometry(EStreamSet::eStatic, first, 4, 2);
    }

    std::string m_CName;
    Material* m_pMaterial;
    std::vector<std::string>* m_pLog;
    std::unique_ptr<QuadGeometry> m_pGeometry;
    std::function<void()> m_fnOnDraw;
    int m_iDraws = 0;
    float m_fLastTime = -1.0f;
};

class TestOwner : public IRenderOwner {
public:
    const gfx::Matrix& GetWorldMatrix() const override { return m_CWorld; }
    IRenderOwner* GetParent() const override { return m_pParent; }
    std::uint32_t GetChildCount() const override { return std::uint32_t(m_aChildren.size()); }
    IRenderOwner* GetChild(std::uint32_t index) const override { return m_aChildren.at(index); }
    std::uint32_t GetItemCount() const override { return std::uint32_t(m_aItems.size()); }
    Renderable* GetItem(std::uint32_t index) const override { return m_aItems.at(index); }

    void Own(Renderable& item)
    {
        m_aItems.push_back(&item);
        item.SetOwner(this);
    }
    void Adopt(TestOwner& child)
    {
        m_aChildren.push_back(&child);
        child.m_pParent = this;
    }

    gfx::Matrix m_CWorld = gfx::Matrix::Identity();
    IRenderOwner* m_pParent = nullptr;
    std::vector<IRenderOwner*> m_aChildren;
    std::vector<Renderable*> m_aItems;
};

class TestEnvironment : public IRenderEnvironment {
public:
    std::uint32_t GetLightCount() const override { return std::uint32_t(m_aLights.size()); }
    bool IsLightEnabled(std::uint32_t index) const override { return m_abEnabled.at(index); }
    const gfx::Light& GetLight(std::uint32_t index) const override { return m_aLights.at(index); }
    gfx::Vector3 GetCameraPosition() const override { return m_CCamera; }

    void AddLight(gfx::Vector3 position, gfx::ColorValue diffuse, gfx::ColorValue ambient = {0, 0, 0, 0},
                  gfx::ColorValue specular = {0, 0, 0, 0}, bool enabled = true)
    {
        gfx::Light light{};
        light.type = gfx::LightType::Point;
        light.position = position;
        light.diffuse = diffuse;
        light.ambient = ambient;
        light.specular = specular;
        m_aLights.push_back(light);
        m_abEnabled.push_back(enabled);
    }

    std::vector<gfx::Light> m_aLights;
    std::vector<bool> m_abEnabled;
    gfx::Vector3 m_CCamera{0, 0, 0};
};

// A stage in a slot of the material, with the named shader (none: "").
inline ShaderStage& AddStage(Material& material, int slot, const char* shader = "")
{
    auto stage = std::make_unique<ShaderStage>();
    if (*shader)
        stage->SetShader(shader);
    ShaderStage& result = *stage;
    material.SetStage(slot, std::move(stage));
    return result;
}

// 0xRRGGBB of a colour as the device writes it.
inline std::uint32_t Rgb(float r, float g, float b)
{
    const auto channel = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

inline bool NearRgb(std::uint32_t a, std::uint32_t b)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3)
            return false;
    return true;
}

class QueueOnDevice : public ::testing::Test {
protected:
    static constexpr std::uint32_t kWidth = 64, kHeight = 40;

    void SetUp() override { ASSERT_TRUE(shaders.Started()) << shaders.errors; }

    // One frame cleared to black: the view and projection set, then draw,
    // then the back buffer read back.
    std::vector<std::uint32_t> Frame(const std::function<void()>& draw)
    {
        gfx::Matrix projection = gfx::Matrix::Identity();
        projection.m[2][2] = 0.1f;
        core.SetView(gfx::Matrix::Identity());
        core.SetProjection(projection);
        core.SetClearColor(0xFF000000u);
        EXPECT_EQ(core.BKBeginRender(true), gfx::Res::Ok);
        draw();
        core.BKEndRender(nullptr, false);
        return ReadBackBuffer(core);
    }
    static std::uint32_t At(const std::vector<std::uint32_t>& pixels, std::uint32_t x, std::uint32_t y)
    {
        return pixels.at(std::size_t(y) * kWidth + x);
    }

    StartedShaderManager shaders{kWidth, kHeight};
    Core& core = Core::Instance();
};

}  // namespace molvar::test
