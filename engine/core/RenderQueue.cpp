// Contents
//   1. Filing: Add, Clear
//   2. The frame and one item's draw
//   3. Passes 0 to 5
//   4. FX and particle groups
//   5. The alpha pass: keys, sorted items, triangles, object trees
#include "engine/core/RenderQueue.h"

#include <algorithm>
#include <cfloat>
#include <string>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "bkcode/common/BKTimer.h"
#include "engine/core/Core.h"
#include "engine/core/FXMaterialOperations.h"
#include "engine/core/Material.h"
#include "engine/core/MatrixMath.h"
#include "engine/core/RenderEnvironment.h"
#include "engine/core/RenderOwner.h"
#include "engine/core/Renderable.h"
#include "engine/core/ShaderManager.h"
#include "engine/core/ShaderStage.h"

namespace molvar {

namespace gfx = fendrel::gfx;
using Brakko::Common::CBKLog;

// Maps the strategy names to strategy values; the first and fifth entries both give
// eAlphaSphereCentre, so "Default (3DSMax)" sorts exactly as "Center of bounding sphere" does.
const std::array<SAlphaStrategyName, 9> kAlphaStrategyNames = {{
    {"Default (3DSMax)", eAlphaSphereCentre},
    {"3DSMax Compliant", eAlpha3DSMaxCompliant},
    {"Nearest Point", eAlphaNearestPoint},
    {"Furthest Point", eAlphaFurthestPoint},
    {"Center of bounding sphere", eAlphaSphereCentre},
    {"Triangle based sorting", eAlphaTriangles},
    {"Closest Vertex to bounding sphere center", eAlphaClosestVertex},
    {"Assigned id", eAlphaAssignedId},
    {"World Transform Z Coordinate", eAlphaWorldZ},
}};

namespace {

// Each error line gets a "\r\n" ending appended before it is written to the error log.
void LogError(const std::string& line) { CBKLog::Write(CBKLog::Instance().ErrorLog(), (line + "\r\n").c_str()); }

gfx::ColorValue ToColorValue(const Color& c) { return {c.GetR(), c.GetG(), c.GetB(), c.GetA()}; }

// Component-wise product, used to tint a material colour by a light or by the ambient sum; (1,
// 0.5, 0, 1) times (0.5, 0.5, 0.5, 1) gives (0.5, 0.25, 0, 1).
gfx::ColorValue operator*(const gfx::ColorValue& a, const gfx::ColorValue& b)
{
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

gfx::ColorValue operator+(const gfx::ColorValue& a, const gfx::ColorValue& b)
{
    return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a};
}

// Each write fills one four-float register, read from &c.r onward as r, g, b, a.
void SetVS(Core& core, std::uint32_t reg, const gfx::ColorValue& c) { core.BKSetVSConstantFloat(reg, &c.r, 1); }
void SetPS(Core& core, std::uint32_t reg, const gfx::ColorValue& c) { core.BKSetPSConstantFloat(reg, &c.r, 1); }
// The caller chooses w; the passes below pass 0 or 1 for a light position.
void SetVS(Core& core, std::uint32_t reg, const gfx::Vector3& v, float w)
{
    const float value[4] = {v.x, v.y, v.z, w};
    core.BKSetVSConstantFloat(reg, value, 1);
}

// An exact comparison, so a component of 0.999 does not count as white.
bool IsWhite(const Color& c) { return c.GetR() == 1.0f && c.GetG() == 1.0f && c.GetB() == 1.0f && c.GetA() == 1.0f; }

// Every stage of a pass: its program, textures and operations.
void ApplyStage(const ShaderStage& stage)
{
    stage.ApplyShader();
    stage.ApplyTextures();
    stage.ApplyStageOperations();
}

// The view-space z of a point (x, y, z, 1) x m.
float ViewZ(const gfx::Vector3& p, const gfx::Matrix& m)
{
    // Only the z column of the row-vector product; it equals TransformPoint(p, m).z.
    return p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
}

}  // namespace

// --- 1. Filing -----------------------------------------------------------------

RenderQueue::RenderQueue() : RenderQueue(Core::Instance()) {}

// The alpha array starts as kInitialAlphaCapacity null slots.
RenderQueue::RenderQueue(Core& core) : m_rCore(core), m_aAlpha(kInitialAlphaCapacity, nullptr) {}

RenderQueue::~RenderQueue() = default;

// The queue goes back to empty. The strategy and the environment are kept. Marking it dirty and
// unbuilt makes the next alpha pass refill the array and rebuild the sorter.
void RenderQueue::Clear()
{
    m_CGroups.clear();
    m_dwItemCount = 0;
    m_dwAlphaCapacity = kInitialAlphaCapacity;
    m_aAlpha.assign(m_dwAlphaCapacity, nullptr);
    m_dwAlphaUsed = 0;
    m_CAlphaMembers.clear();
    if (m_pSorter)
        m_pSorter->Clear();
    m_bSorterBuilt = false;
    m_bDirty = true;
    // Clearing this set lets a material that still lacks a declaration be logged again after the
    // queue is refilled.
    m_CReportedNoDeclaration.clear();
}

// Items are filed by group key and then by material. A null item is ignored without a log line.
// The duplicate check covers only one key and material, so the same item filed under two keys is
// held and counted twice.
void RenderQueue::Add(RenderQueueGroupKey key, Renderable* renderable)
{
    if (!renderable)
        return;
    Material* material = renderable->GetMaterial();
    if (!material) {
        LogError("Item has no material, not adding to renderqueue");
        return;
    }
    // operator[] creates the group and the material bucket on first use.
    std::vector<Renderable*>& items = m_CGroups[key][material];
    if (std::find(items.begin(), items.end(), renderable) != items.end())
        return;
    items.push_back(renderable);
    ++m_dwItemCount;
    // The capacity is kept above the item count plus one; with a capacity of 8, the seventh item
    // makes 8 >= 8 true, and the capacity grows to 32.
    if (m_dwItemCount + 1 >= m_dwAlphaCapacity)
        GrowAlphaCapacity(m_dwItemCount + 1);
    // The alpha array and the triangle sorter are filled again before the
    // next alpha pass.
    m_bDirty = true;
    m_bSorterBuilt = false;
}

// The capacity is multiplied by 4 until it is strictly greater than needed. The new slots are
// null.
void RenderQueue::GrowAlphaCapacity(std::uint32_t needed)
{
    while (m_dwAlphaCapacity <= needed)
        m_dwAlphaCapacity *= 4;
    m_aAlpha.resize(m_dwAlphaCapacity, nullptr);
    m_bDirty = true;
}

// Only a real change of strategy forces the alpha array to be refilled.
void RenderQueue::SetAlphaStrategy(int strategy)
{
    if (strategy != m_iAlphaStrategy)
        m_bDirty = true;
    m_iAlphaStrategy = strategy;
}

// A lookup that creates nothing; it returns null for an unknown key or material.
const std::vector<Renderable*>* RenderQueue::GetItems(RenderQueueGroupKey key, Material* material) const
{
    const auto group = m_CGroups.find(key);
    if (group == m_CGroups.end())
        return nullptr;
    const auto items = group->second.find(material);
    return items == group->second.end() ? nullptr : &items->second;
}

// For "3DSMax Compliant" it returns one representative item per top-level object, in the order of
// the last object pass. Otherwise it returns the used part of the alpha array: the last sorted
// order, or collection order when the array was only refilled.
std::vector<Renderable*> RenderQueue::GetAlphaOrder() const
{
    if (m_iAlphaStrategy == eAlpha3DSMaxCompliant) {
        std::vector<Renderable*> order;
        for (const SAlphaObject& object : m_aObjects)
            order.push_back(object.m_pItem);
        return order;
    }
    return std::vector<Renderable*>(m_aAlpha.begin(), m_aAlpha.begin() + m_dwAlphaUsed);
}

// --- 2. The frame and one item's draw -------------------------------------------

void RenderQueue::BeginPass(float time)
{
    // The queue keeps pointers to the environment's light records, not copies, and gathers them
    // again at every pass. The ambient sum covers enabled lights only. Without an environment
    // there are no lights, the ambient is zero and the camera is at the origin.
    m_fTime = time;
    m_aLights.clear();
    m_CAmbientSum = {0, 0, 0, 0};
    m_CCamera = {0, 0, 0};
    if (m_pEnvironment) {
        const std::uint32_t count = m_pEnvironment->GetLightCount();
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!m_pEnvironment->IsLightEnabled(i))
                continue;
            const gfx::Light& light = m_pEnvironment->GetLight(i);
            m_aLights.push_back(&light);
            m_CAmbientSum = m_CAmbientSum + light.ambient;
        }
        m_CCamera = m_pEnvironment->GetCameraPosition();
    }
    m_CView = m_rCore.GetView();
    m_CProjection = m_rCore.GetProjection();
    // View before projection, as row vectors need. The transposed copy is made once per pass for
    // register c56 in DrawItem, so it is not made again for each item.
    m_CViewProjection = m_CView * m_CProjection;
    m_CViewProjectionTransposed = Transposed(m_CViewProjection);
}

void RenderQueue::DrawItem(Renderable& item)
{
    if (!item.IsVisible())
        return;
    const gfx::Matrix& world = item.GetWorldMatrix();
    // Three contiguous matrices, loaded as 12 registers from c0: c0..c3 hold world-view-projection
    // transposed, c4..c7 hold world transposed, and c8..c11 hold the world inverse, which is not
    // transposed.
    const gfx::Matrix transforms[3] = {Transposed(world * m_CViewProjection), Transposed(world), Inverse(world)};
    m_rCore.SetWorld(world);
    m_rCore.BKSetVSConstantFloat(0, &transforms[0].m[0][0], 12);
    m_rCore.BKSetVSConstantFloat(56, &m_CViewProjectionTransposed.m[0][0], 4);
    // Only CBKException is caught here; any other exception leaves the pass.
    try {
        item.Render(m_fTime);
    } catch (Brakko::Data::Exceptions::CBKException&) {
        // Logged by the exception itself; the other items are still drawn.
    }
}

// A material without a declaration is skipped without a log line here. A failed set is logged each
// time it happens.
void RenderQueue::SetDeclaration(const Material& material)
{
    gfx::VertexDeclaration* declaration = material.GetVertexDeclaration();
    if (declaration && gfx::Failed(m_rCore.SetVertexDeclaration(declaration)))
        LogError("[molvar][core]: Could not set vertex declaration.");
}

// Every pass starts from the same base: lights, camera and matrices are read again, and states and
// constants are reset, so nothing carries over from the previous pass. An unknown pass number does
// only this setup.
void RenderQueue::Render(int pass, float time)
{
    BeginPass(time);
    m_rCore.BKSetDefaultStates();
    m_rCore.BKSetShaderConstantDefaults();
    if (pass == eAmbientPass)
        RenderAmbientPass();
    else if (pass == eLightPass)
        RenderLightPass();
    else if (pass >= eFirstStagePass && pass <= eLastStagePass)
        RenderStagePass(pass);
    else if (pass == eAlphaPass)
        RenderAlphaPass();
}

// --- 3. Passes 0 to 5 -------------------------------------------------------------

void RenderQueue::RenderAmbientPass()
{
    // This pass writes depth with Less. The later passes test with LessEqual, so their draws of
    // the same surfaces still pass the depth test.
    m_rCore.SetRenderState(gfx::RS::ZEnable, gfx::ZBuffer::True);
    m_rCore.SetRenderState(gfx::RS::ZFunc, gfx::Cmp::Less);
    m_rCore.SetRenderState(gfx::RS::ZWriteEnable, 1);
    m_rCore.SetRenderState(gfx::RS::ColorWriteEnable, gfx::ColorWrite::All);
    m_rCore.SetRenderState(gfx::RS::Lighting, 0);
    m_rCore.SetRenderState(gfx::RS::AlphaBlendEnable, 0);
    m_rCore.SetRenderState(gfx::RS::AlphaTestEnable, 0);
    // Only the SOLID group is drawn here; ALPHA, FX and Particles have their own paths.
    const auto group = m_CGroups.find(SOLID);
    if (group == m_CGroups.end())
        return;
    // If ambient.vsh is unknown, both shaders are set to null.
    const Shader* ambient = ShaderManager::Instance().GetShader("ambient.vsh");
    for (auto& [material, items] : group->second) {
        if (items.empty())
            continue;
        SetDeclaration(*material);
        // Only the textures of stage 0 are used; its program is replaced by the ambient shader. A
        // material without stage 0 is skipped after its declaration has been set.
        const ShaderStage* stage = material->GetStage(0);
        if (!stage)
            continue;
        stage->ApplyTextures();
        m_rCore.BKSetVertexShader(ambient ? ambient->GetVertexShader() : nullptr);
        m_rCore.BKSetPixelShader(ambient ? ambient->GetPixelShader() : nullptr);
        // c17 is ambient times the ambient sum plus emissive; an ambient of 0.5, a sum of 0.2 and
        // no emissive give 0.1 per channel.
        SetVS(m_rCore, 17,
              ToColorValue(material->GetAmbient()) * m_CAmbientSum + ToColorValue(material->GetEmissive()));
        for (Renderable* item : items)
            DrawItem(*item);
    }
}

void RenderQueue::RenderLightPass()
{
    m_rCore.SetRenderState(gfx::RS::ZEnable, gfx::ZBuffer::True);
    m_rCore.SetRenderState(gfx::RS::ZFunc, gfx::Cmp::LessEqual);
    m_rCore.SetRenderState(gfx::RS::ZWriteEnable, 1);
    m_rCore.SetRenderState(gfx::RS::AlphaBlendEnable, 0);
    m_rCore.SetRenderState(gfx::RS::Lighting, 0);
    m_rCore.SetRenderState(gfx::RS::SpecularEnable, 0);
    m_rCore.SetRenderState(gfx::RS::AlphaTestEnable, 0);
    m_rCore.SetRenderState(gfx::RS::ColorWriteEnable, gfx::ColorWrite::All);
    // The pixel shader is cleared once here; ApplyStage may set another for each material.
    m_rCore.BKSetPixelShader(nullptr);
    const auto group = m_CGroups.find(SOLID);
    if (group == m_CGroups.end())
        return;
    // With no enabled lights this pass draws nothing. The first light writes depth and replaces
    // colour. Every later light is blended additively with One/One and writes no depth.
    for (std::size_t light = 0; light < m_aLights.size(); ++light) {
        const gfx::Light& record = *m_aLights[light];
        if (light == 1) {
            // The lights after the first add to what the first drew.
            m_rCore.SetRenderState(gfx::RS::ZWriteEnable, 0);
            m_rCore.SetRenderState(gfx::RS::AlphaBlendEnable, 1);
            m_rCore.SetRenderState(gfx::RS::SrcBlend, gfx::Blend::One);
            m_rCore.SetRenderState(gfx::RS::DestBlend, gfx::Blend::One);
            m_rCore.SetRenderState(gfx::RS::BlendOp, gfx::BlendOp::Add);
        }
        // The light position goes to c21 with w = 0 in this pass.
        SetVS(m_rCore, 21, record.position, 0.0f);
        for (auto& [material, items] : group->second) {
            if (items.empty())
                continue;
            material->Apply();
            if (!material->GetVertexDeclaration()) {
                // Once per material: the pass asks every frame.
                if (m_CReportedNoDeclaration.insert(material).second)
                    LogError("Material has no vertex declaration!");
            } else {
                SetDeclaration(*material);
            }
            const ShaderStage* stage = material->GetStage(1);
            if (!stage)
                continue;
            // A fully emissive material is as bright as it gets after the first light.
            if (light > 0 && IsWhite(material->GetEmissive()))
                continue;
            ApplyStage(*stage);
            // Ambient and emissive go into only the first light's draw, so additive lights do not
            // add them again; with three lights they are counted once.
            const gfx::ColorValue ambient = light == 0 ? ToColorValue(material->GetAmbient()) * m_CAmbientSum +
                                                             ToColorValue(material->GetEmissive())
                                                       : gfx::ColorValue{0, 0, 0, 0};
            SetPS(m_rCore, 4, ambient);
            // c19 is the material diffuse tinted by this light's diffuse.
            SetVS(m_rCore, 19, ToColorValue(material->GetDiffuse()) * record.diffuse);
            for (Renderable* item : items)
                DrawItem(*item);
        }
    }
}

// The pass number is also the stage index used. Each light draws every material that has that
// stage, blended additively with no depth write, over the depth laid down by the ambient pass.
void RenderQueue::RenderStagePass(int pass)
{
    m_rCore.SetRenderState(gfx::RS::ZEnable, gfx::ZBuffer::True);
    m_rCore.SetRenderState(gfx::RS::ZFunc, gfx::Cmp::LessEqual);
    m_rCore.SetRenderState(gfx::RS::ZWriteEnable, 0);
    m_rCore.SetRenderState(gfx::RS::AlphaTestEnable, 0);
    m_rCore.SetRenderState(gfx::RS::AlphaBlendEnable, 1);
    m_rCore.SetRenderState(gfx::RS::SrcBlend, gfx::Blend::One);
    m_rCore.SetRenderState(gfx::RS::DestBlend, gfx::Blend::One);
    m_rCore.SetRenderState(gfx::RS::BlendOp, gfx::BlendOp::Add);
    m_rCore.SetRenderState(gfx::RS::Lighting, 0);
    m_rCore.SetRenderState(gfx::RS::SpecularEnable, 0);
    m_rCore.SetRenderState(gfx::RS::ColorWriteEnable, gfx::ColorWrite::All);
    // The camera goes to c16 with w = 1, once for all lights.
    SetVS(m_rCore, 16, m_CCamera, 1.0f);
    const auto group = m_CGroups.find(SOLID);
    if (group == m_CGroups.end())
        return;
    for (const gfx::Light* light : m_aLights) {
        // Here the light position goes to c21 with w = 1, not 0 as in the per-light pass.
        SetVS(m_rCore, 21, light->position, 1.0f);
        for (auto& [material, items] : group->second) {
            const ShaderStage* stage = material->GetStage(pass);
            if (items.empty() || !stage)
                continue;
            SetDeclaration(*material);
            ApplyStage(*stage);
            // The scalars are spread over all four components so that one register carries each of
            // them.
            const float factor = stage->GetStageFactor(), bump = material->GetBumpScale();
            const float power = material->GetSpecularPower();
            const gfx::ColorValue factors{factor, factor, factor, factor}, bumps{bump, bump, bump, bump};
            const gfx::ColorValue powers{power, power, power, power};
            // Lit by the current light, as the per-light pass lights.
            const gfx::ColorValue diffuse = ToColorValue(material->GetDiffuse()) * light->diffuse;
            const gfx::ColorValue specular = ToColorValue(material->GetSpecular()) * light->specular;
            // Vertex constants are c18 factor, c19 diffuse, c20 specular and c42 bump scale. Pixel
            // constants are c0 diffuse, c1 specular, c5 specular power and c6 factor.
            SetVS(m_rCore, 18, factors);
            SetVS(m_rCore, 19, diffuse);
            SetVS(m_rCore, 20, specular);
            SetVS(m_rCore, 42, bumps);
            SetPS(m_rCore, 0, diffuse);
            SetPS(m_rCore, 1, specular);
            SetPS(m_rCore, 5, powers);
            SetPS(m_rCore, 6, factors);
            for (Renderable* item : items)
                DrawItem(*item);
        }
    }
}

// --- 4. FX and particle groups -------------------------------------------------------

void RenderQueue::RenderFXGroup(float time)
{
    // Unlike Render, no shader constant defaults are set here. The lights are copied into one
    // contiguous array because the effect takes a pointer and a count, while m_aLights holds
    // pointers.
    BeginPass(time);
    m_rCore.BKSetDefaultStates();
    const auto group = m_CGroups.find(FX);
    if (group != m_CGroups.end()) {
        std::vector<gfx::Light> lights;
        for (const gfx::Light* light : m_aLights)
            lights.push_back(*light);
        for (auto& [material, items] : group->second) {
            IFXMaterialOperations* effect = material->GetFXOperations();
            // Parameters are applied before the technique is chosen. The declaration is set only
            // once a technique is selected.
            if (items.empty() || !effect || !effect->HasEffect())
                continue;
            effect->ApplyParameters();
            if (!effect->SelectTechnique())
                continue;
            SetDeclaration(*material);
            std::uint32_t passes = 0;
            // BeginEffect reports the pass count. When it fails, EndEffect is not called for that
            // material.
            if (!effect->BeginEffect(passes))
                continue;
            effect->SetSceneValues(lights.data(), std::uint32_t(lights.size()), m_CCamera, time);
            // A pass whose BeginPass fails is logged and skipped, and its EndPass is not called.
            // Each visible item gets its transforms committed before it renders.
            for (std::uint32_t pass = 0; pass < passes; ++pass) {
                if (!effect->BeginPass(pass)) {
                    LogError("[molvar][renderqueue]: BeginPass for pass " + std::to_string(pass) +
                             " in effect renderqueue failed.");
                    continue;
                }
                for (Renderable* item : items) {
                    if (!item->IsVisible())
                        continue;
                    effect->SetTransforms(item->GetWorldMatrix(), m_CView, m_CProjection);
                    effect->CommitChanges();
                    try {
                        item->Render(time);
                    } catch (Brakko::Data::Exceptions::CBKException&) {
                        // Logged by the exception; the other items are still drawn.
                    }
                }
                if (!effect->EndPass())
                    LogError("[molvar][renderqueue]: EndPass for pass " + std::to_string(pass) +
                             " in effect renderqueue failed.");
            }
            effect->EndEffect();
        }
    }
    // Blending is switched off whether or not an FX group exists.
    m_rCore.SetRenderState(gfx::RS::AlphaBlendEnable, 0);
}

// Particle items render themselves with no material, declaration or constants from here. BeginPass
// still runs, so the pass takes the current lights, camera and matrices.
void RenderQueue::RenderParticleGroup(float time)
{
    BeginPass(time);
    m_rCore.BKSetDefaultStates();
    const auto group = m_CGroups.find(Particles);
    if (group == m_CGroups.end())
        return;
    for (auto& [material, items] : group->second)
        for (Renderable* item : items) {
            if (!item->IsVisible())
                continue;
            try {
                item->Render(time);
            } catch (Brakko::Data::Exceptions::CBKException&) {
                // Logged by the exception; the other systems are still drawn.
            }
        }
}

// --- 5. The alpha pass -----------------------------------------------------------------

void RenderQueue::SetAlphaStates()
{
    // No depth writes, so translucent surfaces do not hide each other. With AlphaRef 1 and
    // GreaterEqual, pixels with an alpha below 1 are discarded.
    m_rCore.SetRenderState(gfx::RS::ZEnable, gfx::ZBuffer::True);
    m_rCore.SetRenderState(gfx::RS::ZFunc, gfx::Cmp::LessEqual);
    m_rCore.SetRenderState(gfx::RS::ZWriteEnable, 0);
    m_rCore.SetRenderState(gfx::RS::Lighting, 0);
    m_rCore.SetRenderState(gfx::RS::AlphaBlendEnable, 1);
    m_rCore.SetRenderState(gfx::RS::AlphaTestEnable, 1);
    m_rCore.SetRenderState(gfx::RS::AlphaRef, 1);
    m_rCore.SetRenderState(gfx::RS::AlphaFunc, gfx::Cmp::GreaterEqual);
    m_rCore.SetRenderState(gfx::RS::DitherEnable, 0);
    m_rCore.SetRenderState(gfx::RS::ColorWriteEnable, gfx::ColorWrite::All);
}

void RenderQueue::LoadAlphaLightConstants()
{
    // Registers c21..c25, c26..c30 and c36..c40: a sixth light would run
    // into c26 and c41, so only the first five are loaded and counted.
    const std::uint32_t count = std::min<std::uint32_t>(std::uint32_t(m_aLights.size()), kMaxAlphaLights);
    // c26 + i holds the running sum of the ambients of lights 0..i; ambients of 0.1 and 0.2 give
    // c26 = 0.1 and c27 = 0.3.
    gfx::ColorValue ambient{0, 0, 0, 0};
    for (std::uint32_t i = 0; i < count; ++i) {
        const gfx::Light& light = *m_aLights[i];
        ambient = ambient + light.ambient;
        SetVS(m_rCore, 21 + i, light.position, 0.0f);
        SetVS(m_rCore, 36 + i, light.diffuse);
        SetVS(m_rCore, 26 + i, ambient);
    }
    // The integer register i0 gets the loaded light count, followed by 0, 1, 0.
    const std::int32_t loop[4] = {std::int32_t(count), 0, 1, 0};
    m_rCore.BKSetVSConstantInt(0, loop, 1);
}

// Stage 6 is the one drawn in the alpha pass. An item without a material or without stage 6
// returns false and is not drawn. c19 gets the untinted material diffuse, and c41 gets emissive
// plus ambient times the ambient sum.
bool RenderQueue::ApplyAlphaMaterial(Renderable& item)
{
    Material* material = item.GetMaterial();
    const ShaderStage* stage = material ? material->GetStage(6) : nullptr;
    if (!stage)
        return false;
    material->Apply();
    SetDeclaration(*material);
    ApplyStage(*stage);
    const gfx::ColorValue ambient = ToColorValue(material->GetAmbient());
    SetVS(m_rCore, 41, ToColorValue(material->GetEmissive()) + ambient * m_CAmbientSum);
    SetVS(m_rCore, 19, ToColorValue(material->GetDiffuse()));
    SetVS(m_rCore, 17, ambient);
    SetPS(m_rCore, 4, ambient);
    return true;
}

// "Triangle based sorting" and "3DSMax Compliant" have their own paths. Every other strategy sorts
// whole items.
void RenderQueue::RenderAlphaPass()
{
    if (m_iAlphaStrategy == eAlphaTriangles)
        RenderTriangleSortedAlpha();
    else if (m_iAlphaStrategy == eAlpha3DSMaxCompliant)
        RenderObjectAlpha();
    else
        RenderSortedAlpha();
}

void RenderQueue::RefillAlphaArray()
{
    // Hidden items too: they keep their place and are skipped when drawn,
    // so that one shown later is drawn without another Add.
    m_dwAlphaUsed = 0;
    // The members set is what DrawObjectTree checks, so only items filed as ALPHA are drawn from
    // an object tree.
    m_CAlphaMembers.clear();
    const auto group = m_CGroups.find(ALPHA);
    if (group == m_CGroups.end())
        return;
    for (auto& [material, items] : group->second)
        for (Renderable* item : items) {
            // The array grows only when it is full, which keeps the write below in range.
            if (m_dwAlphaUsed == m_dwAlphaCapacity)
                GrowAlphaCapacity(m_dwAlphaUsed);
            m_aAlpha[m_dwAlphaUsed++] = item;
            m_CAlphaMembers.insert(item);
        }
}

// A larger key sorts earlier, since SortAlphaArray orders keys in descending order. The key
// depends on the strategy, the item's world matrix, the view and the time.
float RenderQueue::AlphaKey(Renderable& item, int strategy) const
{
    const gfx::Matrix worldView = item.GetWorldMatrix() * m_CView;
    // Row 3 of world times view is the view-space position of the item's origin, so this key is
    // its z.
    if (strategy == eAlphaWorldZ)
        return worldView.m[3][2];
    // The sort point in the sub-mesh's space; the origin unless the geometry
    // gives one.
    gfx::Vector3 point{0, 0, 0};
    // The geometry queries take the time in milliseconds.
    const float ms = m_fTime * 1000.0f;
    if (IAlphaGeometry* geometry = item.GetAlphaGeometry()) {
        const std::uint32_t count = geometry->GetVertexCount();
        // For Nearest the search starts at FLT_MAX, so any vertex wins. If no position array is
        // given, the origin is used.
        if (strategy == eAlphaFurthestPoint || strategy == eAlphaNearestPoint) {
            const gfx::Vector3* positions = geometry->GetPositions(ms);
            // The farthest starts from 0: vertices at or behind the camera
            // never win, and a mesh wholly behind it sorts by its origin.
            float best = strategy == eAlphaFurthestPoint ? 0.0f : FLT_MAX;
            for (std::uint32_t v = 0; positions && v < count; ++v) {
                const float z = ViewZ(positions[v], worldView);
                if (strategy == eAlphaFurthestPoint ? z > best : z < best) {
                    best = z;
                    point = positions[v];
                }
            }
        } else if (strategy == eAlphaClosestVertex) {
            // Every other strategy that reaches here, including the default, uses the bounding
            // sphere centre.
            point = geometry->GetClosestVertex(ms);
        } else {
            point = geometry->GetBoundingSphere(ms).m_CCenter;
        }
    }
    const gfx::Vector3 p = TransformPoint(point, worldView);
    return p.x * m_CView.m[2][0] + p.y * m_CView.m[2][1] + p.z * m_CView.m[2][2];
}

// The keys are sorted through an index array and the items gathered into m_aSorted, then copied
// back, so m_aAlpha itself ends in descending key order; keys 2, 5, 5 give the order 1, 2, 0.
void RenderQueue::SortAlphaArray(int strategy)
{
    // Stable: items of equal keys stay in collection order, from frame to frame.
    m_afKeys.resize(m_dwAlphaUsed);
    m_adwOrder.resize(m_dwAlphaUsed);
    for (std::uint32_t i = 0; i < m_dwAlphaUsed; ++i) {
        m_afKeys[i] = AlphaKey(*m_aAlpha[i], strategy);
        m_adwOrder[i] = i;
    }
    std::stable_sort(m_adwOrder.begin(), m_adwOrder.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return m_afKeys[a] > m_afKeys[b]; });
    m_aSorted.resize(m_dwAlphaUsed);
    for (std::uint32_t i = 0; i < m_dwAlphaUsed; ++i)
        m_aSorted[i] = m_aAlpha[m_adwOrder[i]];
    std::copy(m_aSorted.begin(), m_aSorted.end(), m_aAlpha.begin());
}

// Visibility is checked first, so a hidden item's material is not applied.
void RenderQueue::DrawAlphaItem(Renderable& item)
{
    if (item.IsVisible() && ApplyAlphaMaterial(item))
        DrawItem(item);
}

void RenderQueue::RenderSortedAlpha()
{
    // Keys change with the camera and the objects: every frame sorts the
    // collection order again, except "Assigned id", which keeps it until the
    // next Add.
    if (m_bDirty || m_iAlphaStrategy != eAlphaAssignedId)
        RefillAlphaArray();
    // This is cleared in every case, so "Assigned id" keeps its order until the next Add, Clear or
    // strategy change.
    m_bDirty = false;
    if (m_iAlphaStrategy != eAlphaAssignedId)
        SortAlphaArray(m_iAlphaStrategy);
    SetAlphaStates();
    SetVS(m_rCore, 16, m_CCamera, 1.0f);
    LoadAlphaLightConstants();
    for (std::uint32_t i = 0; i < m_dwAlphaUsed; ++i) {
        Renderable& item = *m_aAlpha[i];
        // Hidden items keep their place in the array and are skipped only here.
        if (!item.IsVisible() || !ApplyAlphaMaterial(item))
            continue;
        DrawItem(item);
        // Stage 4 draws the item once more for each light. Each of those draws rewrites c21 with
        // one light's position at w = 1.
        const ShaderStage* perLight = item.GetMaterial()->GetStage(4);
        if (!perLight)
            continue;
        for (const gfx::Light* light : m_aLights) {
            SetVS(m_rCore, 21, light->position, 1.0f);
            ApplyStage(*perLight);
            DrawItem(item);
        }
        // This restores c21..c25 and the rest, which the per-light draws overwrote, before the
        // next item.
        LoadAlphaLightConstants();
    }
}

void RenderQueue::RenderTriangleSortedAlpha()
{
    // The sorter is made on first use and kept across Clear, which only empties it.
    if (!m_pSorter)
        m_pSorter = std::make_unique<AlphaTriSorter>(m_rCore);
    const float ms = m_fTime * 1000.0f;
    Brakko::Time::CBKTimer timer;
    timer.Start();
    // The sorter is rebuilt only after an Add or a Clear. Otherwise its instances are only updated
    // to the current time before the per-frame sort.
    if (!m_bSorterBuilt) {
        // Every translucent item, hidden ones too: the sorter leaves out the
        // triangles of instances hidden when it draws.
        m_pSorter->Clear();
        RefillAlphaArray();
        for (std::uint32_t i = 0; i < m_dwAlphaUsed; ++i)
            m_pSorter->Add(*m_aAlpha[i], ms);
        m_bSorterBuilt = true;
    } else {
        m_pSorter->Update(ms);
    }
    m_pSorter->Sort(m_CView);
    // Both timings go to the debug log at every frame.
    CBKLog::OutputStream& debug = CBKLog::Instance().DebugLog();
    CBKLog::Write(debug, ("Sorting took: " + std::to_string(timer.GetElapsedMilliseconds()) + " ms\r\n").c_str());
    timer.Start();
    SetAlphaStates();
    SetVS(m_rCore, 16, m_CCamera, 1.0f);
    LoadAlphaLightConstants();
    // Every instance the sorter holds was added here as a Renderable.
    m_CSorterStats =
        m_pSorter->Draw([this](IAlphaInstance& instance) { ApplyAlphaMaterial(static_cast<Renderable&>(instance)); });
    CBKLog::Write(debug, ("Rendering took: " + std::to_string(timer.GetElapsedMilliseconds()) + " ms\r\n").c_str());
}

void RenderQueue::RenderObjectAlpha()
{
    // The array is refilled and the objects are sorted again at every frame, whatever the dirty
    // flag says.
    RefillAlphaArray();
    m_bDirty = false;
    // One entry per top-level object that holds a visible translucent item
    // anywhere in its tree (an item without owner is an object of its own).
    m_aObjects.clear();
    std::unordered_set<const IRenderOwner*> seen;
    for (std::uint32_t i = 0; i < m_dwAlphaUsed; ++i) {
        Renderable* item = m_aAlpha[i];
        if (!item->IsVisible())
            continue;
        IRenderOwner* root = item->GetOwner();
        while (root && root->GetParent())
            root = root->GetParent();
        // A non-null root is kept once, with the first visible alpha item found for it in
        // collection order. Each ownerless item is added on its own.
        if (!root || seen.insert(root).second)
            m_aObjects.push_back({root, item});
    }
    // Grows the alpha capacity to at least the object count.
    if (m_aObjects.size() > m_dwAlphaCapacity) {
        CBKLog::Write(CBKLog::Instance().InfoLog(), "Too many alpha objects in scene, resizing\r\n");
        GrowAlphaCapacity(std::uint32_t(m_aObjects.size()));
    }
    m_afKeys.resize(m_aObjects.size());
    m_adwOrder.resize(m_aObjects.size());
    for (std::uint32_t i = 0; i < m_aObjects.size(); ++i) {
        // An object sorts by the bounding sphere centre of its representative item only, not of
        // its whole tree.
        m_afKeys[i] = AlphaKey(*m_aObjects[i].m_pItem, eAlphaSphereCentre);
        m_adwOrder[i] = i;
    }
    std::stable_sort(m_adwOrder.begin(), m_adwOrder.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return m_afKeys[a] > m_afKeys[b]; });
    // The entries are gathered in sorted order into a new vector and swapped in, so m_aObjects
    // holds the drawn order that GetAlphaOrder reports.
    std::vector<SAlphaObject> sorted;
    sorted.reserve(m_aObjects.size());
    for (std::uint32_t index : m_adwOrder)
        sorted.push_back(m_aObjects[index]);
    m_aObjects.swap(sorted);

    SetAlphaStates();
    LoadAlphaLightConstants();
    for (const SAlphaObject& object : m_aObjects) {
        // A root draws every translucent item in its tree, not just the representative one.
        if (object.m_pRoot)
            DrawObjectTree(*object.m_pRoot, 0);
        else
            DrawAlphaItem(*object.m_pItem);
    }
}

// The walk is depth-first, with children before the object's own items. Subtrees deeper than
// kMaxDepth are skipped silently.
void RenderQueue::DrawObjectTree(IRenderOwner& owner, int depth)
{
    // A scene graph is a tree; the bound only keeps a broken one from
    // recursing without end.
    constexpr int kMaxDepth = 256;
    if (depth > kMaxDepth)
        return;
    for (std::uint32_t c = 0; c < owner.GetChildCount(); ++c)
        if (IRenderOwner* child = owner.GetChild(c))
            DrawObjectTree(*child, depth + 1);
    for (std::uint32_t i = 0; i < owner.GetItemCount(); ++i) {
        // DrawAlphaItem still skips items that are hidden or lack stage 6.
        Renderable* item = owner.GetItem(i);
        // Only the translucent items filed here: the others had their passes.
        if (item && m_CAlphaMembers.count(item))
            DrawAlphaItem(*item);
    }
}

}  // namespace molvar
