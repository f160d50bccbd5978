#pragma once
// Full-screen effects and the post effects of scenes.
//
//   IEffect          a renderable drawn once per frame as a full-screen
//                    effect (post-processing filters, blurs, feedback,
//                    mixer, plasma; billboards and overlays draw through the
//                    same output rule). BindOutputTarget() is that rule:
//                    a target of its own (SetTarget) is made current and
//                    cleared to its clear colour; otherwise the top of the
//                    render-target stack is made current without clearing,
//                    or the back buffer when the stack is empty.
//   IScenePostEffect an effect a scene runs over its own meshes after its
//                    render queue, with the scene time in seconds.
// Main thread only.

#include "engine/core/RenderTarget.h"
#include "engine/core/RenderTargetStack.h"
#include "engine/core/Renderable.h"

namespace molvar {

class IEffect : public virtual Renderable {
public:
    // A target without a slot throws RenderTarget::Set's CBKException.
    void BindOutputTarget()
    {
        if (RenderTarget* own = GetTarget())
            own->Set(true);
        else
            RenderTargetStack::Instance().Restore(false);
    }
};

class IScenePostEffect {
public:
    virtual ~IScenePostEffect() = default;
    virtual void RenderPostEffect(float time) = 0;
};

}  // namespace molvar
