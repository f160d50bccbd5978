/*
 * Keeps a material's colours, blend settings and seven shader stages, copies the colours and
 * specular power into the device material record each time one of them changes, and sends
 * everything to the device through the Core in Apply. Load and Unload resolve and release the
 * stages' textures while the stages themselves stay in place. Serialize and Deserialize walk the
 * same field order, with a presence byte before each stage slot, and a read leaves the material
 * unloaded. PrepareStagesAfterRead then picks shaders for slots 1 and 6 and folds slot 6's layers
 * into one alpha-map texture.
 */
#include "engine/core/Material.h"

#include "Data/Serialization/BKSerializationContext.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "engine/core/AlphaMap.h"
#include "engine/core/BinaryRecord.h"
#include "engine/core/Core.h"
#include "engine/core/Texture.h"

namespace molvar {

namespace gfx = fendrel::gfx;
using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;

namespace {

constexpr const char* kTag = "[molvar][material]: ";

// Channels are copied in R, G, B, A order; used for every device-material colour and for the
// colour handed to the alpha-map merge.
gfx::ColorValue ToColorValue(const Color& color) { return {color.GetR(), color.GetG(), color.GetB(), color.GetA()}; }

// Always four floats, whatever version the record was read with; ReadColor's float branch reads
// them back in this order.
void WriteColor(RecordWriter& writer, const Color& color)
{
    writer.WriteFloat(color.GetR());
    writer.WriteFloat(color.GetG());
    writer.WriteFloat(color.GetB());
    writer.WriteFloat(color.GetA());
}

// floats picks the layout (four floats, or one packed word); field names the value in the reader's
// error when the record runs short.
Color ReadColor(RecordReader& reader, bool floats, const char* field)
{
    Color color;
    if (floats) {
        const float r = reader.ReadFloat(field);
        const float g = reader.ReadFloat(field);
        const float b = reader.ReadFloat(field);
        const float a = reader.ReadFloat(field);
        color.SetRGBA(r, g, b, a);
    } else {
        color.SetPacked(reader.ReadUInt32(field));
    }
    return color;
}

// Shader names that leave the choice to the material.
bool WantsAutomaticShader(const CBKString& name)
{
    // Find returns a negative index when absent, so "perlight.vsh" counts as automatic while
    // "alphamap.vsh" does not.
    return name.IsEmpty() || name == "amb_diffuse.vsh" || name.Find("light") >= 0 || name == "default";
}

}  // namespace

// Built here so GetMaterialRecord holds the default colours and power 0 before any setter runs.
Material::Material(const char* name) : Ressource(name) { RebuildMaterialRecord(); }

Material::~Material() { Unload(); }

void Material::SetDiffuse(const Color& color)
{
    m_CDiffuse = color;
    RebuildMaterialRecord();
}

void Material::SetAmbient(const Color& color)
{
    m_CAmbient = color;
    RebuildMaterialRecord();
}

void Material::SetSpecular(const Color& color)
{
    m_CSpecular = color;
    RebuildMaterialRecord();
}

void Material::SetEmissive(const Color& color)
{
    m_CEmissive = color;
    RebuildMaterialRecord();
}

void Material::SetSpecularPower(float power)
{
    m_fSpecularPower = power;
    RebuildMaterialRecord();
}

// Only the four colours and the power go into the record; opacity, blending and the specular
// switch reach the device separately in Apply.
void Material::RebuildMaterialRecord()
{
    m_CMaterialRecord.diffuse = ToColorValue(m_CDiffuse);
    m_CMaterialRecord.ambient = ToColorValue(m_CAmbient);
    m_CMaterialRecord.specular = ToColorValue(m_CSpecular);
    m_CMaterialRecord.emissive = ToColorValue(m_CEmissive);
    m_CMaterialRecord.power = m_fSpecularPower;
}

// One-way: 0.5 turns blending on, but a later 1.0 leaves it on until SetAlphaBlending(false).
void Material::SetOpacity(float opacity)
{
    m_fOpacity = opacity;
    if (opacity < 1.0f)
        m_bAlphaBlending = true;
}

void Material::SetBlend(std::uint32_t operation, std::uint32_t source, std::uint32_t destination)
{
    m_dwBlendOperation = operation;
    m_dwSourceBlend = source;
    m_dwDestinationBlend = destination;
}

ShaderStage* Material::GetStage(int slot) const
{
    // Unlike SetStage, a bad slot such as -1 or 7 gives null instead of throwing.
    return slot >= 0 && slot < kStageSlots ? m_aStages[std::size_t(slot)].get() : nullptr;
}

void Material::SetStage(int slot, std::unique_ptr<ShaderStage> stage)
{
    if (slot < 0 || slot >= kStageSlots)
        throw CBKException(CBKString(kTag) + CBKString::FromFormat("Stage slot %d is outside 0 to 6", slot));
    std::unique_ptr<ShaderStage>& stored = m_aStages[std::size_t(slot)];
    // Equal when both are null, so clearing an empty slot logs nothing.
    if (stored == stage)
        return;
    if (stored) {
        CBKLog::OutputStream& log = CBKLog::Instance().DebugLog();
        CBKLog::Write(
            log, (CBKString(kTag) + CBKString::FromFormat("Pass %d was occuppied...overwriting.\r\n", slot)).c_str());
    }
    // The move assignment deletes the stage that was there.
    stored = std::move(stage);
}

bool Material::Load()
{
    // A second Load does not resolve again until Unload clears the flag.
    if (m_bLoaded)
        return true;
    for (auto& stage : m_aStages)
        if (stage)
            stage->Resolve();
    m_bLoaded = true;
    return true;
}

void Material::Unload()
{
    // The destructor calls this, so the textures are released before the stages are deleted.
    for (auto& stage : m_aStages)
        if (stage)
            stage->ReleaseTextures();
    m_bLoaded = false;
}

void Material::PrepareStagesAfterRead()
{
    if (ShaderStage* perLight = m_aStages[1].get(); perLight && WantsAutomaticShader(perLight->GetShaderName()))
        perLight->SetShader(perLight->GetNamedLayerCount() == 0 ? "amb_diffuse_perpixel.vsh"
                                                                : "amb_diffuse_perpixel_tex.vsh");
    if (ShaderStage* alpha = m_aStages[6].get()) {
        // Zero named layers give amb_diffuse_perpixel.vsh, one gives alphamap_notex.vsh, and three
        // give alphamap.vsh; the white diffuse and the merge below run whatever the shader name.
        const int named = alpha->GetNamedLayerCount();
        if (WantsAutomaticShader(alpha->GetShaderName()))
            alpha->SetShader(named == 0   ? "amb_diffuse_perpixel.vsh"
                             : named == 1 ? "alphamap_notex.vsh"
                                          : "alphamap.vsh");
        // Set before MergeAlphaMap reads m_CDiffuse, so a two-layer merge receives white.
        if (named >= 2)
            m_CDiffuse.SetRGBA(1.0f, 1.0f, 1.0f, 1.0f);
        MergeAlphaMap(*alpha);
    }
    if (m_aStages[2])
        m_fStageFactor = m_aStages[2]->GetStageFactor();
    // Last, so a white diffuse set above reaches the device material.
    RebuildMaterialRecord();
}

void Material::MergeAlphaMap(ShaderStage& stage)
{
    const gfx::ColorValue diffuse = ToColorValue(m_CDiffuse);
    if (stage.GetNamedLayerCount() == 1) {
        // Scans from layer 0 to the first layer with a texture name.
        int named = 0;
        while (stage.Layer(named).m_CTextureName.IsEmpty())
            ++named;
        try {
            ITexture* texture = stage.Layer(named).m_pTexture;
            // The one texture is passed as both inputs, together with the diffuse colour.
            ITexture* merged = CreateAlphaMap(texture, texture, diffuse);
            merged->SetAddressMode(gfx::Address::Wrap);
            stage.SetLayerTexture(named, merged->GetName().c_str());
        } catch (const CBKException&) {
            // The layer keeps its own texture.
        }
        return;
    }
    // Needs names on both layer 0 and layer 1; a stage named only on layers 0 and 2 is left as it
    // is.
    if (stage.GetLayerCount() < 2 || stage.Layer(0).m_CTextureName.IsEmpty() || stage.Layer(1).m_CTextureName.IsEmpty())
        return;
    // No catch here, so a failure of CreateAlphaMap reaches the caller. The result replaces layer
    // 0, the stage is cut to one layer, and layer 1's texture is cleared.
    ITexture* merged = CreateAlphaMap(stage.Layer(0).m_pTexture, stage.Layer(1).m_pTexture, diffuse);
    merged->SetAddressMode(gfx::Address::Wrap);
    stage.SetLayerTexture(0, merged->GetName().c_str());
    stage.TruncateLayers(1);
    stage.ClearLayerTexture(1);
}

void Material::Apply() const
{
    Core& core = Core::Instance();
    // With specular on, the power fills all four components of vertex constant c15 and the
    // specular colour goes to pixel constant c1; with it off only the render state changes.
    if (m_bSpecularOn) {
        core.SetRenderState(gfx::RS::SpecularEnable, 1);
        const float power[4] = {m_fSpecularPower, m_fSpecularPower, m_fSpecularPower, m_fSpecularPower};
        core.BKSetVSConstantFloat(15, power, 1);
        const float specular[4] = {m_CSpecular.GetR(), m_CSpecular.GetG(), m_CSpecular.GetB(), m_CSpecular.GetA()};
        core.BKSetPSConstantFloat(1, specular, 1);
    } else {
        core.SetRenderState(gfx::RS::SpecularEnable, 0);
    }
    // Vertex colours: diffuse and specular come from vertex colour 1; otherwise from the device
    // material set below.
    if (m_bUseVertexColors) {
        core.SetRenderState(gfx::RS::ColorVertex, 1);
        core.SetRenderState(gfx::RS::DiffuseMaterialSource, gfx::MaterialSource::Color1);
        core.SetRenderState(gfx::RS::SpecularMaterialSource, gfx::MaterialSource::Color1);
    } else {
        core.SetRenderState(gfx::RS::DiffuseMaterialSource, gfx::MaterialSource::Material);
        core.SetRenderState(gfx::RS::SpecularMaterialSource, gfx::MaterialSource::Material);
        core.SetRenderState(gfx::RS::ColorVertex, 0);
    }
    // A failure is logged and the remaining states are still set.
    if (gfx::Failed(core.SetMaterial(m_CMaterialRecord)))
        CBKLog::Write(CBKLog::Instance().ErrorLog(), "[molvar][core]: Could not set material!!!\r\n");
    // The three blend states are written only while blending is on.
    if (m_bAlphaBlending) {
        core.SetRenderState(gfx::RS::BlendOp, m_dwBlendOperation);
        core.SetRenderState(gfx::RS::SrcBlend, m_dwSourceBlend);
        core.SetRenderState(gfx::RS::DestBlend, m_dwDestinationBlend);
    }
    // Written on every call, the same value in all four components.
    const float opacity[4] = {m_fOpacity, m_fOpacity, m_fOpacity, m_fOpacity};
    core.BKSetPSConstantFloat(9, opacity, 1);
}

void Material::Serialize(Brakko::IO::IBKOStream<char>* stream,
                         Brakko::Data::Serialization::CBKSerializationContext* context)
{
    // The field order here is the record format; Deserialize must read it in the same order.
    RecordWriter writer(*stream);
    writer.WriteString(m_CName);
    WriteColor(writer, m_CDiffuse);
    WriteColor(writer, m_CAmbient);
    WriteColor(writer, m_CSpecular);
    WriteColor(writer, m_CEmissive);
    writer.WriteFloat(m_fSpecularPower);
    writer.WriteFloat(m_fOpacity);
    // Written back exactly as it was read.
    writer.WriteByte(m_byExtraFlag);
    writer.WriteByte(m_bAlphaBlending ? 1 : 0);
    writer.WriteByte(m_bSpecularOn ? 1 : 0);
    writer.WriteByte(m_bUseVertexColors ? 1 : 0);
    writer.WriteUInt32(m_dwBlendOperation);
    writer.WriteUInt32(m_dwSourceBlend);
    writer.WriteUInt32(m_dwDestinationBlend);
    // One presence byte for each of the seven slots, followed by that stage's own record when the
    // byte is 1.
    for (auto& stage : m_aStages) {
        writer.WriteByte(stage ? 1 : 0);
        if (stage)
            stage->Serialize(stream, context);
    }
}

void Material::Deserialize(Brakko::IO::IBKIStream<char>* stream,
                           Brakko::Data::Serialization::CBKSerializationContext* context)
{
    RecordReader reader(*stream, kTag);
    // A context reporting version 30 reads packed words, and 31 reads floats; without a context,
    // version 35 is assumed.
    const int version = context && context->GetVersion() >= 0 ? context->GetVersion() : kCurrentVersion;
    const bool floatColours = version >= kFirstFloatColourVersion;
    // Read into locals: a short record leaves the material as it was.
    const CBKString name = reader.ReadString("name");
    const Color diffuse = ReadColor(reader, floatColours, "diffuse colour");
    const Color ambient = ReadColor(reader, floatColours, "ambient colour");
    const Color specular = ReadColor(reader, floatColours, "specular colour");
    const Color emissive = ReadColor(reader, floatColours, "emissive colour");
    const float power = reader.ReadFloat("specular power");
    const float opacity = reader.ReadFloat("opacity");
    const std::uint8_t extraFlag = reader.ReadByte("flag");
    const bool alphaBlending = reader.ReadByte("alpha blending") != 0;
    const bool specularOn = reader.ReadByte("specular on") != 0;
    const bool vertexColours = reader.ReadByte("vertex colours") != 0;
    const std::uint32_t blendOperation = reader.ReadUInt32("blend operation");
    const std::uint32_t sourceBlend = reader.ReadUInt32("source blend");
    const std::uint32_t destinationBlend = reader.ReadUInt32("destination blend");
    std::array<std::unique_ptr<ShaderStage>, kStageSlots> stages;
    for (int slot = 0; slot < kStageSlots; ++slot) {
        if (reader.ReadByte("stage present") == 0)
            continue;
        auto stage = std::make_unique<ShaderStage>();
        stage->Deserialize(stream, context);
        stages[std::size_t(slot)] = std::move(stage);
    }

    m_CName = name;
    m_CDiffuse = diffuse;
    m_CAmbient = ambient;
    m_CSpecular = specular;
    m_CEmissive = emissive;
    m_fSpecularPower = power;
    m_fOpacity = opacity;
    m_byExtraFlag = extraFlag;
    m_bAlphaBlending = alphaBlending;
    m_bSpecularOn = specularOn;
    m_bUseVertexColors = vertexColours;
    SetBlend(blendOperation, sourceBlend, destinationBlend);
    // All seven slots are replaced, so any slot absent from the record ends up empty and the old
    // stages are deleted.
    m_aStages = std::move(stages);
    if (m_aStages[2])
        m_fStageFactor = m_aStages[2]->GetStageFactor();
    // The new stages are unresolved until Load runs.
    m_bLoaded = false;
    // The shader choice and alpha-map merge are left to PrepareStagesAfterRead.
    RebuildMaterialRecord();
}

}  // namespace molvar
