/*
 * Implements the post-processing modifier, which owns an EffectFilePostProcessor as its effect. A
 * change of file name loads the effect file into the processor's FX material and shows its
 * techniques and parameters through a CFXParameterHost. A live-reload scope set up during loading
 * calls ReloadEffectFile, which reloads and carries values and controllers over by name and type.
 */
#include "Modifier/Effects/EffectPostProcessingModifier.h"

#include <algorithm>
#include <string>
#include <vector>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKMethodPtr.h"
#include "bkcode/DemoSys/BKController.h"
#include "io/BKLiveReload.h"

namespace Brakko::DemoSys {

using Brakko::Common::CBKMethodPtr;
using Brakko::Data::Exceptions::CBKException;

CEffectPostProcessingModifier::CEffectPostProcessingModifier(IEntityFactory* factory) : EffectModifier(factory)
{
    // The processor starts at 512 by 512, which matches the defaults of the two scratch parameters
    // set below.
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
    // This is read before clearing: an empty container means nothing was shown yet, and in that
    // case the scratch size is applied after the load succeeds.
    const bool wasEmpty = m_CFXParameters.GetParams().IsEmpty();
    m_CHost.Clear(m_CFXParameters);
    // This is read after Clear, which leaves the technique items in place until Fill removes them,
    // so the key is still the previous choice.
    const int previousTechnique = m_CHost.GetTechniques().GetKey();
    molvar::EffectFilePostProcessor* processor = m_pProcessor.get();
    // Index 0 is set before loading so that the processor never keeps an index the new material
    // may not have.
    processor->SetTechniqueIndex(0);
    try {
        molvar::fx::FXMaterial& material = *processor->GetFXMaterial();
        // While editing, a change of the file or of an include loads it again.
        CBKReloadScope reloading(this, [this](std::string& error) { return ReloadEffectFile(error); });
        material.Load(m_CFileName.c_str());
        m_CHost.Fill(material, m_CFXParameters, [processor](int index) {
            if (index >= 0)
                processor->SetTechniqueIndex(static_cast<std::uint32_t>(index));
        });
        // Example: technique 2 was chosen before and the new file has 3 techniques, so 2 is
        // restored; with only 2 techniques the selection stays at 0, as Fill set it, and a
        // negative key is ignored.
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

bool CEffectPostProcessingModifier::ReloadEffectFile(std::string& error)
{
    // A file that does not compile now keeps the effect that runs.
    if (!molvar::fx::FXMaterial::Compiles(m_CFileName.c_str(), error))
        return false;
    // The values set or animated keep going where the new effect has a
    // parameter of the same name and type.
    struct SKept {
        std::string name;
        Brakko::Data::IType* type;
        std::string value;
        std::vector<IController*> controllers;
    };
    std::vector<SKept> kept;
    for (CBKParam* param : m_CFXParameters.GetParams()) {
        // The value is kept in string form together with its type pointer, so it can be restored
        // after the rebuild and checked against the new parameter's type.
        SKept entry{param->GetName(), param->GetObj()->GetType(), param->GetObj()->ToString(), {}};
        for (IController* controller : param->GetControllers())
            entry.controllers.push_back(controller);
        kept.push_back(std::move(entry));
    }
    // OnFileNameChanged rebuilds the container, so the CBKParam pointers taken above are not used
    // again and each name is looked up afresh.
    OnFileNameChanged();
    if (!m_pProcessor->GetFXMaterial()->IsLoaded()) {
        error = "the effect compiled but could not be loaded";
        return false;
    }
    for (const SKept& entry : kept) {
        CBKParam* param = GetParamByName(CBKString(entry.name.c_str()));
        // A parameter that is gone or has changed type is skipped and keeps the new effect's
        // default.
        if (!param || param->GetObj()->GetType() != entry.type)
            continue;
        param->SetFromString(entry.value.c_str());
        for (IController* controller : entry.controllers)
            controller->AttachTo(param);
    }
    return true;
}

void CEffectPostProcessingModifier::ApplyScratchSize()
{
    if (!m_pProcessor)
        return;
    if (m_CMatchBackBuffer.Get()) {
        // Matching the back buffer ignores the width and height parameters.
        m_pProcessor->MatchPrimarySize();
        return;
    }
    // Clamping writes back into the parameters, so a width of 4096, for example, is shown and used
    // as 2048.
    m_CScratchWidth = std::clamp(m_CScratchWidth.Get(), kMinScratch, kMaxScratch);
    m_CScratchHeight = std::clamp(m_CScratchHeight.Get(), kMinScratch, kMaxScratch);
    m_pProcessor->ResizeScratch(static_cast<std::uint32_t>(m_CScratchWidth.Get()),
                                static_cast<std::uint32_t>(m_CScratchHeight.Get()));
}

}  // namespace Brakko::DemoSys
