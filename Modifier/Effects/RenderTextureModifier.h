#pragma once
// CRenderTextureModifier ("RenderTexture"): draws the drawing modifier on its
// input slot into a render target of its own, which its output slot carries
// to an effect modifier (CRenderTargetData: the target and this modifier).
//
// Group "Parameters": "Name" ("<RENDERTEXTUREn>", n a process-wide counter
// from 0), "Width" and "Height" ([2,1024], 512; a value outside is clamped
// when applied and the parameter shows the clamped value), "Z-Buffer"
// (true), "Clear-Color" (0, 0, 0, 0). The target (not public) is made at
// construction; size and depth changes re-create it.
//
// Connecting an input sets the input modifier's skip flag (its complex no
// longer processes it; this modifier does, each frame, into the target) and
// points its drawing at the target. A second connection to the occupied slot
// throws "Illegal: A connection to a slot has been tried, when the slot was
// already taken!". Disconnecting undoes both and makes the previous target
// current again. SetEnabled(false) (an effect modifier switched off) hands
// the input back to its complex to draw into the current target.

#include <memory>

#include "Data/BKObject.h"
#include "Data/BKVectors.h"
#include "Modifier/Common/AbstractRenderableModifier.h"
#include "bkcode/DemoSys/BKModifier.h"
#include "engine/core/RenderTarget.h"

namespace Brakko::DemoSys {

class CRenderTextureModifier;

// The render target on a render texture modifier's output, with its owner.
class CRenderTargetData : public CBKModifierData<molvar::RenderTarget> {
public:
    explicit CRenderTargetData(CRenderTextureModifier* owner) : m_pOwner(owner) {}
    CRenderTextureModifier* GetOwner() const { return m_pOwner; }

private:
    CRenderTextureModifier* m_pOwner;
};

class CRenderTextureModifier : public CBKModifier<CRenderTextureModifier>, public CBKAnimatable {
public:
    static constexpr int kMinEdge = 2, kMaxEdge = 1024;

    explicit CRenderTextureModifier(IEntityFactory* factory = nullptr);
    ~CRenderTextureModifier() override;

    CBKString* GetTypeName() override;
    IAnimatable* GetAnimatable() override { return this; }
    void SetInputSlot(size_t slot, IModifierData* data) override;
    // Draws the input (while it is skipped by its complex) into the target,
    // then makes the previous target current again.
    void Process(const int* time) override;

    void SetEnabled(bool on);
    bool IsEnabled() const { return m_bEnabled; }
    molvar::RenderTarget* GetRenderTarget() const { return m_pTarget.get(); }
    molvar::IAbstractRenderableModifier* GetInput() const { return m_pInput; }

    // group "Parameters"
    CBKString m_CName;
    Data::CBKInt m_CWidth;
    Data::CBKInt m_CHeight;
    Data::CBKBool m_CZBuffer;
    molvar::Color m_CClearColor;

private:
    void OnSizeChanged();
    void OnDepthChanged();
    void OnClearColorChanged();
    // The input's owner, or null.
    IEntity* InputOwner() const;

    std::unique_ptr<molvar::RenderTarget> m_pTarget;
    CRenderTargetData m_COutputData{this};
    molvar::IAbstractRenderableModifier* m_pInput = nullptr;
    bool m_bEnabled = true;

    static inline int s_iCounter = 0;
};

}  // namespace Brakko::DemoSys
