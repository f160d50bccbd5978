// ShaderStage: up to eight texture layers and a shader, the block that
// materials, billboards, fonts and particle systems bind before drawing.
//
// Each layer has a texture name, the texture resolved through the texture
// manager (not owned: the manager keeps it), a colour block and an alpha
// block of texture-stage operation and arguments. Layer 0 modulates the
// texture with the diffuse colour; layers 1 to 7 start disabled.
//
// Applying goes through the Core's state cache (Core::Instance()): textures
// and their samplers, the stage operations, and the shader. The binary
// record (Serialize/Deserialize) is the stage record of scene files; a
// record that is short or out of range throws CBKException naming the field
// and leaves the stage as it was.
#pragma once

#include <array>
#include <cstdint>

#include "Data/Serialization/BKSerializable.h"
#include "bkcode/common/BKString.h"
#include "platform/gfx/GfxTypes.h"

namespace molvar {

class ITexture;

// A texture-stage operation and its two arguments (gfx::TOP, gfx::TA), and
// a flag: in a colour block it says the layer has no texture.
struct StageOps {
    std::uint32_t m_dwOperation = fendrel::gfx::TOP::Disable;
    std::uint32_t m_dwArg1 = fendrel::gfx::TA::Diffuse;
    std::uint32_t m_dwArg2 = fendrel::gfx::TA::Texture;
    bool m_bFlag = false;
};

struct StageLayer {
    Brakko::Data::CBKString m_CTextureName;
    ITexture* m_pTexture = nullptr;  // empty until resolved
    StageOps m_CColor;
    StageOps m_CAlpha;
};

class ShaderStage : public Brakko::Data::Serialization::CBKSerializable {
public:
    static constexpr int kMaxLayers = 8;

    ShaderStage();

    int GetLayerCount() const { return m_iLayerCount; }
    int GetNamedLayerCount() const { return m_iNamedLayerCount; }
    // Throws CBKException "[molvar][ShaderStage]: Layer to high or to low!"
    // unless 0 <= index < layer count.
    const StageLayer& Layer(int index) const;

    // Names the layer's texture; the layer count grows to index + 1 when
    // needed, and a texture the manager already holds is resolved at once.
    // False (nothing changed) for an index outside 0..7 or a null name.
    bool SetLayerTexture(int index, const char* name);
    // Empties a layer's name and texture and sets its no-texture flag; the
    // layer count stays. False for an index outside 0..7.
    bool ClearLayerTexture(int index);
    // Keeps the first count layers (count from 0 to the layer count).
    void TruncateLayers(int count);
    // Gets each named layer's texture from the texture manager and loads it.
    void Resolve();
    // Forgets the resolved textures (the names stay).
    void ReleaseTextures();

    void SetShader(const char* name);
    const Brakko::Data::CBKString& GetShaderName() const { return m_CShaderName; }
    bool HasShader() const { return m_bHasShader; }
    void SetStageFactor(float factor) { m_fStageFactor = factor; }
    float GetStageFactor() const { return m_fStageFactor; }
    // Layer 0's colour and alpha blocks: operation and arguments.
    void SetColorBlock(std::uint32_t operation, std::uint32_t arg1, std::uint32_t arg2);
    void SetAlphaBlock(std::uint32_t operation, std::uint32_t arg1, std::uint32_t arg2);

    // Binds the layers' textures and their samplers to stages 0 up to the
    // layer count. A cube texture without a shader gets the camera-space
    // reflection vector as its coordinates, with index 1.
    void ApplyTextures() const;
    // The layers' operations (the colour operation is always modulate);
    // stages from the layer count up to 7 are disabled and emptied.
    void ApplyStageOperations() const;
    // The named shader's vertex and pixel programs from the shader manager;
    // both cleared without a shader, or when the manager has none of that
    // name (it logs the name once).
    void ApplyShader() const;

    // The stage record: layer count, factor, names, colour blocks, alpha
    // blocks, shader flag and name, and three trailing int32 3s (read and
    // ignored). Named layers' textures are loaded through the texture
    // manager when read. The context is not used.
    void Serialize(Brakko::IO::IBKOStream<char>* stream,
                   Brakko::Data::Serialization::CBKSerializationContext* context) override;
    void Deserialize(Brakko::IO::IBKIStream<char>* stream,
                     Brakko::Data::Serialization::CBKSerializationContext* context) override;

private:
    void CountNamedLayers();

    int m_iLayerCount = 0;
    float m_fStageFactor = 1.0f;
    int m_iNamedLayerCount = 0;
    Brakko::Data::CBKString m_CShaderName;
    bool m_bHasShader = false;
    std::array<StageLayer, kMaxLayers> m_aLayers;
};

}  // namespace molvar
