/*
 * Describes one material stage: a fixed array of texture layers, each with a texture name, a
 * resolved texture pointer and colour and alpha operations, plus an optional shader name. The
 * setters edit the layers and keep the layer count and the named-layer count in step. Resolve and
 * Deserialize turn names into textures, and the Apply methods push textures, sampler and stage
 * states and the shader to the device through the Core. Serialize and Deserialize share one record
 * layout, grouped by field rather than by layer, so the two must change together.
 */
#include "engine/core/ShaderStage.h"

#include "bkcode/common/BKException.h"
#include "engine/core/BinaryRecord.h"
#include "engine/core/Core.h"
#include "engine/core/ShaderManager.h"
#include "engine/core/Texture.h"
#include "engine/core/TextureManager.h"

namespace molvar {

namespace gfx = fendrel::gfx;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;

namespace {

constexpr const char* kTag = "[molvar][ShaderStage]: ";
// What the engine writes after the shader name; readers skip them.
constexpr std::int32_t kTrailingValue = 3;
// Serialize writes exactly this many values and Deserialize skips exactly this many, so both sides
// must agree on this number.
constexpr int kTrailingCount = 3;

}  // namespace

ShaderStage::ShaderStage()
{
    // Only layer 0 gets defaults here: colour is texture times diffuse, and alpha is current times
    // texture.
    StageLayer& first = m_aLayers[0];
    first.m_CColor = {gfx::TOP::Modulate, gfx::TA::Texture, gfx::TA::Diffuse, false};
    first.m_CAlpha = {gfx::TOP::Modulate, gfx::TA::Current, gfx::TA::Texture, false};
}

const StageLayer& ShaderStage::Layer(int index) const
{
    // The bound is the layer count, not the array size, so a slot that exists beyond the count
    // still throws.
    if (index < 0 || index >= m_iLayerCount)
        throw CBKException("[molvar][ShaderStage]: Layer to high or to low!");
    return m_aLayers[std::size_t(index)];
}

void ShaderStage::CountNamedLayers()
{
    m_iNamedLayerCount = 0;
    for (const StageLayer& layer : m_aLayers)
        m_iNamedLayerCount += !layer.m_CTextureName.IsEmpty();
}

bool ShaderStage::SetLayerTexture(int index, const char* name)
{
    if (index < 0 || index >= kMaxLayers || !name)
        return false;
    StageLayer& layer = m_aLayers[std::size_t(index)];
    layer.m_CTextureName = name;
    layer.m_pTexture = nullptr;
    // Setting a layer past the count extends the count. Index 3 on a one-layer stage makes the
    // count 4, and slots 1 and 2 become active with whatever they hold.
    if (index >= m_iLayerCount)
        m_iLayerCount = index + 1;
    CountNamedLayers();
    // An empty name leaves the layer untextured. A non-empty name is only looked up, not loaded,
    // and a resource that is not an ITexture gives null through the dynamic_cast.
    if (*name)
        layer.m_pTexture = dynamic_cast<ITexture*>(TextureManager::Instance().Find(name));
    return true;
}

bool ShaderStage::ClearLayerTexture(int index)
{
    if (index < 0 || index >= kMaxLayers)
        return false;
    StageLayer& layer = m_aLayers[std::size_t(index)];
    layer.m_CTextureName.Clear();
    layer.m_pTexture = nullptr;
    // The colour flag is set, and the layer still counts towards m_iLayerCount.
    layer.m_CColor.m_bFlag = true;
    CountNamedLayers();
    return true;
}

void ShaderStage::TruncateLayers(int count)
{
    // Only shrinks the stage: a count equal to or above the current one is ignored, and count 0
    // empties it.
    if (count < 0 || count >= m_iLayerCount)
        return;
    // Every slot from count to the end is reset, including slots already beyond the old count.
    for (int j = count; j < kMaxLayers; ++j)
        m_aLayers[std::size_t(j)] = StageLayer();
    m_iLayerCount = count;
    CountNamedLayers();
}

void ShaderStage::Resolve()
{
    TextureManager& textures = TextureManager::Instance();
    for (int j = 0; j < m_iLayerCount; ++j) {
        StageLayer& layer = m_aLayers[std::size_t(j)];
        if (layer.m_CTextureName.IsEmpty())
            continue;
        // Unlike SetLayerTexture, this uses GetTexture and then loads the texture it gets.
        layer.m_pTexture = textures.GetTexture(layer.m_CTextureName.c_str());
        if (layer.m_pTexture)
            layer.m_pTexture->Load();
    }
}

void ShaderStage::ReleaseTextures()
{
    // Only the pointers are dropped. The names stay, so Resolve can bind the textures again.
    for (StageLayer& layer : m_aLayers)
        layer.m_pTexture = nullptr;
}

void ShaderStage::SetShader(const char* name)
{
    m_CShaderName = name ? name : "";
    // The flag is set even for a null or empty name. ApplyShader then looks up the empty name,
    // which yields null and one log line.
    m_bHasShader = true;
}

void ShaderStage::SetColorBlock(std::uint32_t operation, std::uint32_t arg1, std::uint32_t arg2)
{
    StageOps& color = m_aLayers[0].m_CColor;
    color.m_dwOperation = operation;
    color.m_dwArg1 = arg1;
    color.m_dwArg2 = arg2;
}

void ShaderStage::SetAlphaBlock(std::uint32_t operation, std::uint32_t arg1, std::uint32_t arg2)
{
    StageOps& alpha = m_aLayers[0].m_CAlpha;
    alpha.m_dwOperation = operation;
    alpha.m_dwArg1 = arg1;
    alpha.m_dwArg2 = arg2;
}

void ShaderStage::ApplyTextures() const
{
    Core& core = Core::Instance();
    // With no layers only stage 0 is unbound here; ApplyStageOperations unbinds the later stages.
    if (m_iLayerCount == 0) {
        core.SetTexture(0, nullptr);
        return;
    }
    for (int j = 0; j < m_iLayerCount; ++j) {
        const std::uint32_t stage = std::uint32_t(j);
        const ITexture* texture = m_aLayers[std::size_t(j)].m_pTexture;
        if (texture) {
            core.SetTexture(stage, texture->GetDeviceTexture());
            // A cube texture on a stage without a shader gets its coordinates generated from the
            // camera-space reflection vector combined with 1. Otherwise each stage reads the
            // coordinate set of its own index.
            const bool reflect = texture->IsCube() && !m_bHasShader;
            core.SetTextureStageState(stage, gfx::TSS::TexCoordIndex,
                                      reflect ? (gfx::TCI::CameraSpaceReflectionVector | 1u) : stage);
            core.SetSamplerState(stage, gfx::SAMP::AddressU, texture->GetAddressMode());
            core.SetSamplerState(stage, gfx::SAMP::AddressV, texture->GetAddressMode());
            core.SetSamplerState(stage, gfx::SAMP::MinFilter, texture->GetMinFilter());
            core.SetSamplerState(stage, gfx::SAMP::MagFilter, texture->GetMagFilter());
            core.SetSamplerState(stage, gfx::SAMP::MipFilter, gfx::Filter::Linear);
            core.SetSamplerState(stage, gfx::SAMP::MaxAnisotropy, 4);
        } else {
            core.SetTexture(stage, nullptr);
        }
        core.SetTextureStageState(stage, gfx::TSS::TextureTransformFlags, gfx::TTFF::Disable);
    }
}

void ShaderStage::ApplyStageOperations() const
{
    Core& core = Core::Instance();
    for (int j = 0; j < m_iLayerCount; ++j) {
        const std::uint32_t stage = std::uint32_t(j);
        const StageLayer& layer = m_aLayers[std::size_t(j)];
        core.SetTextureStageState(stage, gfx::TSS::ColorOp, gfx::TOP::Modulate);
        core.SetTextureStageState(stage, gfx::TSS::ColorArg1, layer.m_CColor.m_dwArg1);
        core.SetTextureStageState(stage, gfx::TSS::ColorArg2, layer.m_CColor.m_dwArg2);
        core.SetTextureStageState(stage, gfx::TSS::AlphaOp, layer.m_CAlpha.m_dwOperation);
        core.SetTextureStageState(stage, gfx::TSS::AlphaArg1, layer.m_CAlpha.m_dwArg1);
        core.SetTextureStageState(stage, gfx::TSS::AlphaArg2, layer.m_CAlpha.m_dwArg2);
    }
    // Stages from the count up to kMaxLayers are disabled and unbound, so state left over from
    // earlier draws does not apply.
    for (int j = m_iLayerCount; j < kMaxLayers; ++j) {
        const std::uint32_t stage = std::uint32_t(j);
        core.SetTextureStageState(stage, gfx::TSS::ColorOp, gfx::TOP::Disable);
        core.SetTextureStageState(stage, gfx::TSS::AlphaOp, gfx::TOP::Disable);
        core.SetTexture(stage, nullptr);
    }
}

void ShaderStage::ApplyShader() const
{
    Core& core = Core::Instance();
    // Both programs are bound null without the flag or for an unknown name. A known shader whose
    // creation failed binds null for that program.
    const Shader* shader = m_bHasShader ? ShaderManager::Instance().GetShader(m_CShaderName.c_str()) : nullptr;
    core.BKSetVertexShader(shader ? shader->GetVertexShader() : nullptr);
    core.BKSetPixelShader(shader ? shader->GetPixelShader() : nullptr);
}

void ShaderStage::Serialize(Brakko::IO::IBKOStream<char>* stream,
                            Brakko::Data::Serialization::CBKSerializationContext* /*context*/)
{
    // Layout: int32 layer count, float factor, the layer names, then every colour triple, then
    // every alpha triple, a flag byte, the shader name and the trailing int32 values.
    RecordWriter writer(*stream);
    writer.WriteInt32(m_iLayerCount);
    writer.WriteFloat(m_fStageFactor);
    for (int j = 0; j < m_iLayerCount; ++j)
        writer.WriteString(m_aLayers[std::size_t(j)].m_CTextureName);
    for (int j = 0; j < m_iLayerCount; ++j) {
        const StageOps& color = m_aLayers[std::size_t(j)].m_CColor;
        writer.WriteUInt32(color.m_dwOperation);
        writer.WriteUInt32(color.m_dwArg1);
        writer.WriteUInt32(color.m_dwArg2);
    }
    for (int j = 0; j < m_iLayerCount; ++j) {
        const StageOps& alpha = m_aLayers[std::size_t(j)].m_CAlpha;
        writer.WriteUInt32(alpha.m_dwOperation);
        writer.WriteUInt32(alpha.m_dwArg1);
        writer.WriteUInt32(alpha.m_dwArg2);
    }
    writer.WriteByte(m_bHasShader ? 1 : 0);
    writer.WriteString(m_CShaderName);
    for (int i = 0; i < kTrailingCount; ++i)
        writer.WriteInt32(kTrailingValue);
}

void ShaderStage::Deserialize(Brakko::IO::IBKIStream<char>* stream,
                              Brakko::Data::Serialization::CBKSerializationContext* /*context*/)
{
    RecordReader reader(*stream, kTag);
    // Read whole into a fresh stage first: a bad record changes nothing here.
    ShaderStage read;
    read.m_iLayerCount = reader.ReadInt32("layer count");
    // The count is checked before any layer is read, so a bad count never indexes past the array.
    if (read.m_iLayerCount < 0 || read.m_iLayerCount > kMaxLayers)
        throw CBKException(CBKString(kTag) +
                           CBKString::FromFormat("layer count %d is outside 0 to 8", read.m_iLayerCount));
    read.m_fStageFactor = reader.ReadFloat("stage factor");
    for (int j = 0; j < read.m_iLayerCount; ++j) {
        StageLayer& layer = read.m_aLayers[std::size_t(j)];
        layer.m_CTextureName = reader.ReadString(CBKString::FromFormat("layer %d name", j).c_str());
        // A layer without a name gets the colour flag set, as ClearLayerTexture does.
        layer.m_CColor.m_bFlag = layer.m_CTextureName.IsEmpty();
    }
    for (int j = 0; j < read.m_iLayerCount; ++j) {
        StageOps& color = read.m_aLayers[std::size_t(j)].m_CColor;
        color.m_dwOperation = reader.ReadUInt32("colour operation");
        color.m_dwArg1 = reader.ReadUInt32("colour argument 1");
        color.m_dwArg2 = reader.ReadUInt32("colour argument 2");
    }
    for (int j = 0; j < read.m_iLayerCount; ++j) {
        StageOps& alpha = read.m_aLayers[std::size_t(j)].m_CAlpha;
        alpha.m_dwOperation = reader.ReadUInt32("alpha operation");
        alpha.m_dwArg1 = reader.ReadUInt32("alpha argument 1");
        alpha.m_dwArg2 = reader.ReadUInt32("alpha argument 2");
    }
    read.m_bHasShader = reader.ReadByte("shader flag") != 0;
    read.m_CShaderName = reader.ReadString("shader name");
    for (int i = 0; i < kTrailingCount; ++i)
        reader.ReadInt32("trailing values");
    read.CountNamedLayers();

    TextureManager& textures = TextureManager::Instance();
    for (int j = 0; j < read.m_iLayerCount; ++j) {
        StageLayer& layer = read.m_aLayers[std::size_t(j)];
        if (layer.m_CTextureName.IsEmpty())
            continue;
        // Each named texture is loaded, then fetched with Find. A resource that is not an ITexture
        // leaves the pointer null.
        textures.Load(layer.m_CTextureName.c_str());
        layer.m_pTexture = dynamic_cast<ITexture*>(textures.Find(layer.m_CTextureName.c_str()));
    }
    // This stage changes only after the whole record has been read and the textures looked up.
    // Layers past the read count come from the fresh stage, so with a count of 0, layer 0 holds
    // the constructor's defaults.
    m_iLayerCount = read.m_iLayerCount;
    m_fStageFactor = read.m_fStageFactor;
    m_iNamedLayerCount = read.m_iNamedLayerCount;
    m_CShaderName = read.m_CShaderName;
    m_bHasShader = read.m_bHasShader;
    m_aLayers = read.m_aLayers;
}

}  // namespace molvar
