// Procedural textures: a function of an effect (profile tx_1_0) evaluated
// once per texel to fill a texture. The function takes the texel centre and
// the texel size, like
//     float4 makeNoise(float2 pos : POSITION, float2 size : PSIZE) : COLOR
// (float3 for cube textures, where pos is the direction through the texel
// centre on the cube face, and for volume textures, where pos.z is the
// slice's centre and size.z its thickness; position and size may be
// declared narrower or wider). noise() is available as in texture shaders.
//
// The function is drawn on the GPU into a temporary render target and read
// back into the texture's top level; the device's render target, depth
// buffer, viewport, program and the states the fill touches are restored.
#pragma once

#include "platform/fx/EffectParser.h"
#include "platform/gfx/GfxTypes.h"

#include <memory>
#include <string>

namespace fendrel::gfx {
class Device;
class Texture;
class CubeTexture;
class VolumeTexture;
class PixelShader;
class VertexShader;
} // namespace fendrel::gfx

namespace fendrel::fx {

class TextureShader {
public:
    // Compiles `function` of an effect parsed with ParseEffectSource, for a
    // 2D texture (cube = false) or a cube texture. Errors go to messages.
    static std::unique_ptr<TextureShader> Compile(const ParsedEffect& effect, const std::string& function, bool cube,
                                                  std::string& messages);
    // The same for a volume texture.
    static std::unique_ptr<TextureShader> CompileVolume(const ParsedEffect& effect, const std::string& function,
                                                        std::string& messages);
    ~TextureShader();

    // Fills level 0 of an A8R8G8B8 or X8R8G8B8 texture of the matching kind.
    gfx::Result Fill(gfx::Device* device, gfx::Texture* texture, std::string* error = nullptr);
    gfx::Result Fill(gfx::Device* device, gfx::CubeTexture* cube, std::string* error = nullptr);
    // Every slice of level 0.
    gfx::Result Fill(gfx::Device* device, gfx::VolumeTexture* volume, std::string* error = nullptr);

    const std::string& GetGlsl() const { return m_glsl; }

private:
    enum class Kind { Flat, Cube, Volume };
    TextureShader() = default;
    static std::unique_ptr<TextureShader> compile(const ParsedEffect& effect, const std::string& function, Kind kind,
                                                  std::string& messages);
    gfx::Result fillFace(gfx::Device* device, uint32_t width, uint32_t height, int face, void* bits,
                         uint32_t pitch, std::string* error);

    Kind m_kind = Kind::Flat;
    float m_sliceStep = 0; // 1 / depth while a volume is filled
    std::string m_glsl;
    uint32_t m_faceRegister = 0;
    uint32_t m_registers = 0;
    gfx::Device* m_device = nullptr;
    gfx::PixelShader* m_pixelShader = nullptr;
};

} // namespace fendrel::fx
