#include "Modifier/Effects/EffectPostProcessingModifier.h"

#include <algorithm>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKMethodPtr.h"

namespace Brakko::DemoSys {

using Brakko::Common::CBKMethodPtr;
using Brakko::Data::Exceptions::CBKException;

CEffectPostProcessingModifier::CEffectPostProcessingModifier(IEntityFactory* factory) : EffectModifier(factory)
{
    m_pProcessor = std::make_unique<molvar::EffectFilePostProcessor>(512u, 512u);
    SetEffect(m_pProcessor.get());

    m_CFileName.SetRange("Effect File (*.fx)|*.fx|All Files (*.*)|*.*");
    m_CScratchWidth = 512;
    m_CScratchWidth.SetRange("[1,2048]");
    m_CScratchHeight = 512;
    m_CScratchHeight.SetRange("[1,2048]");
    m_CMatchBackBuffer = true;
    m_CMatchBackBuffer.SetRange("true,false");

    using Callback = CBKMethodPtr<CEffectPostProcessingModifier>;
    auto sizing = [this] {
        return CBKSmartPtr<IMethodPtr>(new Callback(this, &CEffectPostProcessingModifier::ApplyScratchSize));
    };
    auto* general = AddGizmo("General");
    general->AddParam(&m_CFileName, "Filename",
                      CBKSmartPtr<IMethodPtr>(new Callback(this, &CEffectPostProcessingModifier::OnFileNameChanged)));
    general->AddParam(&m_CScratchWidth, "Scratch Texture Width", sizing());
    general->AddParam(&m_CScratchHeight, "Scratch Texture Height", sizing());
    general->AddParam(&m_CMatchBackBuffer, "Match Scratch Texture to BB Size", sizing());
    general->AddParam(&m_CFXParameters, "FX Parameters");
}

CEffectPostProcessingModifier::~CEffectPostProcessingModifier()
{
    // The effect goes with the processor; the base must not reach it after.
    m_CHost.Clear(m_CFXParameters);
}

CBKString* CEffectPostProcessingModifier::GetTypeName()
{
    static CBKString name("Effects\\Post Processing");
    return &name;
}

void CEffectPostProcessingModifier::OnFileNameChanged()
{
    if (!m_pProcessor)
        return;
    const bool wasEmpty = m_CFXParameters.GetParams().IsEmpty();
    m_CHost.Clear(m_CFXParameters);
    const int previousTechnique = m_CHost.GetTechniques().GetKey();
    molvar::EffectFilePostProcessor* processor = m_pProcessor.get();
    processor->SetTechniqueIndex(0);
    try {
        molvar::fx::FXMaterial& material = *processor->GetFXMaterial();
        material.Load(m_CFileName.c_str());
        m_CHost.Fill(material, m_CFXParameters, [processor](int index) {
            if (index >= 0)
                processor->SetTechniqueIndex(static_cast<std::uint32_t>(index));
        });
        if (previousTechnique >= 0 && static_cast<std::size_t>(previousTechnique) < material.GetTechniques().size()) {
            m_CHost.GetTechniques().SetKey(previousTechnique);
            processor->SetTechniqueIndex(static_cast<std::uint32_t>(previousTechnique));
        }
        if (wasEmpty)
            ApplyScratchSize();
    } catch (const CBKException&) {
        // The exception writes its message to the error log as it goes; the
        // modifier keeps what was built (the editing tool sees the log).
    }
}

void CEffectPostProcessingModifier::ApplyScratchSize()
{
    if (!m_pProcessor)
        return;
    if (m_CMatchBackBuffer.Get()) {
        m_pProcessor->MatchPrimarySize();
        return;
    }
    m_CScratchWidth = std::clamp(m_CScratchWidth.Get(), kMinScratch, kMaxScratch);
    m_CScratchHeight = std::clamp(m_CScratchHeight.Get(), kMinScratch, kMaxScratch);
    m_pProcessor->ResizeScratch(static_cast<std::uint32_t>(m_CScratchWidth.Get()),
                                static_cast<std::uint32_t>(m_CScratchHeight.Get()));
}

}  // namespace Brakko::DemoSys
