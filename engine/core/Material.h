// Material: how a sub-mesh is lit and textured with the fixed-function
// pipeline. Material colours, specular and vertex-colour switches, alpha
// blending with its blend factors, and seven stage slots that the render
// queue uses for its passes:
//
//   slot 0      ambient pass
//   slot 1      per-light pass
//   slots 2-5   additive passes 2 to 5 (slot 2's factor is copied here)
//   slot 4      per-light repetition of the generic alpha path
//   slot 6      main stage of transparent objects
//
// A Material is a Ressource shared by name through a material manager and
// travels through modifier slots as typed data ("class molvar::Material").
// Its record (Serialize/Deserialize) is the standard material record of
// scene files. Apply sets its states through Core::Instance().
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "Data/BKObject.h"
#include "Data/BKVectors.h"
#include "Data/Serialization/BKSerializable.h"
#include "engine/core/Ressource.h"
#include "engine/core/ShaderStage.h"
#include "platform/gfx/GfxTypes.h"

namespace fendrel::gfx {
class VertexDeclaration;
}

namespace molvar {

class IFXMaterialOperations;

enum class EMaterialType : int { eStandard = 0, eFX = 1, eParticle = 2 };

class Material : public Ressource, public Brakko::Data::Serialization::CBKSerializable {
public:
    static constexpr int kStageSlots = 7;
    // Colours in records written before this version are packed ARGB words.
    static constexpr int kFirstFloatColourVersion = 31;
    // The version a context without one is read with.
    static constexpr int kCurrentVersion = 35;

    explicit Material(const char* name);
    ~Material() override;

    void SetDiffuse(const Color& color);
    void SetAmbient(const Color& color);
    void SetSpecular(const Color& color);
    void SetEmissive(const Color& color);
    const Color& GetDiffuse() const { return m_CDiffuse; }
    const Color& GetAmbient() const { return m_CAmbient; }
    const Color& GetSpecular() const { return m_CSpecular; }
    const Color& GetEmissive() const { return m_CEmissive; }
    void SetSpecularPower(float power);
    float GetSpecularPower() const { return m_fSpecularPower; }
    // The device material: the four colours and the specular power.
    void RebuildMaterialRecord();
    const fendrel::gfx::Material& GetMaterialRecord() const { return m_CMaterialRecord; }

    // A value below 1 also turns alpha blending on.
    void SetOpacity(float opacity);
    float GetOpacity() const { return m_fOpacity; }
    void SetAlphaBlending(bool on) { m_bAlphaBlending = on; }
    bool GetAlphaBlending() const { return m_bAlphaBlending; }
    void SetSpecularOn(bool on) { m_bSpecularOn = on; }
    bool GetSpecularOn() const { return m_bSpecularOn; }
    void SetUseVertexColors(bool on) { m_bUseVertexColors = on; }
    bool GetUseVertexColors() const { return m_bUseVertexColors; }
    // Blend operation, source and destination blend (gfx::BlendOp, gfx::Blend).
    void SetBlend(std::uint32_t operation, std::uint32_t source, std::uint32_t destination);
    std::uint32_t GetBlendOperation() const { return m_dwBlendOperation; }
    std::uint32_t GetSourceBlend() const { return m_dwSourceBlend; }
    std::uint32_t GetDestinationBlend() const { return m_dwDestinationBlend; }
    void SetBumpScale(float scale) { m_fBumpScale = scale; }
    float GetBumpScale() const { return m_fBumpScale; }
    float GetStageFactor() const { return m_fStageFactor; }
    // The record's flag byte that nothing here reads; kept and written back.
    std::uint8_t GetExtraFlag() const { return m_byExtraFlag; }
    EMaterialType GetMaterialType() const { return m_eType; }
    void SetMaterialType(EMaterialType type) { m_eType = type; }
    // The effect operations the render queue's FX group calls; null for a
    // fixed-function material. The FX material returns itself.
    virtual IFXMaterialOperations* GetFXOperations() { return nullptr; }
    // Set by the instances and effects that draw with the material; not owned.
    void SetVertexDeclaration(fendrel::gfx::VertexDeclaration* declaration) { m_pDeclaration = declaration; }
    fendrel::gfx::VertexDeclaration* GetVertexDeclaration() const { return m_pDeclaration; }

    // Null for an empty slot or one outside 0..6.
    ShaderStage* GetStage(int slot) const;
    // Takes the stage. Another stage in the slot is deleted after the debug
    // line "[molvar][material]: Pass <slot> was occuppied...overwriting.".
    // A slot outside 0..6 throws CBKException (the stage is deleted).
    void SetStage(int slot, std::unique_ptr<ShaderStage> stage);

    // Resolves every stage's textures; true.
    bool Load() override;
    // Forgets the stages' resolved textures; the stages themselves stay, so
    // a later Load brings the material back as it was.
    void Unload() override;

    // What the scene reader does once a material record is read: slots 1
    // and 6 with no shader of their own ("", "default", "amb_diffuse.vsh" or
    // a name containing "light") get the per-pixel or alpha-map shader that
    // fits their named layers; slot 6 merges its layers into one alpha-map
    // texture (two layers: diffuse and alpha, the diffuse colour becomes
    // white; one layer: the layer and the diffuse colour, failures
    // swallowed); slot 2's factor is copied; the device material is rebuilt.
    // Needs the device for the merge; throws as CreateAlphaMap for two layers.
    void PrepareStagesAfterRead();

    // The states of the material, through the Core's cache: specular,
    // material sources, the device material (a failure is logged as
    // "[molvar][core]: Could not set material!!!"), the blend states when
    // blending, and pixel constant c9 = opacity.
    void Apply() const;

    // The standard material record. Colours are read as four floats each
    // from version 31 on (the context's version; none counts as the current
    // one), as packed ARGB words before; they are always written as floats.
    // A short record throws CBKException naming the field and changes
    // nothing.
    void Serialize(Brakko::IO::IBKOStream<char>* stream,
                   Brakko::Data::Serialization::CBKSerializationContext* context) override;
    void Deserialize(Brakko::IO::IBKIStream<char>* stream,
                     Brakko::Data::Serialization::CBKSerializationContext* context) override;

private:
    // Slot 6's layers into one alpha-map layer (see PrepareStagesAfterRead).
    void MergeAlphaMap(ShaderStage& stage);

    Color m_CDiffuse, m_CAmbient, m_CSpecular, m_CEmissive;
    float m_fSpecularPower = 0.0f;
    float m_fOpacity = 1.0f;
    std::uint32_t m_dwBlendOperation = fendrel::gfx::BlendOp::Add;
    std::uint32_t m_dwSourceBlend = fendrel::gfx::Blend::SrcAlpha;
    std::uint32_t m_dwDestinationBlend = fendrel::gfx::Blend::InvSrcAlpha;
    fendrel::gfx::Material m_CMaterialRecord{};
    float m_fStageFactor = 1.0f;
    std::array<std::unique_ptr<ShaderStage>, kStageSlots> m_aStages;
    float m_fBumpScale = 1.0f;
    bool m_bAlphaBlending = false;
    bool m_bSpecularOn = false;
    bool m_bUseVertexColors = false;
    std::uint8_t m_byExtraFlag = 0;
    fendrel::gfx::VertexDeclaration* m_pDeclaration = nullptr;
    EMaterialType m_eType = EMaterialType::eStandard;
};

}  // namespace molvar

namespace Brakko::Data {
BK_DECLARE_TYPE_NAME(molvar::Material, "class molvar::Material");
}
