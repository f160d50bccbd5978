/*
 * Builds the parameter entries through which an FX material's techniques and parameters appear in
 * a container. Fill rebuilds the technique enumeration and wraps each material parameter in a
 * CBKParam, and Clear empties the container before it drops those entries. The change call-backs
 * wrap std::function, so lambdas can serve as CBKParam hooks.
 */
#include "Modifier/Common/FXParameterHost.h"

#include <string>
#include <utility>

#include "bkcode/common/BKMethodPtr.h"

namespace Brakko::DemoSys {

namespace efx = fendrel::fx;

namespace {

// A change call-back running a function.
class CFunctionCallback : public IMethodPtr {
public:
    explicit CFunctionCallback(std::function<void()> function) : m_pfnFunction(std::move(function)) {}
    // An empty function is skipped, so a call-back built from an empty hook does nothing.
    void Invoke() override
    {
        if (m_pfnFunction)
            m_pfnFunction();
    }

private:
    std::function<void()> m_pfnFunction;
};

CBKSmartPtr<IMethodPtr> Callback(std::function<void()> function)
{
    return CBKSmartPtr<IMethodPtr>(new CFunctionCallback(std::move(function)));
}

}  // namespace

void CFXParameterHost::Clear(Data::CBKParamContainer& container)
{
    // The container is cleared first because it holds raw pointers to the CBKParam objects that
    // are released just after.
    container.Clear();
    m_pTechniquesParam.reset();
    m_aShown.clear();
}

void CFXParameterHost::Fill(molvar::fx::FXMaterial& material, Data::CBKParamContainer& container,
                            std::function<void(int)> onTechnique)
{
    // The keys are copied out before removal so that the item list is not changed while it is
    // being iterated.
    std::vector<int> oldKeys;
    for (const auto& item : m_CTechniques.GetItems())
        oldKeys.push_back(item.key);
    for (int key : oldKeys)
        m_CTechniques.RemoveItem(key);
    const molvar::fx::FXMaterial::TechniqueList& techniques = material.GetTechniques();
    if (!techniques.empty()) {
        for (std::size_t i = 0; i < techniques.size(); ++i)
            m_CTechniques.AddItem(static_cast<int>(i), techniques[i]->GetName());
        m_CTechniques.SetKey(0);
        m_pTechniquesParam = std::make_unique<CBKParam>(&m_CTechniques, "techniques", Callback([this, onTechnique] {
            if (onTechnique)
                onTechnique(m_CTechniques.GetKey());
        }));
        container.Add(m_pTechniquesParam.get());
    }
    for (const std::shared_ptr<molvar::fx::FXParameter>& parameter : material.GetParameters()) {
        SShown shown;
        shown.m_pParameter = parameter;
        auto* texture = dynamic_cast<molvar::fx::TextureFXParameter*>(parameter.get());
        // A parameter named "INPUT_TEXTURE" falls through to the plain branch below, so it gets no
        // file-name field.
        if (texture && std::string(parameter->GetName()) != "INPUT_TEXTURE") {
            shown.m_pFileName = std::make_unique<CBKString>(texture->GetTextureName());
            shown.m_pFileName->SetRange(kTextureFilter);
            CBKString* fileName = shown.m_pFileName.get();
            shown.m_pParam = std::make_unique<CBKParam>(
                fileName, parameter->GetName(),
                Callback([texture, fileName, keep = std::weak_ptr<molvar::fx::FXParameter>(parameter)] {
                    if (!keep.expired())
                        texture->SetTextureName(fileName->c_str());
                }));
        } else {
            shown.m_pParam = std::make_unique<CBKParam>(parameter->GetObj(), parameter->GetName());
        }
        container.Add(shown.m_pParam.get());
        m_aShown.push_back(std::move(shown));
    }
}

}  // namespace Brakko::DemoSys
