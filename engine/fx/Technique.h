#pragma once
// Technique: one technique of an FX material's effect, with its description
// (name, pass count, annotation count) read when the material loads. The
// effect belongs to the material; a technique lives no longer than it.

#include "engine/fx/FXParameter.h"

namespace molvar::fx {

class Technique : public EffectObjectAnnotations {
public:
    Technique(fendrel::fx::Effect* effect, fendrel::fx::Handle handle)
    {
        m_pEffect = effect;
        m_hObject = handle;
        if (effect && handle)
            effect->GetTechniqueDesc(handle, &m_CDesc);
        m_dwAnnotations = m_CDesc.annotations;
    }

    fendrel::fx::Handle GetHandle() const { return m_hObject; }
    const fendrel::fx::TechniqueDesc& GetDesc() const { return m_CDesc; }
    const char* GetName() const { return m_CDesc.name ? m_CDesc.name : ""; }

private:
    fendrel::fx::TechniqueDesc m_CDesc{};
};

}  // namespace molvar::fx
