/*
 * Implements the render texture modifier, which owns a render target and publishes it on its
 * output with itself as owner. While enabled, it marks its connected input skipped and points that
 * input's drawing at the target. Process then draws the input into the target and restores the
 * previous target. SetEnabled(false) and disconnecting undo both steps.
 */
#include "Modifier/Effects/RenderTextureModifier.h"

#include <algorithm>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKMethodPtr.h"
#include "engine/core/RenderTargetStack.h"

namespace Brakko::DemoSys {

using Brakko::Common::CBKMethodPtr;
using Brakko::Data::Exceptions::CBKException;

CRenderTextureModifier::CRenderTextureModifier(IEntityFactory* factory) : CBKModifier(factory)
{
    // The counter is post-incremented, so the first modifier is named <RENDERTEXTURE0> and the
    // next <RENDERTEXTURE1>; since it is never decremented, names are not reused.
    m_CName = CBKString::FromFormat("<RENDERTEXTURE%d>", s_iCounter++);
    m_CWidth = 512;
    m_CWidth.SetRange("[2,1024]");
    m_CHeight = 512;
    m_CHeight.SetRange("[2,1024]");
    m_CZBuffer = true;
    m_CZBuffer.SetRange("true,false");
    m_CClearColor.SetRGBA(0, 0, 0, 0);

    using Callback = CBKMethodPtr<CRenderTextureModifier>;
    auto* group = AddGizmo("Parameters");
    group->AddParam(&m_CName, "Name");
    group->AddParam(&m_CWidth, "Width",
                    CBKSmartPtr<IMethodPtr>(new Callback(this, &CRenderTextureModifier::OnSizeChanged)));
    group->AddParam(&m_CHeight, "Height",
                    CBKSmartPtr<IMethodPtr>(new Callback(this, &CRenderTextureModifier::OnSizeChanged)));
    group->AddParam(&m_CZBuffer, "Z-Buffer",
                    CBKSmartPtr<IMethodPtr>(new Callback(this, &CRenderTextureModifier::OnDepthChanged)));
    group->AddParam(&m_CClearColor, "Clear-Color",
                    CBKSmartPtr<IMethodPtr>(new Callback(this, &CRenderTextureModifier::OnClearColorChanged)));

    AddInputSlot<molvar::IAbstractRenderableModifier>();
    // The target is created at 512 by 512 to match the size defaults above, and its clear colour
    // is taken from the parameter.
    m_pTarget = std::make_unique<molvar::RenderTarget>(m_CName.c_str(), 512u, 512u, true, false);
    m_pTarget->SetClearColor(m_CClearColor.GetPacked());
    m_COutputData.Set(m_pTarget.get());
    m_COutput.Add(&m_COutputData);
}

CRenderTextureModifier::~CRenderTextureModifier()
{
    if (m_pInput) {
        m_pInput->SetRenderTarget(nullptr);
        if (IEntity* owner = InputOwner())
            owner->SetSkip(false);
    }
}

CBKString* CRenderTextureModifier::GetTypeName()
{
    static CBKString name("RenderTexture");
    return &name;
}

IEntity* CRenderTextureModifier::InputOwner() const { return m_pInput ? m_pInput->GetOwnerEntity() : nullptr; }

void CRenderTextureModifier::SetInputSlot(size_t slot, IModifierData* data)
{
    if (data) {
        // The occupied-slot check comes before any state changes, so a rejected second connection
        // leaves the first one in place.
        if (GetInputSlot(slot) != nullptr)
            throw CBKException("Illegal: A connection to a slot has been tried, when the slot was already taken!");
        auto* input = static_cast<molvar::IAbstractRenderableModifier*>(data->Get());
        CBKModifier::SetInputSlot(slot, data);
        m_pInput = input;
        // Data that carries no renderable modifier is still recorded in the slot, but the skip and
        // target set-up is not done.
        if (!input)
            return;
        if (IEntity* owner = InputOwner())
            owner->SetSkip(m_bEnabled);
        // While this modifier is disabled, the input stays with its complex and draws into the
        // current target.
        input->SetRenderTarget(m_bEnabled ? m_pTarget.get() : nullptr);
        return;
    }
    if (m_pInput) {
        m_pInput->SetRenderTarget(nullptr);
        if (IEntity* owner = InputOwner())
            owner->SetSkip(false);
        m_pInput = nullptr;
        // The previous target is made current again, since drawing into this one left it current.
        molvar::RenderTargetStack::Instance().Restore(false);
    }
    CBKModifier::SetInputSlot(slot, nullptr);
}

void CRenderTextureModifier::Process(const int* time)
{
    IEntity* owner = InputOwner();
    // Nothing is drawn when the input's owner is not skipped, because its complex already
    // processes it.
    if (!owner || !owner->GetSkip())
        return;
    owner->SetRenderContext(GetRenderContext());
    owner->Process(time);
    // The drawing above made the target current; what follows draws where
    // this modifier was asked to.
    molvar::RenderTargetStack::Instance().Restore(false);
}

void CRenderTextureModifier::SetEnabled(bool on)
{
    // A repeated call with the same value does nothing, so the flags are not set again and Restore
    // is not called twice.
    if (on == m_bEnabled)
        return;
    m_bEnabled = on;
    if (!m_pInput)
        return;
    if (IEntity* owner = InputOwner())
        owner->SetSkip(on);
    m_pInput->SetRenderTarget(on ? m_pTarget.get() : nullptr);
    if (!on)
        molvar::RenderTargetStack::Instance().Restore(false);
}

void CRenderTextureModifier::OnSizeChanged()
{
    // Example: a width of 1 becomes 2 and a height of 4000 becomes 1024, and both are written back
    // so the parameters show the size the target uses.
    m_CWidth = std::clamp(m_CWidth.Get(), kMinEdge, kMaxEdge);
    m_CHeight = std::clamp(m_CHeight.Get(), kMinEdge, kMaxEdge);
    m_pTarget->Resize(static_cast<unsigned>(m_CWidth.Get()), static_cast<unsigned>(m_CHeight.Get()));
}

void CRenderTextureModifier::OnDepthChanged() { m_pTarget->SetDepth(m_CZBuffer.Get()); }

void CRenderTextureModifier::OnClearColorChanged() { m_pTarget->SetClearColor(m_CClearColor.GetPacked()); }

}  // namespace Brakko::DemoSys
