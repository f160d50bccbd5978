#pragma once
// CFXParameterHost: shows an FX material's parameters in a parameter
// container, for the modifiers that host FX materials (FX material,
// post-processing, mixer).
//
// Fill: when the material has techniques, a "techniques" enumeration (value =
// technique index, text = its name) whose change calls the technique hook;
// then every FXParameter in order: a texture parameter not named
// "INPUT_TEXTURE" as a file-name parameter whose change sets the texture name
// and reloads it; any other as a parameter over its own value object, so
// setting or animating it changes what the material writes next.
//
// The host keeps a reference to every parameter it shows, so a reload of the
// material never frees one still listed. Clear empties the container and
// drops them.

#include <functional>
#include <memory>
#include <vector>

#include "Data/BKEnum.h"
#include "bkcode/DemoSys/BKParam.h"
#include "engine/fx/FXMaterial.h"

namespace Brakko::DemoSys {

class CFXParameterHost {
public:
    static constexpr const char* kTextureFilter =
        "JPG Files (*.jpg)|*.jpg|Bitmap Files (*.bmp)|*.bmp|TGA Files (*.tga)|*.tga|PNG Files (*.png)|*.png|All "
        "Files (*.*)|*.*";

    CFXParameterHost() = default;
    CFXParameterHost(const CFXParameterHost&) = delete;
    CFXParameterHost& operator=(const CFXParameterHost&) = delete;

    // Appends to the container (Clear it first). Throws what the material
    // throws; what was added so far stays.
    void Fill(molvar::fx::FXMaterial& material, Data::CBKParamContainer& container,
              std::function<void(int)> onTechnique);
    void Clear(Data::CBKParamContainer& container);

    Data::CBKEnum& GetTechniques() { return m_CTechniques; }
    bool HasTechniques() const { return m_pTechniquesParam != nullptr; }

private:
    struct SShown {
        std::shared_ptr<molvar::fx::FXParameter> m_pParameter;
        std::unique_ptr<CBKString> m_pFileName;  // texture parameters only
        std::unique_ptr<CBKParam> m_pParam;
    };
    std::vector<SShown> m_aShown;
    Data::CBKEnum m_CTechniques;
    std::unique_ptr<CBKParam> m_pTechniquesParam;
};

}  // namespace Brakko::DemoSys
