/*
 * Implements the annotation lookups and the effect-binding side of FX parameters. Init stores the
 * effect and handle and reads the parameter description, whose annotation count the lookups
 * report. Apply later writes the value through Target, either by the stored handle or by a fresh
 * name lookup. A texture parameter holds a texture pointer it does not own. That pointer comes
 * from the effect's default texture, from the texture manager through ReloadTexture, or from
 * BindProcedural, which stops further name reloads.
 */
#include "engine/fx/FXParameter.h"

#include "engine/core/Texture.h"
#include "engine/core/TextureManager.h"
#include "platform/gfx/Device.h"

namespace molvar::fx {

namespace efx = fendrel::fx;
using Brakko::Data::CBKString;

// --- EffectObjectAnnotations ---------------------------------------------------

std::uint32_t EffectObjectAnnotations::GetAnnotationCount() const { return m_dwAnnotations; }

bool EffectObjectAnnotations::FindAnnotationDesc(const char* name, efx::ParameterDesc& desc) const
{
    const efx::Handle annotation = GetAnnotationByName(name);
    // False covers both a missing annotation and a description the effect could not read.
    return annotation && m_pEffect->GetParameterDesc(annotation, &desc) == fendrel::gfx::Res::Ok;
}

efx::ParameterDesc EffectObjectAnnotations::GetAnnotationDesc(std::uint32_t index) const
{
    // Zeroed first so an index without an annotation returns an empty description.
    efx::ParameterDesc desc{};
    if (const efx::Handle annotation = GetAnnotation(index))
        m_pEffect->GetParameterDesc(annotation, &desc);
    return desc;
}

efx::Handle EffectObjectAnnotations::GetAnnotationByName(const char* name) const
{
    // A null effect, object or name gives a null handle without calling the effect, as after
    // Detach.
    return m_pEffect && m_hObject && name ? m_pEffect->GetAnnotationByName(m_hObject, name) : nullptr;
}

efx::Handle EffectObjectAnnotations::GetAnnotation(std::uint32_t index) const
{
    return m_pEffect && m_hObject ? m_pEffect->GetAnnotation(m_hObject, index) : nullptr;
}

// --- FXParameter ---------------------------------------------------------------

FXParameter::FXParameter(Brakko::Data::IObject* value, const char* name) : m_CName(name ? name : ""), m_pValue(value)
{
    m_pValue->SetName(m_CName.c_str());
}

FXParameter::~FXParameter() = default;

void FXParameter::Init(efx::Effect* effect, efx::Handle handle)
{
    m_pEffect = effect;
    m_hObject = handle;
    // Cleared first so a null effect or handle leaves zero annotations rather than the previous
    // description's count.
    m_CDesc = {};
    if (effect && handle)
        effect->GetParameterDesc(handle, &m_CDesc);
    m_dwAnnotations = m_CDesc.annotations;
    m_bInitialised = true;
}

efx::Handle FXParameter::Target(bool byName) const
{
    // By name, the top-level parameter is looked up again on every call; without an effect the
    // stored handle is returned.
    return byName && m_pEffect ? m_pEffect->GetParameterByName(nullptr, m_CName.c_str()) : m_hObject;
}

// --- TextureFXParameter --------------------------------------------------------

TextureFXParameter::TextureFXParameter(const char* name)
    : FXParameter(new CBKString(), name), m_CTextureName(*static_cast<CBKString*>(GetObj()))
{}

void TextureFXParameter::Init(efx::Effect* effect, efx::Handle handle)
{
    FXParameter::Init(effect, handle);
    fendrel::gfx::BaseTexture* texture = nullptr;
    if (effect && effect->GetTexture(handle, &texture) == fendrel::gfx::Res::Ok && texture) {
        // The effect keeps its own reference; this parameter owns none.
        m_pTexture = texture;
        texture->Release();
    }
}

void TextureFXParameter::Apply(bool byName)
{
    if (m_pEffect && m_pTexture)
        m_pEffect->SetTexture(Target(byName), m_pTexture);
}

void TextureFXParameter::SetTextureName(const char* name)
{
    m_CTextureName = name ? name : "";
    ReloadTexture();
}

void TextureFXParameter::ReloadTexture()
{
    if (m_bProcedural || m_CTextureName.GetLength() == 0)
        return;
    TextureManager& manager = TextureManager::Instance();
    // Contains is asked again after Load, so a name that failed to load leaves no texture bound
    // instead of the previous one.
    if (!manager.Contains(m_CTextureName.c_str()))
        manager.Load(m_CTextureName.c_str());
    ITexture* texture = manager.Contains(m_CTextureName.c_str()) ? manager.GetTexture(m_CTextureName.c_str()) : nullptr;
    m_pTexture = texture ? texture->GetDeviceTexture() : nullptr;
}

void TextureFXParameter::BindProcedural(fendrel::gfx::BaseTexture* texture)
{
    m_pTexture = texture;
    // From here ReloadTexture returns at once, so a later name change keeps this texture.
    m_bProcedural = true;
    if (m_pEffect && texture)
        m_pEffect->SetTexture(m_hObject, texture);
}

}  // namespace molvar::fx
