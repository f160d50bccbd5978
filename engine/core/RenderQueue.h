// molvar::RenderQueue: a scene's renderables, filed once by group and by
// material, drawn every frame in a fixed order of passes. The scene's frame
// calls, in order:
//
//   Render(0)        ambient pass: group SOLID with stage 0 and "ambient.vsh"
//   Render(1)        per-light pass: stage 1 once per enabled light, the
//                    lights after the first added on
//   Render(2..5)     additive stage passes: stage n per enabled light, added on
//   RenderFXGroup    group FX: every pass of each material's effect
//   RenderParticleGroup  group Particles: each item draws itself
//   Render(6)        translucent items (group ALPHA), back to front by the
//                    alpha strategy (EAlphaStrategy)
//
// Every draw of an item loads the transform constants the built-in programs
// read: c0-c3 world x view x projection and c4-c7 world (both transposed),
// c8-c11 the inverse of world, c56-c59 view x projection (transposed); the
// view and projection are the Core's. The passes load the colour and light
// constants of their shaders (c16, c17, c19-c21, c26.., c36.., c41, i0).
//
// The queue does not own its items or their materials: they must outlive
// the queue or its Clear. Lights and the camera position come from the
// scene (SetEnvironment); without one there are no lights.
//
// Hidden or disabled items stay filed and are skipped when drawn. An item
// whose Render throws CBKException is left out of that draw (the exception
// logs its message) and the pass goes on. Main thread only, like the Core.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/core/AlphaTriSorter.h"
#include "engine/core/RenderQueueGroupKey.h"
#include "platform/gfx/GfxTypes.h"

namespace molvar {

class Core;
class IRenderEnvironment;
class IRenderOwner;
class Material;
class Renderable;

// How the alpha pass orders the translucent items (the values the queue
// stores; the scene modifier offers them by name, kAlphaStrategyNames).
enum EAlphaStrategy : int {
    eAlphaFurthestPoint = 0,    // the vertex farthest from the camera
    eAlphaNearestPoint = 1,     // the vertex nearest the camera
    eAlphaSphereCentre = 2,     // the bounding sphere's centre (the default)
    eAlphaClosestVertex = 3,    // the vertex closest to the bounding sphere's centre
    eAlphaAssignedId = 4,       // collection order, kept until the next Add
    eAlphaWorldZ = 5,           // the owner's origin
    eAlphaTriangles = 6,        // per triangle (AlphaTriSorter)
    eAlpha3DSMaxCompliant = 7,  // whole object trees, children first
};

struct SAlphaStrategyName {
    const char* m_szName;
    int m_iValue;
};
// In the order the scene modifier lists them.
extern const std::array<SAlphaStrategyName, 9> kAlphaStrategyNames;

class RenderQueue {
public:
    static constexpr std::uint32_t kInitialAlphaCapacity = 256;
    // The alpha paths' light constants have room for five lights.
    static constexpr std::uint32_t kMaxAlphaLights = 5;
    enum EPass : int { eAmbientPass = 0, eLightPass = 1, eFirstStagePass = 2, eLastStagePass = 5, eAlphaPass = 6 };

    // Draws through core (the process's Core by default).
    RenderQueue();
    explicit RenderQueue(Core& core);
    virtual ~RenderQueue();
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    // Forgets every item; the alpha capacity starts again at 256.
    virtual void Clear();
    // Files the item under its material in the group. An item without a
    // material is refused with the error-log line "Item has no material,
    // not adding to renderqueue"; one already filed there is not added
    // again. The alpha capacity grows x4 when the item count + 1 reaches it.
    virtual void Add(RenderQueueGroupKey key, Renderable* renderable);
    // Draws pass 0..6 (EPass) at the time in seconds, after the Core's
    // default states and shader constant defaults. Other passes draw nothing.
    virtual void Render(int pass, float time);
    void RenderFXGroup(float time);
    void RenderParticleGroup(float time);

    // Not owned; null: no lights, the camera at the origin.
    void SetEnvironment(IRenderEnvironment* environment) { m_pEnvironment = environment; }
    // A value outside 0..7 sorts as eAlphaSphereCentre.
    void SetAlphaStrategy(int strategy);
    int GetAlphaStrategy() const { return m_iAlphaStrategy; }

    std::uint32_t GetItemCount() const { return m_dwItemCount; }
    std::uint32_t GetAlphaCapacity() const { return m_dwAlphaCapacity; }
    // The items of a group's material in the order added; null when none.
    const std::vector<Renderable*>* GetItems(RenderQueueGroupKey key, Material* material) const;
    // The translucent items (or, with eAlpha3DSMaxCompliant, one per object)
    // in the order the last alpha pass took them, hidden ones included.
    std::vector<Renderable*> GetAlphaOrder() const;
    // What the triangle sorter drew in the last alpha pass.
    const AlphaTriSorter::SDrawStats& GetSorterStats() const { return m_CSorterStats; }

private:
    using MaterialItems = std::map<Material*, std::vector<Renderable*>>;
    // An object of the "3DSMax Compliant" order: a top-level scene object
    // and its first visible translucent item, or an item without owner.
    struct SAlphaObject {
        IRenderOwner* m_pRoot;
        Renderable* m_pItem;
    };

    // The frame's lights and transforms, read at the start of every pass.
    void BeginPass(float time);
    // Transform constants, world transform, then the item's own Render.
    void DrawItem(Renderable& item);
    void SetDeclaration(const Material& material);
    void RenderAmbientPass();
    void RenderLightPass();
    void RenderStagePass(int pass);
    void RenderAlphaPass();
    void RenderSortedAlpha();
    void RenderTriangleSortedAlpha();
    void RenderObjectAlpha();
    void SetAlphaStates();
    // c21.., c26.., c36.. from the first five enabled lights; i0.
    void LoadAlphaLightConstants();
    // The item's material with its stage 6 and colour constants; false
    // (nothing set) when it has no material or no stage 6.
    bool ApplyAlphaMaterial(Renderable& item);
    void DrawAlphaItem(Renderable& item);
    void DrawObjectTree(IRenderOwner& owner, int depth);
    // The key the comparison of the strategy orders by, larger first.
    float AlphaKey(Renderable& item, int strategy) const;
    // Indices of keys, largest key first, equal keys in their order.
    void SortAlphaArray(int strategy);
    void RefillAlphaArray();
    void GrowAlphaCapacity(std::uint32_t needed);

    Core& m_rCore;
    IRenderEnvironment* m_pEnvironment = nullptr;
    std::map<int, MaterialItems> m_CGroups;
    std::uint32_t m_dwItemCount = 0;
    std::uint32_t m_dwAlphaCapacity = kInitialAlphaCapacity;
    std::vector<Renderable*> m_aAlpha;  // capacity entries, the first m_dwAlphaUsed in use
    std::uint32_t m_dwAlphaUsed = 0;
    std::unordered_set<const Renderable*> m_CAlphaMembers;
    int m_iAlphaStrategy = eAlphaSphereCentre;
    std::unique_ptr<AlphaTriSorter> m_pSorter;
    bool m_bSorterBuilt = false;
    bool m_bDirty = true;
    AlphaTriSorter::SDrawStats m_CSorterStats;
    // Materials already reported without a vertex declaration.
    std::unordered_set<const Material*> m_CReportedNoDeclaration;

    // The frame, as BeginPass read it.
    float m_fTime = 0.0f;
    std::vector<const fendrel::gfx::Light*> m_aLights;  // the enabled ones
    fendrel::gfx::ColorValue m_CAmbientSum{0, 0, 0, 0};
    fendrel::gfx::Vector3 m_CCamera{0, 0, 0};
    fendrel::gfx::Matrix m_CView{};
    fendrel::gfx::Matrix m_CProjection{};
    fendrel::gfx::Matrix m_CViewProjection{};
    fendrel::gfx::Matrix m_CViewProjectionTransposed{};
    std::vector<float> m_afKeys;
    std::vector<std::uint32_t> m_adwOrder;
    std::vector<Renderable*> m_aSorted;
    std::vector<SAlphaObject> m_aObjects;
};

}  // namespace molvar
