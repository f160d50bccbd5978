// Vertex input, lighting, shaders and the state cache.
#include <algorithm>

#include "tests/platform/gfx/GfxTestUtil.h"

namespace fendrel::gfx::test {
namespace {

// Three tightly packed floats. This matches DeclType::Float3 and FVF::XYZ, so arrays of it copy
// straight into vertex buffers with a 12-byte stride.
struct Float3 {
    float x, y, z;
};

TEST_F(DeviceTest, MultiStreamDeclarationDrawsWithBaseVertexAndPartialLocks)
{
    // Each element sits at offset 0 of its own stream. Position comes from stream 0 and the colour
    // from stream 3, so the two buffers are bound independently.
    const VertexElement elements[] = {
        {0, 0, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0},
        {3, 0, DeclType::Color, DeclMethod::Default, DeclUsage::Color, 0},
        DeclEnd,
    };
    VertexDeclaration* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), Res::Ok);
    // Two quads in clip space: left half (vertices 0-3), right half (4-7).
    const Float3 positions[8] = {{-1, 1, 0.5f}, {0, 1, 0.5f}, {-1, -1, 0.5f}, {0, -1, 0.5f},
                                 {0, 1, 0.5f},  {1, 1, 0.5f}, {0, -1, 0.5f},  {1, -1, 0.5f}};
    const uint32_t colors[8] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u,
                                0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
    // The six indices form one quad from vertices 0–3. A base vertex of 4 makes the same indices
    // reach vertices 4–7, the right quad.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    VertexBuffer *posBuffer = nullptr, *colorBuffer = nullptr;
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(positions), Usage::WriteOnly, 0, Pool::Default, &posBuffer), Res::Ok);
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(colors), Usage::WriteOnly | Usage::Dynamic, 0, Pool::Default, &colorBuffer),
              Res::Ok);
    ASSERT_EQ(device->CreateIndexBuffer(sizeof(indices), Usage::WriteOnly, Fmt::Index16, Pool::Default, &ib), Res::Ok);
    void* p = nullptr;
    // A size of 0 locks the whole buffer. The colour buffer is locked with an explicit size
    // instead, so both forms are exercised.
    ASSERT_EQ(posBuffer->Lock(0, 0, &p, 0), Res::Ok);
    std::memcpy(p, positions, sizeof(positions));
    posBuffer->Unlock();
    ASSERT_EQ(colorBuffer->Lock(0, sizeof(colors), &p, 0), Res::Ok);
    std::memcpy(p, colors, sizeof(colors));
    colorBuffer->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), Res::Ok);
    std::memcpy(p, indices, sizeof(indices));
    ib->Unlock();

    device->SetVertexDeclaration(decl);
    // The strides are 12 bytes for positions and 4 for the packed colours, matching the
    // declaration's types.
    device->SetStreamSource(0, posBuffer, 0, sizeof(Float3));
    device->SetStreamSource(3, colorBuffer, 0, 4);
    device->SetIndices(ib);
    // Stage 0 passes the diffuse vertex colour straight through, so pixels show the colour stream.
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Diffuse);
    auto drawAt = [&](int32_t baseVertex) {
        device->Clear(0, nullptr, ClearFlags::Target, 0xFF000000u, 1.0f, 0);
        // The arguments are base vertex, minimum index 0, 4 vertices used, start index 0 and 2
        // triangles.
        EXPECT_EQ(device->DrawIndexedPrimitive(Prim::TriangleList, baseVertex, 0, 4, 0, 2), Res::Ok);
        return Read();
    };
    // The probes at x 10 and x 50 land in the left and right quads. With base vertex 4, only the
    // right quad is drawn, in green.
    Frame f = drawAt(4);
    EXPECT_TRUE(PixelNear(f, 10, 30, 0xFF000000u, 0));
    EXPECT_TRUE(PixelNear(f, 50, 30, 0xFF00FF00u, 0));
    f = drawAt(0);
    EXPECT_TRUE(PixelNear(f, 10, 30, 0xFFFF0000u, 0));
    EXPECT_TRUE(PixelNear(f, 50, 30, 0xFF000000u, 0));

    // A partial lock changes only its range; the rest keeps its contents.
    ASSERT_EQ(colorBuffer->Lock(16, 16, &p, 0), Res::Ok);
    std::fill_n(static_cast<uint32_t*>(p), 4, 0xFF0000FFu);
    colorBuffer->Unlock();
    EXPECT_TRUE(PixelNear(drawAt(4), 50, 30, 0xFF0000FFu, 0));
    EXPECT_TRUE(PixelNear(drawAt(0), 10, 30, 0xFFFF0000u, 0));
    // A discard lock of the whole buffer, then a draw.
    ASSERT_EQ(colorBuffer->Lock(0, 0, &p, Lock::Discard), Res::Ok);
    std::fill_n(static_cast<uint32_t*>(p), 8, 0xFFFFFFFFu);
    colorBuffer->Unlock();
    EXPECT_TRUE(PixelNear(drawAt(4), 50, 30, 0xFFFFFFFFu, 0));

    // Non-indexed draw of the second quad as a strip.
    device->Clear(0, nullptr, ClearFlags::Target, 0xFF000000u, 1.0f, 0);
    // Starting at vertex 4, two strip triangles over the top-left, top-right, bottom-left,
    // bottom-right order cover the right quad. They use the white colours written above.
    ASSERT_EQ(device->DrawPrimitive(Prim::TriangleStrip, 4, 2), Res::Ok);
    Frame strip = Read();
    EXPECT_TRUE(PixelNear(strip, 50, 30, 0xFFFFFFFFu, 0));
    EXPECT_TRUE(PixelNear(strip, 10, 30, 0xFF000000u, 0));

    // Bad locks and draws past the index buffer are refused.
    EXPECT_EQ(colorBuffer->Lock(16, 17, &p, 0), Res::InvalidCall);
    EXPECT_EQ(colorBuffer->Lock(40, 0, &p, 0), Res::InvalidCall);
    ASSERT_EQ(colorBuffer->Lock(0, 4, &p, 0), Res::Ok);
    EXPECT_EQ(colorBuffer->Lock(0, 4, &p, 0), Res::InvalidCall);
    colorBuffer->Unlock();
    EXPECT_EQ(colorBuffer->Unlock(), Res::InvalidCall);
    // Start index 3 plus 2 triangles × 3 needs 9 indices, but the buffer holds 6.
    EXPECT_EQ(device->DrawIndexedPrimitive(Prim::TriangleList, 0, 0, 4, 3, 2), Res::InvalidCall);

    // Unbinds everything before release, leaving no stale stream or index bindings for later
    // tests.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetStreamSource(3, nullptr, 0, 0);
    device->SetIndices(nullptr);
    device->SetVertexDeclaration(nullptr);
    decl->Release();
    posBuffer->Release();
    colorBuffer->Release();
    ib->Release();
}

TEST_F(DeviceTest, FailedObjectsAreRefusedAndTheirDrawsSkipped)
{
    Texture* t = nullptr;
    // This device refuses G16R16 textures and leaves the out pointer null.
    EXPECT_NE(device->CreateTexture(4, 4, 1, 0, Fmt::G16R16, Pool::Managed, &t), Res::Ok);
    EXPECT_EQ(t, nullptr);
    // Type 99 is not a valid DeclType. Creation reports InvalidArg but still returns an object,
    // marked failed, which must be released.
    const VertexElement bad[] = {{0, 0, 99, 0, DeclUsage::Position, 0}, DeclEnd};
    VertexDeclaration* decl = nullptr;
    EXPECT_EQ(device->CreateVertexDeclaration(bad, &decl), Res::InvalidArg);
    ASSERT_NE(decl, nullptr);
    EXPECT_TRUE(decl->IsFailed());
    device->SetVertexDeclaration(decl);
    const Float3 tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // A draw that uses a failed object returns InvalidCall and adds exactly one to skippedDraws.
    const uint64_t skippedBefore = device->GetTotalStats().skippedDraws;
    EXPECT_EQ(device->DrawPrimitiveUP(Prim::TriangleList, 1, tri, sizeof(Float3)), Res::InvalidCall);
    EXPECT_EQ(device->GetTotalStats().skippedDraws, skippedBefore + 1);
    device->SetVertexDeclaration(nullptr);
    decl->Release();

    VertexShader* vs = nullptr;
    // A shader that does not compile comes back as a failed object with a non-empty log, not as
    // null.
    EXPECT_EQ(device->CreateVertexShader("void main() { this is not glsl }", &vs), Res::Fail);
    ASSERT_NE(vs, nullptr);
    EXPECT_TRUE(vs->IsFailed());
    EXPECT_FALSE(vs->GetLog().empty());
    device->SetVertexShader(vs);
    EXPECT_EQ(device->DrawPrimitiveUP(Prim::TriangleList, 1, tri, sizeof(Float3)), Res::InvalidCall);
    device->SetVertexShader(nullptr);
    vs->Release();
    // RS::Count and MaxTextureStages are one past the last valid state and stage.
    EXPECT_EQ(device->SetRenderState(RS::Count, 0), Res::InvalidCall);
    EXPECT_EQ(device->SetTextureStageState(MaxTextureStages, TSS::ColorOp, 0), Res::InvalidCall);
}

TEST_F(DeviceTest, ShadersSeeTheirConstantRegisters)
{
    // The c, i and b arrays are used without being declared here, so the device must supply them.
    // The output is c[4] × i[0].x × (b[1] ? 1 : 0) = (0.25, 0.5, 0, 0.5) × 2 × 1 = (0.5, 1, 0, 1).
    const char* vsSource = R"(#version 450 core
layout(location = 0) in vec3 inPosition;
layout(location = 0) out vec4 outColor;
void main() {
    vec4 p = vec4(inPosition, 1.0);
    gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
    outColor = c[4] * float(i[0].x) * (b[1] ? 1.0 : 0.0);
}
)";
    // This adds c[2] + c[223] = (0, 0, 0.5, 0), giving (0.5, 1, 0.5, 1), which is 0xFF80FF80.
    const char* psSource = R"(#version 450 core
layout(location = 0) in vec4 inColor;
layout(location = 0) out vec4 outColor;
void main() { outColor = inColor + c[2] + c[223]; }
)";
    VertexShader* vs = nullptr;
    PixelShader* ps = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vsSource, &vs), Res::Ok) << (vs ? vs->GetLog() : "");
    ASSERT_EQ(device->CreatePixelShader(psSource, &ps), Res::Ok) << (ps ? ps->GetLog() : "");
    // With the identity in c0–c3, each row's dot product passes the position through unchanged.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float color[4] = {0.25f, 0.5f, 0.0f, 0.5f};
    // i[0].x = 2 is the multiplier in the vertex output.
    const int32_t loop[4] = {2, 0, 1, 0};
    // b[1] is nonzero, so the colour term is kept.
    const int32_t flags[2] = {0, 1};
    const float add[4] = {0, 0, 0.25f, 0}; // twice: at c2 and at the last register (shader model 3)
    ASSERT_EQ(device->SetVertexShaderConstantF(0, identity, 4), Res::Ok);
    ASSERT_EQ(device->SetVertexShaderConstantF(4, color, 1), Res::Ok);
    ASSERT_EQ(device->SetVertexShaderConstantI(0, loop, 1), Res::Ok);
    ASSERT_EQ(device->SetVertexShaderConstantB(0, flags, 2), Res::Ok);
    ASSERT_EQ(device->SetPixelShaderConstantF(2, add, 1), Res::Ok);
    // The expected blue 0x80 needs c[223] to be this last register. Without it, blue would be only
    // 0x40.
    ASSERT_EQ(device->SetPixelShaderConstantF(PixelFloatRegisters - 1, add, 1), Res::Ok);
    // Two registers starting at the last one would run one past the end.
    EXPECT_EQ(device->SetPixelShaderConstantF(PixelFloatRegisters - 1, add, 2), Res::InvalidCall);
    // Registers 250–256 run past the vertex float registers.
    EXPECT_EQ(device->SetVertexShaderConstantF(250, identity, 7), Res::InvalidCall);
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    // The FVF supplies the three-float position that inPosition reads.
    device->SetFVF(FVF::XYZ);
    const Float3 quad[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    device->Clear(0, nullptr, ClearFlags::Target, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitiveUP(Prim::TriangleStrip, 2, quad, sizeof(Float3)), Res::Ok);
    EXPECT_TRUE(PixelNear(Read(), 30, 30, 0xFF80FF80u, 2));

    // Changing a register reaches the next draw.
    const float red[4] = {0.5f, 0, 0, 0.5f};
    // (0.5, 0, 0, 0.5) × 2 = (1, 0, 0, 1), plus (0, 0, 0.5, 0), gives 0xFFFF0080.
    device->SetVertexShaderConstantF(4, red, 1);
    ASSERT_EQ(device->DrawPrimitiveUP(Prim::TriangleStrip, 2, quad, sizeof(Float3)), Res::Ok);
    EXPECT_TRUE(PixelNear(Read(), 30, 30, 0xFFFF0080u, 2));

    // A vertex shader with the fixed-function pixel stages.
    device->SetPixelShader(nullptr);
    // With no pixel shader, the vertex output at location 0 becomes the diffuse colour the stages
    // select. Red (1, 0, 0, 1) arrives unchanged.
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Diffuse);
    device->SetTextureStageState(0, TSS::AlphaOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::AlphaArg1, TA::Diffuse);
    ASSERT_EQ(device->DrawPrimitiveUP(Prim::TriangleStrip, 2, quad, sizeof(Float3)), Res::Ok);
    EXPECT_TRUE(PixelNear(Read(), 30, 30, 0xFFFF0000u, 2));
    device->SetVertexShader(nullptr);
    vs->Release();
    ps->Release();

    // Feeding a shader's pixel-centre offset must leave no GL error behind,
    // or the next resource creation fails.
    Texture* after = nullptr;
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, Fmt::A8R8G8B8, Pool::Managed, &after), Res::Ok);
    if (after) after->Release();
}

// Direct3D's per-vertex light model for one light, evaluated on the CPU
// (camera at the origin, local viewer).
ColorValue LitColor(const Float3& p, const Float3& n, const Light& l, const Material& m, const ColorValue& global,
                    bool specular)
{
    Float3 L;
    float att = 1.0f;
    // A directional light shines along its direction, so the vector to the light is the negated,
    // normalised direction. att stays 1.
    if (l.type == LightType::Directional) {
        float len = std::sqrt(l.direction.x * l.direction.x + l.direction.y * l.direction.y + l.direction.z * l.direction.z);
        L = {-l.direction.x / len, -l.direction.y / len, -l.direction.z / len};
    } else {
        Float3 d{l.position.x - p.x, l.position.y - p.y, l.position.z - p.z};
        float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        L = {d.x / dist, d.y / dist, d.z / dist};
        // Distance attenuation is 1 / (a0 + a1·d + a2·d²).
        att = 1.0f / (l.attenuation0 + l.attenuation1 * dist + l.attenuation2 * dist * dist);
        if (l.type == LightType::Spot) {
            float len = std::sqrt(l.direction.x * l.direction.x + l.direction.y * l.direction.y + l.direction.z * l.direction.z);
            // rho is the cosine between the spot axis and the ray from the light to the vertex,
            // which is -L.
            float rho = -(L.x * l.direction.x + L.y * l.direction.y + L.z * l.direction.z) / len;
            float cosTheta = std::cos(l.theta / 2), cosPhi = std::cos(l.phi / 2);
            // Inside the inner half-angle θ/2 the factor is 1, and beyond the outer φ/2 it is 0.
            // Between them it is ((rho − cos φ/2) / (cos θ/2 − cos φ/2)) raised to falloff.
            att *= rho > cosTheta ? 1.0f : rho <= cosPhi ? 0.0f : std::pow((rho - cosPhi) / (cosTheta - cosPhi), l.falloff);
        }
    }
    float ndl = std::max(0.0f, n.x * L.x + n.y * L.y + n.z * L.z);
    float spec = 0;
    if (specular && ndl > 0) {
        float plen = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        // Half vector of L and the view vector -p/|p|, which points to the camera at the origin.
        // It is normalised through hl below.
        Float3 h{L.x - p.x / plen, L.y - p.y / plen, L.z - p.z / plen};
        float hl = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
        spec = std::pow(std::max(0.0f, (n.x * h.x + n.y * h.y + n.z * h.z) / hl), m.power) * att;
    }
    auto ch = [&](float ce, float ca, float cd, float cs, float ga, float la, float ld, float ls) {
        // Per channel: emissive + ambient × (global + light ambient × att) + diffuse × ndl × att,
        // clamped. Specular is clamped separately and added. The caller caps the sum at 1, and
        // alpha comes from the material diffuse.
        return std::clamp(ce + ca * (ga + la * att) + cd * ld * ndl * att, 0.0f, 1.0f) +
               std::clamp(cs * ls * spec, 0.0f, 1.0f);
    };
    return {std::min(1.0f, ch(m.emissive.r, m.ambient.r, m.diffuse.r, m.specular.r, global.r, l.ambient.r, l.diffuse.r, l.specular.r)),
            std::min(1.0f, ch(m.emissive.g, m.ambient.g, m.diffuse.g, m.specular.g, global.g, l.ambient.g, l.diffuse.g, l.specular.g)),
            std::min(1.0f, ch(m.emissive.b, m.ambient.b, m.diffuse.b, m.specular.b, global.b, l.ambient.b, l.diffuse.b, l.specular.b)),
            m.diffuse.a};
}

TEST_F(DeviceTest, LitSphereMatchesTheLightFormulaAtProbePoints)
{
    struct Vertex {
        Float3 p, n;
    };
    const float radius = 0.8f, centreZ = 3.0f;
    // (48 + 1) × (96 + 1) = 4753 vertices, which fits 16-bit indices. The extra column repeats φ =
    // 0 so the seam closes.
    const int rings = 48, segments = 96;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    for (int r = 0; r <= rings; ++r) {
        float theta = float(M_PI) * float(r) / float(rings);
        for (int s = 0; s <= segments; ++s) {
            float phi = 2.0f * float(M_PI) * float(s) / float(segments);
            // n is a unit vector, and the position is n × radius in object space. The world matrix
            // moves the centre to z = 3.
            Float3 n{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            vertices.push_back({{n.x * radius, n.y * radius, n.z * radius}, n});
        }
    }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // a is the vertex on this ring and b the same segment on the next ring. Two triangles
            // per cell give 48 × 96 × 2 = 9216 triangles.
            uint16_t a = uint16_t(r * (segments + 1) + s), b = uint16_t(a + segments + 1);
            indices.insert(indices.end(), {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)});
        }
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(uint32_t(vertices.size() * sizeof(Vertex)), Usage::WriteOnly,
                                         FVF::XYZ | FVF::Normal, Pool::Default, &vb),
              Res::Ok);
    ASSERT_EQ(device->CreateIndexBuffer(uint32_t(indices.size() * 2), Usage::WriteOnly, Fmt::Index16, Pool::Default, &ib),
              Res::Ok);
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(Vertex));
    vb->Unlock();
    ib->Lock(0, 0, &data, 0);
    std::memcpy(data, indices.data(), indices.size() * 2);
    ib->Unlock();

    Matrix world = Matrix::Identity();
    world.m[3][2] = centreZ;
    Matrix proj = Matrix::Identity(); // orthographic, z 2..4 to 0..1
    proj.m[2][2] = 0.5f;
    proj.m[3][2] = -1.0f;
    device->SetTransform(TS::World, world);
    device->SetTransform(TS::View, Matrix::Identity());
    device->SetTransform(TS::Projection, proj);
    Light point{};
    point.type = LightType::Point;
    point.diffuse = {1.0f, 0.8f, 0.6f, 1};
    point.ambient = {0.1f, 0.1f, 0.1f, 1};
    point.position = {-2, 2, 0};
    point.range = 100;
    point.attenuation0 = 0.5f;
    point.attenuation1 = 0.1f;
    point.attenuation2 = 0.02f;
    Light directional{};
    directional.type = LightType::Directional;
    directional.diffuse = {0.7f, 0.9f, 1.0f, 1};
    directional.specular = {0.5f, 0.5f, 0.5f, 1};
    directional.direction = {1, -1, 1};
    // The spot copies the point light's colours. It sits at the camera and aims almost along +z
    // toward the sphere.
    Light spot = point;
    spot.type = LightType::Spot;
    spot.position = {0, 0, 0};
    spot.direction = {0.1f, 0.1f, 1};
    spot.theta = 0.3f;
    spot.phi = 0.7f;
    spot.falloff = 1.0f;
    // Constant attenuation of 1 leaves only the cone factor.
    spot.attenuation0 = 1.0f;
    spot.attenuation1 = spot.attenuation2 = 0;
    struct Case {
        const char* name;
        Light light;
        bool specular;
    } cases[] = {{"point", point, false}, {"directional with specular", directional, true}, {"spot", spot, false}};
    Material material{};
    material.diffuse = {0.9f, 0.9f, 0.9f, 1};
    material.ambient = {1, 1, 1, 1};
    material.emissive = {0, 0, 0.1f, 0};
    material.specular = {1, 1, 1, 1};
    material.power = 4;
    device->SetMaterial(material);
    device->SetRenderState(RS::Lighting, 1);
    // 0x20 per channel is the global ambient that `global` reproduces below.
    device->SetRenderState(RS::Ambient, 0xFF202020u);
    device->SetRenderState(RS::DiffuseMaterialSource, MaterialSource::Material);
    device->SetRenderState(RS::AmbientMaterialSource, MaterialSource::Material);
    device->SetRenderState(RS::EmissiveMaterialSource, MaterialSource::Material);
    device->SetRenderState(RS::ZEnable, 1);
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Diffuse);
    device->SetTextureStageState(0, TSS::AlphaOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::AlphaArg1, TA::Diffuse);
    device->SetFVF(FVF::XYZ | FVF::Normal);
    device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    device->SetIndices(ib);
    for (const Case& c : cases) {
    // Each case replaces light 0 and redraws, with specular enabled only for the directional case.
    ASSERT_EQ(device->SetLight(0, c.light), Res::Ok);
    ASSERT_EQ(device->LightEnable(0, true), Res::Ok);
    device->SetRenderState(RS::SpecularEnable, c.specular);
    device->Clear(0, nullptr, ClearFlags::Target | ClearFlags::ZBuffer, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(device->DrawIndexedPrimitive(Prim::TriangleList, 0, 0, uint32_t(vertices.size()), 0,
                                           uint32_t(indices.size() / 3)),
              Res::Ok);
    Frame f = Read();
    const ColorValue global{0x20 / 255.0f, 0x20 / 255.0f, 0x20 / 255.0f, 1};
    const uint32_t probes[][2] = {{32, 32}, {20, 20}, {44, 40}, {32, 12}, {50, 30}, {36, 28}};
    for (const auto& probe : probes) {
        // Direct3D samples pixel (x, y) at screen position (x, y).
        float x = 2.0f * float(probe[0]) / kWidth - 1.0f, y = 1.0f - 2.0f * float(probe[1]) / kHeight;
        float zz = radius * radius - x * x - y * y;
        ASSERT_GT(zz, 0.0f);
        // The negative root picks the front hemisphere, facing the camera at the origin. The
        // normal is the surface point over the radius.
        Float3 n{x / radius, y / radius, -std::sqrt(zz) / radius};
        Float3 p{x, y, centreZ + n.z * radius};
        ColorValue lit = LitColor(p, n, c.light, material, global, c.specular);
        // Rounds each channel to the nearest byte. A tolerance of 4 absorbs per-vertex
        // interpolation across the mesh.
        uint32_t expected = MakeArgb(uint32_t(lit.a * 255 + 0.5f), uint32_t(lit.r * 255 + 0.5f),
                                     uint32_t(lit.g * 255 + 0.5f), uint32_t(lit.b * 255 + 0.5f));
        EXPECT_TRUE(PixelNear(f, probe[0], probe[1], expected, 4)) << c.name;
    }
    // The corner lies off the sphere and must keep the clear colour.
    EXPECT_TRUE(PixelNear(f, 2, 2, 0xFF000000u, 0));
    }
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    vb->Release();
    ib->Release();
}

TEST_F(DeviceTest, VertexColoursFeedTheMaterialSourcesWhenColorVertexIsOn)
{
    struct Vertex {
        Float3 p, n;
        uint32_t color;
    };
    const Float3 n{0, 0, -1};
    const Vertex quad[4] = {{{-1, 1, 0.5f}, n, 0xFFFF0000u}, {{1, 1, 0.5f}, n, 0xFFFF0000u},
                            {{-1, -1, 0.5f}, n, 0xFFFF0000u}, {{1, -1, 0.5f}, n, 0xFFFF0000u}};
    Light light{};
    light.type = LightType::Directional;
    light.diffuse = {1, 1, 1, 1};
    // The light points along +z onto normals of -z, so ndl = 1 and the pixel is the diffuse source
    // times white.
    light.direction = {0, 0, 1};
    device->SetLight(0, light);
    device->LightEnable(0, true);
    Material material{};
    material.diffuse = {0, 0, 1, 1};
    device->SetMaterial(material);
    device->SetRenderState(RS::Lighting, 1);
    // With no global or light ambient, the ambient term adds nothing and the expected colours come
    // from the diffuse source alone.
    device->SetRenderState(RS::Ambient, 0);
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Diffuse);
    device->SetFVF(FVF::XYZ | FVF::Normal | FVF::Diffuse);
    struct Case {
        uint32_t colorVertex, diffuseSource, expected;
    } cases[] = {
        {1, MaterialSource::Color1, 0xFFFF0000u},
        {0, MaterialSource::Color1, 0xFF0000FFu},
        {1, MaterialSource::Material, 0xFF0000FFu},
    };
    // The red vertex colour replaces the blue material only when ColorVertex is on and the diffuse
    // source is Color1. The other two cases fall back to the material.
    for (const Case& c : cases) {
        device->SetRenderState(RS::ColorVertex, c.colorVertex);
        device->SetRenderState(RS::DiffuseMaterialSource, c.diffuseSource);
        device->Clear(0, nullptr, ClearFlags::Target, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(device->DrawPrimitiveUP(Prim::TriangleStrip, 2, quad, sizeof(Vertex)), Res::Ok);
        EXPECT_TRUE(PixelNear(Read(), 30, 30, c.expected, 2)) << c.colorVertex << " " << c.diffuseSource;
    }
}

TEST_F(DeviceTest, ScaledPointsShrinkWithDistance)
{
    struct Vertex {
        Float3 p;
        uint32_t color;
    };
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Diffuse);
    device->SetRenderState(RS::PointSpriteEnable, 1);
    device->SetRenderState(RS::PointScaleEnable, 1);
    // Point sizes are passed as float bit patterns in the DWORD render state.
    device->SetRenderState(RS::PointSize, FloatBits(0.25f));
    device->SetRenderState(RS::PointSizeMin, FloatBits(0.0f));
    device->SetRenderState(RS::PointSizeMax, FloatBits(64.0f));
    device->SetRenderState(RS::PointScaleA, FloatBits(0.0f));
    device->SetRenderState(RS::PointScaleB, FloatBits(0.0f));
    // With A = B = 0 and C = 1, the scaled size is PointSize × viewport height / d. Here that is
    // 0.25 × 64 / 2 = 8 pixels at d = 2 and 4 at d = 4. The third case is capped at PointSizeMax =
    // 6.
    device->SetRenderState(RS::PointScaleC, FloatBits(1.0f));
    Matrix proj = Matrix::Identity();
    proj.m[2][2] = 0.25f; // orthographic, view z 2 lands at depth 0.5
    device->SetTransform(TS::Projection, proj);
    device->SetFVF(FVF::XYZ | FVF::Diffuse);
    struct Case {
        float distance, maxSize;
        int expected;
    } cases[] = {{2.0f, 64.0f, 8}, {4.0f, 64.0f, 4}, {2.0f, 6.0f, 6}};
    for (const Case& c : cases) {
        // Scales depth so that view z = distance always lands at depth 0.5 and is never clipped.
        proj.m[2][2] = 0.5f / c.distance;
        device->SetTransform(TS::Projection, proj);
        device->SetRenderState(RS::PointSizeMax, FloatBits(c.maxSize));
        // Clip offset 1/64 places the centre at screen (32.5, 32.5), between pixel centres. An
        // even size then covers exactly that many columns with no ties.
        const Vertex point{{1.0f / 64, -1.0f / 64, c.distance}, 0xFFFFFFFFu};
        device->Clear(0, nullptr, ClearFlags::Target, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(device->DrawPrimitiveUP(Prim::PointList, 1, &point, sizeof(point)), Res::Ok);
        Frame f = Read();
        int covered = 0;
        for (uint32_t x = 0; x < kWidth; ++x)
            covered += f.At(x, 32) != 0xFF000000u;
        EXPECT_EQ(covered, c.expected) << "distance " << c.distance << " max " << c.maxSize;
    }
}

TEST_F(DeviceTest, RepeatedDrawsSendNoStateAndBuildNoProgram)
{
    Texture* tex = MakeTexture(1, 1, {0xFFFFFFFFu});
    device->SetTexture(0, tex);
    device->SetRenderState(RS::AlphaBlendEnable, 1);
    device->SetRenderState(RS::SrcBlend, Blend::SrcAlpha);
    device->SetRenderState(RS::DestBlend, Blend::InvSrcAlpha);
    // The first draw builds the program and sends state before the baseline is taken.
    DrawRect(device, 0, 0, 8, 8, 0xFFFFFFFFu);
    const DeviceStats before = device->GetTotalStats();
    for (int i = 0; i < 5; ++i) {
        device->SetRenderState(RS::SrcBlend, Blend::SrcAlpha); // same value: recorded, not sent
        device->SetTexture(0, tex);
        DrawRect(device, 0, 0, 8, 8, 0xFFFFFFFFu);
    }
    const DeviceStats& after = device->GetTotalStats();
    EXPECT_EQ(after.draws, before.draws + 5);
    EXPECT_EQ(after.programBuilds, before.programBuilds);
    EXPECT_EQ(after.glStateCalls, before.glStateCalls);
    // A real change is sent once.
    device->SetRenderState(RS::DestBlend, Blend::One);
    DrawRect(device, 0, 0, 8, 8, 0xFFFFFFFFu);
    // Only DestBlend changed, so exactly one GL state call is added.
    EXPECT_EQ(device->GetTotalStats().glStateCalls, before.glStateCalls + 1);
    device->SetTexture(0, nullptr);
    tex->Release();
}

} // namespace
// Direct3D's top-left rule on pixel centres that lie exactly on an edge: the
// rows and columns of a rectangle from (x0, y0) to (x1, y1) are x0..x1-1 and
// y0..y1-1, so rectangles that share an edge neither overlap nor leave a gap.
TEST_F(DeviceTest, RectanglesOnPixelCentresCoverTheirRowsAndColumnsOnce)
{
    device->SetTextureStageState(0, TSS::ColorOp, TOP::SelectArg1);
    device->SetTextureStageState(0, TSS::ColorArg1, TA::Diffuse);
    struct Case {
        float x0, y0, x1, y1;
    };
    // The cases are top and bottom halves, left and right halves, and a single pixel: (5, 7) to
    // (6, 8) covers only pixel (5, 7).
    for (const Case& c : {Case{0, 0, 64, 32}, Case{0, 32, 64, 64}, Case{0, 0, 32, 64}, Case{32, 0, 64, 64},
                          Case{5, 7, 6, 8}}) {
        device->Clear(0, nullptr, ClearFlags::Target, 0xFF000000u, 1.0f, 0);
        DrawRect(device, c.x0, c.y0, c.x1, c.y1, 0xFFFF0000u);
        Frame f = Read();
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                // ASSERT stops at the first wrong pixel, so a failure is reported once and not for
                // every pixel.
                ASSERT_TRUE(PixelNear(f, x, y, inside ? 0xFFFF0000u : 0xFF000000u, 0))
                    << "rectangle " << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
            }
    }
}

} // namespace fendrel::gfx::test
