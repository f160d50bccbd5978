#pragma once
// CPluginFactory: the player's own plugin factory ("<internal>").
//
// Built-in entity types live in libraries that build on this one (Modifier/,
// Controllers/, app/), so they register themselves here from the player's
// start-up, each at its fixed position of the built-in table. Whatever the
// order of registration, the factories are listed in table order, which is
// the order the editing tool sees.

#include "bkcode/DemoSys/BKEntityFactory.h"

namespace Brakko::DemoSys {

// Positions of the built-in modifier table.
enum EBuiltInModifier {
    eOGGTuneModifier = 0,           // COGGPlayerModifier, "OGG Tune"
    eGlobalModifier = 1,            // CGlobalModifier, "$GLOBAL"
    eTimeLineModifier = 2,          // CTimeLineModifier, "Misc\TimeLine"
    eEntitySelectorModifier = 3,    // CEntitySelectorModifier, "Entity Selector"
    eOverlayModifier = 4,           // CBillBoardModifier, "Overlay"
    eSceneModifier = 5,             // CSceneModifier, "Scene"
    eCameraModifier = 6,            // CCameraModifier, "Scene Part\Camera"
    eLightModifier = 7,             // CLightModifier, "Scene Part\Light"
    eMeshWobblerModifier = 8,       // CMeshWobblerModifier, "Effects\Mesh-Wobbel"
    eMeshInstanceModifier = 9,      // CMeshInstanceModifier, "Scene Part\Mesh Instance"
    eMaterialModifier = 10,         // CMaterialModifier, "Scene Part\Material"
    eBlurModifier = 11,             // CBlurModifier, "Effects\Directional Blur"
    eFeedbackModifier = 12,         // CFeedbackModifier, "Effects\Feedback"
    ePSysManagerModifier = 13,      // CParticleSystemManagerModifier
    ePSysBasicModifier = 14,        // CPSysBasicModifier
    eForceModifier = 15,            // CForceModifier, "PSys\Force"
    ePlasmaModifier = 16,           // CPlasmaModifier, "Effects\Plasma"
    eAnimModifier = 17,             // CAnimModifier, "Animation"
    ePSysRainModifier = 18,         // CPSysRainModifier
    ePSysSplashModifier = 19,       // CPSysSplashModifier
    ePSysSparksModifier = 20,       // CPSysSparksModifier
    ePSysSmokeModifier = 21,        // CPSysSmokeModifier
    eBillboard3DModifier = 22,      // CBillBoardModifier3D, "Scene Part\Billboard"
    eTextModifier = 23,             // CTextModifier, "Misc\Text"
    eRenderTextureModifier = 24,    // CRenderTextureModifier, "RenderTexture"
    eTextureModifier = 25,          // CTextureModifier, "Texture"
    eFXMaterialModifier = 26,       // CFXMaterialModifier, "Scene Part\FX Material"
    eMaterialManagerModifier = 27,  // CMaterialManagerModifier, "Misc\Material Manager"
    eHWBlurModifier = 28,           // CHWBlurModifier, "Effects\Convolution Blur"
    ePostProcessingModifier = 29,   // CEffectPostProcessingModifier, "Effects\Post Processing"
    eGlareModifier = 30,            // CGlareModifier, "Effects\Glare"
    eRibbonModifier = 31,           // CRibbonModifier, "Effects\Ribbon"
    eMixerModifier = 32,            // MixerModifier, "Effects\Mixer"
    eHWBlur20Modifier = 33,         // CHWBlur20Modifier, "Effects\Convolution Blur (ps 2.0)"
    eMotionBlurModifier = 34,       // MotionBlur, "Effects\Per-Mesh-Motionblur"
};

// Positions of the built-in controller table.
enum EBuiltInController {
    eHoldController = 0,           // "Hold Controller"
    eLinearInterpolatorController = 1,  // "Lin Interpol"
    eCatmullRomController = 2,     // "Catmull-Rom"
    ePerlinNoiseController = 3,    // "Perlin Noise"
    eNoiseController = 4,          // "Incoherent Noise"
    eSineController = 5,           // "Sine"
    eIntMixerController = 6,       // CMixerController<CBKObject<int,int>>
    eFloatMixerController = 7,     // CMixerController<CBKObject<float,float>>
    eSynchController = 8,          // "Syncher"
};

class CPluginFactory : public CBKPluginFactory {
public:
    // The process-wide built-in plugin factory.
    static CPluginFactory& Instance();

    CPluginFactory() = default;

    // Registers (or replaces) the factory at a table position; takes ownership.
    void RegisterModifier(int position, IEntityFactory* factory);
    void RegisterController(int position, IEntityFactory* factory);

    bool HasModifier(int position) const;
    bool HasController(int position) const;

private:
    static void Register(CBKArray<int>& positions, FactoryList& list, int position, IEntityFactory* factory);
    static bool Has(const CBKArray<int>& positions, int position);

    // The table position of each entry of the factory lists (ascending).
    CBKArray<int> m_aModifierPositions;
    CBKArray<int> m_aControllerPositions;
};

}  // namespace Brakko::DemoSys
