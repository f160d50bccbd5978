#pragma once
// CEffectPostProcessingModifier ("Effects\Post Processing"): an effect file
// drawn as a full-screen pass over its input (a render texture modifier's
// target) or, without input, over what was drawn before it.
//
// Group "General": "Filename" (an effect file, opened through the stream
// dispatcher), "Scratch Texture Width" / "Height" ([1,2048], 512; clamped
// when applied), "Match Scratch Texture to BB Size" (true), "FX Parameters"
// (the effect's techniques and parameters, CFXParameterHost).
//
// A new "Filename" loads the effect into the processor's FX material and
// shows its parameters again; the technique chosen before stays selected
// when the new effect has that many. A load that fails leaves its message in
// the error log (the effect compiler's "file(line): error" lines with it) and
// the modifier draws nothing until a file loads.

#include <memory>
#include <string>

#include "Data/BKObject.h"
#include "Modifier/Common/FXParameterHost.h"
#include "Modifier/Effects/EffectModifier.h"
#include "engine/fx/PostProcessingFX.h"

namespace Brakko::DemoSys {

class CEffectPostProcessingModifier : public EffectModifier {
public:
    static constexpr int kMinScratch = 1, kMaxScratch = 2048;

    explicit CEffectPostProcessingModifier(IEntityFactory* factory = nullptr);
    ~CEffectPostProcessingModifier() override;

    CBKString* GetTypeName() override;
    molvar::EffectFilePostProcessor* GetProcessor() const { return m_pProcessor.get(); }
    Data::CBKParamContainer& GetFXParameters() { return m_CFXParameters; }

    // group "General"
    CBKString m_CFileName;
    Data::CBKInt m_CScratchWidth;
    Data::CBKInt m_CScratchHeight;
    Data::CBKBool m_CMatchBackBuffer;
    Data::CBKParamContainer m_CFXParameters;

private:
    void OnFileNameChanged();
    // Live reload: the file (or an include) changed on disk.
    bool ReloadEffectFile(std::string& error);
    void ApplyScratchSize();

    std::unique_ptr<molvar::EffectFilePostProcessor> m_pProcessor;
    CFXParameterHost m_CHost;
};

}  // namespace Brakko::DemoSys
