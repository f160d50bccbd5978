#pragma once
// FXMaterial: a material whose look is an effect file (".fx").
//
// Load(path) compiles the effect (from the shader manager's built-in effects
// by that name, otherwise opened through the stream dispatcher; includes go
// through D3DXInclude), gives it the Core's effect state manager, and parses
// it:
//   - one Technique per technique; the first technique's pass 0 gives the
//     vertex declaration (VertexDeclarationFactory.h) and the tangent flag;
//   - parameters whose semantic the binder knows are fed by the engine:
//       WORLD, VIEW, PROJECTION and their I / IT forms, WORLDVIEW(I/IT),
//       WORLDVIEWPROJ(ECTION)(I/IT)    by SetTransforms (a later parameter
//                                      of the same semantic wins)
//       POSITION, LIGHTCOLOR           light i's position (x, y, z, 1) and
//                                      diffuse colour, in declaration order
//       WORLD_CAMERA_POSITION, WORLDCAMERAPOSITION, TIME
//     (semantics compare upper-cased; DIRECTION is logged and exposed);
//   - every other bool, int, float, float2/3/4 and texture parameter becomes
//     an FXParameter (floats range over "minVal".."maxVal", else 0..100);
//     matrices, samplers, strings and other widths are not exposed;
//   - a texture parameter with a "function" annotation gets a procedural
//     texture: "2D" a blank texture of "Dimensions" named after the function
//     (then function2, function3, ...), removed again by Unload; "3D" a cube
//     named by the parameter's value (its name when empty), which stays.
//     A function that does not compile is logged and leaves the parameter
//     without a texture; the material stays loaded.
// Failures throw CBKException with the texts of the effect format; compiler
// errors go to the error log, warnings of a good load to the info log.
//
// Binary record (Serialize/Deserialize, little-endian): int32 name length,
// name, int32 file-name length, file name, uint16 parameter count, then per
// parameter one record: an int32 size and the bytes of ParamVisitors.h (a
// texture's own size counts its terminating zero). Deserialize loads the
// named effect and reads exactly the stored count of records, so whatever
// follows the material in a stream stays readable; records beyond the
// loaded effect's list are skipped, and a record size outside 0..1024
// throws.
//
// A technique index outside the list is refused. An effect without a
// technique loads (its parameters are shown) and draws nothing; that is
// logged once.
//
// Device loss: our GL device never loses its context, so nothing here
// reacts to lost or reset devices. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/FXMaterialOperations.h"
#include "engine/core/Material.h"
#include "engine/fx/D3DXInclude.h"
#include "engine/fx/FXParameter.h"
#include "engine/fx/Technique.h"
#include "platform/gfx/Device.h"

namespace molvar::fx {

class FXMaterial : public Material, public IFXMaterialOperations {
public:
    // Matrix semantic flags, one bit per matrix the effect declared.
    enum ESemantic : std::uint32_t {
        eWorld = 0x1,
        eWorldI = 0x2,
        eWorldIT = 0x4,
        eView = 0x8,
        eViewI = 0x10,
        eViewIT = 0x20,
        eProjection = 0x40,
        eProjectionI = 0x80,
        eProjectionIT = 0x100,
        eWorldView = 0x200,
        eWorldViewI = 0x400,
        eWorldViewIT = 0x800,
        eWorldViewProj = 0x1000,
        eWorldViewProjI = 0x2000,
        eWorldViewProjIT = 0x4000,
    };
    static constexpr int kMatrixSemantics = 15;
    // The Begin flags: save no state, shader state or sampler state.
    static constexpr std::uint32_t kBeginFlags = 7;
    static constexpr std::uint32_t kCompileFlags = 0x9000;

    using ParameterList = std::vector<std::shared_ptr<FXParameter>>;
    using TechniqueList = std::vector<std::unique_ptr<Technique>>;

    explicit FXMaterial(const char* name);
    ~FXMaterial() override;

    using Material::Load;
    // Unloads first when loaded. Throws CBKException "An error occurred while
    // loading file '<path>' (from shadermanager: true|false). Error: <compiler
    // output>" when the effect does not build (the material stays unloaded and
    // keeps the new file name), the dispatcher's exception when the file
    // cannot be opened, and the declaration's and procedural textures'
    // exceptions (the material then stays loaded with what was parsed).
    void Load(const char* path);
    // Whether the effect (with its includes) compiles now, touching no
    // material: a live reload asks before replacing one that runs. The
    // compiler's messages (or why the file could not be read) in `messages`.
    static bool Compiles(const char* path, std::string& messages);
    void Unload() override;

    fendrel::fx::Effect* GetEffect() const { return m_pEffect.get(); }
    const Brakko::Data::CBKString& GetFileName() const { return m_CFileName; }
    const TechniqueList& GetTechniques() const { return m_aTechniques; }
    const ParameterList& GetParameters() const { return m_aParameters; }
    std::uint32_t GetSemanticFlags() const { return m_dwSemanticFlags; }
    bool NeedsTangentFrame() const { return m_bNeedsTangents; }
    std::uint32_t GetTechniqueIndex() const { return m_dwTechniqueIndex; }
    // False (nothing changes) for an index outside the technique list.
    bool SetTechniqueIndex(std::uint32_t index);

    // The effect operations of the render queue's FX group
    // (FXMaterialOperations.h). The post-processing passes use them too.
    IFXMaterialOperations* GetFXOperations() override { return this; }
    bool HasEffect() const override { return m_pEffect != nullptr; }
    void ApplyParameters() override;
    bool SelectTechnique() override;
    bool BeginEffect(std::uint32_t& passCount) override;
    void SetSceneValues(const fendrel::gfx::Light* lights, std::uint32_t lightCount,
                        const fendrel::gfx::Vector3& camera, float time) override;
    // The same; without a camera (null) the camera parameter is not written.
    void SetSceneValues(const fendrel::gfx::Light* lights, std::uint32_t lightCount,
                        const fendrel::gfx::Vector3* camera, float time);
    bool BeginPass(std::uint32_t pass) override;
    void SetTransforms(const fendrel::gfx::Matrix& world, const fendrel::gfx::Matrix& view,
                       const fendrel::gfx::Matrix& projection) override;
    void CommitChanges() override;
    bool EndPass() override;
    void EndEffect() override;

    // The binary record (see above). Deserialize on a loaded material throws
    // "Cannot deserialize. The material is already loaded!" before reading.
    void Serialize(Brakko::IO::IBKOStream<char>* stream,
                   Brakko::Data::Serialization::CBKSerializationContext* context) override;
    void Deserialize(Brakko::IO::IBKIStream<char>* stream,
                     Brakko::Data::Serialization::CBKSerializationContext* context) override;

    // The names of the 2D procedural textures this load made.
    const std::vector<Brakko::Data::CBKString>& GetGeneratedTextures() const { return m_aGeneratedTextures; }

private:
    void Parse();
    void BuildDeclaration(fendrel::fx::Handle technique);
    // True when the semantic binder takes the parameter.
    bool Bind(const fendrel::fx::ParameterDesc& desc, fendrel::fx::Handle handle);
    std::shared_ptr<FXParameter> CreateParameter(const fendrel::fx::ParameterDesc& desc, fendrel::fx::Handle handle);
    void SetUpProceduralTexture(TextureFXParameter& parameter, fendrel::fx::Handle handle);

    std::unique_ptr<fendrel::fx::Effect> m_pEffect;
    Brakko::Data::CBKString m_CFileName;
    std::uint32_t m_dwSemanticFlags = 0;
    fendrel::fx::Handle m_aMatrixHandles[kMatrixSemantics] = {};
    std::vector<fendrel::fx::Handle> m_aLightPositions;
    std::vector<fendrel::fx::Handle> m_aLightColors;
    fendrel::fx::Handle m_hCamera = nullptr;
    fendrel::fx::Handle m_hTime = nullptr;
    ParameterList m_aParameters;
    bool m_bCommitByHandle = true;
    TechniqueList m_aTechniques;
    std::uint32_t m_dwTechniqueIndex = 0;
    fendrel::gfx::Ref<fendrel::gfx::VertexDeclaration> m_pDeclaration;
    bool m_bNeedsTangents = false;
    D3DXInclude m_CInclude;
    std::vector<Brakko::Data::CBKString> m_aGeneratedTextures;
    bool m_bReportedNoTechnique = false;
};

}  // namespace molvar::fx

namespace Brakko::Data {
BK_DECLARE_TYPE_NAME(molvar::fx::FXMaterial, "class molvar::fx::FXMaterial");
}
