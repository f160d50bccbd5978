#pragma once
// The bridge between engine renderables and the demo graph.
//
//   IAbstractRenderableModifier    the data a drawing modifier hands on through
//                                  its output slot (typed "class molvar::
//                                  IAbstractRenderableModifier"): the renderable it
//                                  draws and the render target it draws into,
//                                  which a render texture modifier sets (null:
//                                  the current target)
//   AbstractRenderableModifier<T>  a modifier owning such a bridge: each frame it
//                                  hands the renderable that target and renders
//                                  it at the demo time in seconds
//
// A process-wide counter counts live bridges. Main thread only.

#include "bkcode/DemoSys/BKModifier.h"
#include "bkcode/DemoSys/BKParam.h"
#include "engine/core/Renderable.h"

namespace molvar {

class RenderTarget;

using Brakko::DemoSys::CBKAnimatable;
using Brakko::DemoSys::CBKModifier;
using Brakko::DemoSys::CBKModifierData;
using Brakko::DemoSys::IAnimatable;
using Brakko::DemoSys::IEntity;
using Brakko::DemoSys::IEntityFactory;

class IAbstractRenderableModifier : public CBKModifierData<IAbstractRenderableModifier>, public CBKAnimatable {
public:
    IAbstractRenderableModifier() : CBKModifierData<IAbstractRenderableModifier>(this) { ++s_iLiveCount; }
    ~IAbstractRenderableModifier() override { --s_iLiveCount; }
    IAbstractRenderableModifier(const IAbstractRenderableModifier&) = delete;
    IAbstractRenderableModifier& operator=(const IAbstractRenderableModifier&) = delete;

    // Not owned; null when the modifier draws nothing (yet).
    IAbstractRenderable* GetRenderable() const { return m_pRenderable; }
    void SetRenderable(IAbstractRenderable* renderable) { m_pRenderable = renderable; }
    // The target a render texture modifier gave this drawing; null: the current one.
    RenderTarget* GetRenderTarget() const { return m_pRenderTarget; }
    void SetRenderTarget(RenderTarget* target) { m_pRenderTarget = target; }
    // The modifier this data comes from.
    virtual IEntity* GetOwnerEntity() = 0;

    static int GetLiveCount() { return s_iLiveCount; }

protected:
    // Hands the renderable the target and draws it at time milliseconds.
    void RenderBridge(const int* time)
    {
        if (!m_pRenderable)
            return;
        m_pRenderable->SetTarget(m_pRenderTarget);
        m_pRenderable->Render(time ? static_cast<float>(*time) / 1000.0f : 0.0f);
    }

    IAbstractRenderable* m_pRenderable = nullptr;
    RenderTarget* m_pRenderTarget = nullptr;

private:
    static inline int s_iLiveCount = 0;
};

template <class T>
class AbstractRenderableModifier : public IAbstractRenderableModifier, public CBKModifier<T> {
public:
    explicit AbstractRenderableModifier(IEntityFactory* factory = nullptr) : CBKModifier<T>(factory) {}

    IAnimatable* GetAnimatable() override { return this; }
    IEntity* GetOwnerEntity() override { return this; }
    void Process(const int* time) override { RenderBridge(time); }
};

}  // namespace molvar
