/*
 * Implements what all effect modifiers share: the Enabled parameter, a render-target input slot,
 * and a link to the render texture modifier that owns that target. Connecting, disconnecting and
 * changes to Enabled keep that owner's enabled and skip flags in step with this modifier's own
 * skip flag.
 */
#include "Modifier/Effects/EffectModifier.h"

#include "Modifier/Effects/RenderTextureModifier.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKMethodPtr.h"
#include "engine/fx/PostProcessingFX.h"

namespace Brakko::DemoSys {

using Brakko::Common::CBKMethodPtr;
using Brakko::Data::Exceptions::CBKException;

EffectModifier::EffectModifier(IEntityFactory* factory) : AbstractRenderableModifier(factory)
{
    m_CEnabled = true;
    m_CEnabled.SetRange("true,false");
    AddGizmo("Basic Effect Parameters")
        ->AddParam(&m_CEnabled, "Enabled",
                   CBKSmartPtr<IMethodPtr>(new CBKMethodPtr<EffectModifier>(this, &EffectModifier::UpdateEnabled)));
    AddInputSlot<molvar::RenderTarget>();
}

EffectModifier::~EffectModifier()
{
    // Hands the render texture modifier back to its complex, so it is not left skipped with
    // nothing processing it.
    if (CRenderTextureModifier* owner = GetInputOwner())
        owner->SetSkip(false);
}

void EffectModifier::SetEffect(molvar::IEffect* effect)
{
    m_pEffect = effect;
    SetRenderable(effect);
}

CRenderTextureModifier* EffectModifier::GetInputOwner() const
{
    auto* data = dynamic_cast<CRenderTargetData*>(m_pInputData);
    return data ? data->GetOwner() : nullptr;
}

void EffectModifier::SetInputSlot(size_t slot, IModifierData* data)
{
    // Only a post-processing effect takes the target as input; any other effect connects without a
    // SetInput call.
    auto* postProcessing = dynamic_cast<molvar::PostProcessingFX*>(m_pEffect);
    if (data) {
        if (m_pEffect) {
            if (!dynamic_cast<CRenderTargetData*>(data))
                throw CBKException("UpdateEnabled could not access the input expected of type RenderTextureModifier.");
            if (postProcessing)
                postProcessing->SetInput(static_cast<molvar::RenderTarget*>(data->Get()));
        }
        CBKModifier::SetInputSlot(slot, data);
        if (!m_pEffect)
            return;
        m_pInputData = data;
        // The owner is skipped before UpdateEnabled runs; with Enabled false, UpdateEnabled then
        // disables the owner, which hands its input back.
        GetInputOwner()->SetSkip(true);
        UpdateEnabled();
        return;
    }
    CBKModifier::SetInputSlot(slot, nullptr);
    if (!m_pEffect)
        return;
    if (CRenderTextureModifier* owner = GetInputOwner()) {
        owner->SetEnabled(true);
        owner->SetSkip(false);
    }
    m_pInputData = nullptr;
    if (postProcessing)
        postProcessing->SetInput(nullptr);
}

void EffectModifier::UpdateEnabled()
{
    const bool enabled = m_CEnabled.Get();
    if (m_pInputData) {
        CRenderTextureModifier* owner = GetInputOwner();
        if (!owner)
            throw CBKException("UpdateEnabled could not access the input expected of type RenderTextureModifier.");
        owner->SetEnabled(enabled);
    }
    SetSkip(!enabled);
}

void EffectModifier::Process(const int* time)
{
    // The owner is processed here only while it is skipped, so its drawing into the target comes
    // before the effect reads that target.
    if (CRenderTextureModifier* owner = GetInputOwner(); owner && owner->GetSkip()) {
        owner->SetRenderContext(GetRenderContext());
        owner->Process(time);
    }
    if (m_pEffect)
        RenderBridge(time);
}

}  // namespace Brakko::DemoSys
