// The engine's shader objects, kept by the ShaderManager (ShaderManager.h):
//
//   Shader        a named vertex program and, optionally, a named pixel
//                 program, from GLSL source held in the player; created on
//                 the device through the Core
//   BlurShader    the shader of "blur.vsh": it also uploads the blur's
//                 sample offsets, projection, weights and colour
//   fx::FXShader  a named effect text handed to the FX materials
//
// Main thread only, like the Core.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "bkcode/common/BKString.h"
#include "platform/gfx/Device.h"

namespace molvar {

class Shader {
public:
    // An empty vertex name means no vertex code; a pixel program exists only
    // when its name is non-empty and its code is present.
    Shader(const char* vertexName, std::string vertexCode, const char* pixelName, std::string pixelCode);
    // Releases the device programs.
    virtual ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // Creates the device programs through Core::Instance(). False when one
    // could not be made (the Core has logged the compiler's log); the shader
    // then binds null for it.
    bool Create();
    // Loads the constants the shader needs beyond the materials' and the
    // render queue's. Nothing for a plain shader.
    virtual void SetConstants() {}

    const Brakko::Data::CBKString& GetVertexName() const { return m_CVertexName; }
    const Brakko::Data::CBKString& GetPixelName() const { return m_CPixelName; }
    const std::string& GetVertexCode() const { return m_CVertexCode; }
    const std::string& GetPixelCode() const { return m_CPixelCode; }
    std::size_t GetVertexCodeSize() const { return m_CVertexCode.size(); }
    std::size_t GetPixelCodeSize() const { return m_CPixelCode.size(); }
    bool HasPixelShader() const { return m_bHasPixelShader; }
    // Null until Create, and when the creation failed.
    fendrel::gfx::VertexShader* GetVertexShader() const { return m_pVertexShader; }
    fendrel::gfx::PixelShader* GetPixelShader() const { return m_pPixelShader; }

private:
    Brakko::Data::CBKString m_CVertexName;
    Brakko::Data::CBKString m_CPixelName;
    std::string m_CVertexCode;
    std::string m_CPixelCode;
    fendrel::gfx::VertexShader* m_pVertexShader = nullptr;
    fendrel::gfx::PixelShader* m_pPixelShader = nullptr;
    bool m_bHasPixelShader = false;
};

// The separable blur's shader. Its owner sets the fields, then calls
// SetConstants once per direction.
class BlurShader : public Shader {
public:
    using Shader::Shader;

    // Vertex c0..c3: the four tap offsets around the texel centre of a
    // width x height source, along the direction; c4..c7: the Core's
    // projection matrix as stored. Pixel c0..c3: weights A..D, each in all
    // four components; c4: the colour. A source of zero width or height
    // uploads nothing (its texel size would be infinite).
    void SetConstants() override;

    float m_fWeightA = 0.25f, m_fWeightB = 0.25f, m_fWeightC = 0.25f, m_fWeightD = 0.25f;
    int m_iTextureWidth = 0;
    int m_iTextureHeight = 0;
    // Kept for the blur's owner; the upload does not read them.
    int m_iFurther1 = 0;
    int m_iFurther2 = 0;
    // Extra distance of the taps, in texels.
    float m_fOffsetLeftRight = 0.0f;
    float m_fOffsetUpDown = 0.0f;
    fendrel::gfx::ColorValue m_CColor{0.0f, 0.0f, 0.0f, 0.0f};
    // False: horizontal taps; true: vertical.
    bool m_bVertical = false;
};

namespace fx {

// An effect's name and its text (an HLSL effect file, compiled by the FX
// materials when they load it).
class FXShader {
public:
    FXShader(const char* name, std::string code) : m_CName(name ? name : ""), m_CCode(std::move(code)) {}

    const Brakko::Data::CBKString& GetName() const { return m_CName; }
    const std::string& GetCode() const { return m_CCode; }
    std::size_t GetCodeSize() const { return m_CCode.size(); }

private:
    Brakko::Data::CBKString m_CName;
    std::string m_CCode;
};

}  // namespace fx

}  // namespace molvar
