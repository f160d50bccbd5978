#pragma once
// EffectModifier: the base of the effect modifiers. Its effect (an IEffect
// the concrete modifier owns or is) takes the render target of a render
// texture modifier on input slot 0, or, with nothing connected, grabs what
// was drawn before it in the current target.
//
// Group "Basic Effect Parameters": "Enabled" (true). Switched off, the
// modifier is skipped by its complex and its render texture modifier hands
// its own input to the complex again, so the picture passes unchanged.
//
// Connecting: the effect's SetInput (its exceptions propagate and nothing is
// connected), then the render texture modifier is skipped by its complex
// (this modifier processes it) and "Enabled" is applied to it. Data whose
// owner is not a render texture modifier throws "UpdateEnabled could not
// access the input expected of type RenderTextureModifier.". Disconnecting
// hands the render texture modifier back to its complex and puts the effect
// into grab mode.
//
// Not made by a factory; its concrete modifiers are.

#include "Data/BKObject.h"
#include "Modifier/Common/AbstractRenderableModifier.h"
#include "engine/fx/IEffect.h"

namespace Brakko::DemoSys {

class CRenderTextureModifier;

class EffectModifier : public molvar::AbstractRenderableModifier<EffectModifier> {
public:
    explicit EffectModifier(IEntityFactory* factory = nullptr);
    ~EffectModifier() override;

    void SetInputSlot(size_t slot, IModifierData* data) override;
    // The render texture modifier first (when this modifier processes it),
    // then the effect at the time in seconds.
    void Process(const int* time) override;

    molvar::IEffect* GetEffect() const { return m_pEffect; }
    CRenderTextureModifier* GetInputOwner() const;

    // group "Basic Effect Parameters"
    Data::CBKBool m_CEnabled;

protected:
    // The concrete modifier's effect (also the bridge's renderable).
    void SetEffect(molvar::IEffect* effect);
    void UpdateEnabled();

    IModifierData* m_pInputData = nullptr;
    molvar::IEffect* m_pEffect = nullptr;
};

}  // namespace Brakko::DemoSys
