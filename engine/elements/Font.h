// Font and Font2D: a bitmap font. The platform's font engine draws the
// printable ASCII characters once into a texture; text is then drawn as
// textured quads, one locked vertex buffer and one draw call per text.
//
// A font is a Renderable: it owns the material "<Molvar_Font_Material_n>",
// whose stage 1 binds the glyph texture, and registers that texture with the
// texture manager under its name (replacing a texture of that name; the
// manager keeps it after the font is gone). It draws on the device of the
// process's Core (Core::Instance()): every state of the text pass goes
// through the Core's state cache (Font2D::SetDrawStates), which is flushed
// before the font's own draw call.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Renderable.h"
#include "platform/gfx/GfxTypes.h"

namespace fendrel::font {
class Font;
struct Bitmap;
}  // namespace fendrel::font

namespace fendrel::gfx {
class Device;
class Texture;
class VertexBuffer;
}  // namespace fendrel::gfx

namespace molvar {

class Material;
class Texture;

// Init flags.
namespace FontFlags {
enum : std::uint32_t { Bold = 1, Italic = 2, Underline = 4 };
}
// Draw flags: 8 filters the glyphs linearly, otherwise they are point
// sampled. No other bit has an effect.
namespace FontDraw {
enum : std::uint32_t { Linear = 8 };
}

class Font : public Renderable {
public:
    static constexpr int kFirstChar = 32;
    static constexpr int kLastChar = 126;
    static constexpr int kGlyphCount = kLastChar - kFirstChar + 1;
    static constexpr int kPixelsPerInch = 96;
    static constexpr std::uint32_t kFirstTextureSize = 128;
    static constexpr std::uint32_t kVertexCapacity = 12288;
    // Six vertices short of the capacity: a text needing more is not drawn.
    static constexpr std::uint32_t kMaxTextVertices = 12282;
    static constexpr std::uint32_t kFvf = fendrel::gfx::FVF::XYZ | fendrel::gfx::FVF::Diffuse | fendrel::gfx::FVF::Tex1;

    struct Vertex {
        float x, y, z;
        std::uint32_t color;
        float u, v;
    };
    static_assert(sizeof(Vertex) == 24);

    // Texture coordinates of one character's cell, spacing included.
    struct Glyph {
        float left = 0, top = 0, right = 0, bottom = 0;
    };
    using GlyphTable = std::array<Glyph, kGlyphCount>;

    // What Init settles before it touches the device: the face at its final
    // size, the edge of the square texture, the text scale and the spacing.
    struct Layout {
        std::unique_ptr<fendrel::font::Font> face;
        std::uint32_t textureSize = 0;
        float scale = 1.0f;
        int spacing = 0;
        GlyphTable glyphs{};
        Layout();
        Layout(Layout&&) noexcept;
        Layout& operator=(Layout&&) noexcept;
        ~Layout();
    };

    // The font draws on this device (a reference is held), which must be the
    // Core's for Init to succeed; text is drawn only while it is. The
    // material is made at once, without stages.
    explicit Font(fendrel::gfx::Device* device);
    ~Font() override;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Creates the face, lays the glyphs out, fills the texture and creates
    // the vertex buffer. height is in points; flags are FontFlags; spacing is
    // replaced by the one the layout computes. Registers the glyph texture
    // and gives the material's stage 1 (made when missing, alpha blending
    // on) the texture as layer 0, modulated by the vertex colour in colour
    // and alpha. Throws CBKException on failure, also when the device is not
    // the Core's.
    void Init(const char* face, int height, std::uint32_t flags, float scale, int spacing);

    // Character height in pixels: height x int(96 x scale) / 72, rounded to
    // the nearest (halves away from zero); -1 when it does not fit an int.
    static int PixelHeight(int height, float scale);
    // Lays the glyphs out on a square texture of edge size and computes the
    // spacing; false when more room is needed. With paint set, each glyph is
    // drawn into it where it is laid out.
    static bool LayoutGlyphs(const fendrel::font::Font& face, std::uint32_t size, int& spacing, GlyphTable& glyphs,
                             const fendrel::font::Bitmap* paint);
    // Doubles the texture from 128 until the glyphs fit; beyond the largest
    // texture width the face is made smaller until they fit that. Throws as
    // Init does.
    static Layout PlanTexture(const char* face, int height, std::uint32_t flags, float scale,
                              std::uint32_t maxTextureWidth);
    // A4R4G4B4 texel of a bitmap pixel: white with the pixel's bits 4 to 7
    // as alpha; no coverage is fully transparent.
    static std::uint16_t TexelFromPixel(std::uint32_t pixel)
    {
        const std::uint32_t alpha = (pixel >> 4) & 0xF;
        return alpha ? static_cast<std::uint16_t>(0x0FFF | (alpha << 12)) : 0;
    }

    // Renderable: nothing changes with time; the material is the font's own
    // (SetMaterial keeps it).
    void Update(float) override {}
    Material* GetMaterial() override { return m_pMaterial.get(); }
    void SetMaterial(Material*) override {}

    bool IsInitialised() const { return m_pTexture != nullptr && m_pVertexBuffer != nullptr; }
    void SetColor(const fendrel::gfx::ColorValue& color) { m_CColor = color; }
    const fendrel::gfx::ColorValue& GetColor() const { return m_CColor; }
    std::uint32_t GetTextureWidth() const { return m_dwTexWidth; }
    std::uint32_t GetTextureHeight() const { return m_dwTexHeight; }
    int GetHeight() const { return m_iHeight; }
    std::uint32_t GetFlags() const { return m_dwFlags; }
    float GetTextScale() const { return m_fTextScale; }
    int GetSpacing() const { return m_iSpacing; }
    const std::string& GetFaceName() const { return m_CFaceName; }
    const Glyph& GetGlyph(unsigned char c) const { return m_aGlyphs[c - kFirstChar]; }
    int GetSerial() const { return m_iSerial; }
    const std::string& GetTextureName() const { return m_CTextureName; }
    const std::string& GetMaterialName() const { return m_CMaterialName; }
    // The glyph texture's device texture; null before Init.
    fendrel::gfx::Texture* GetTexture() const;

protected:
    // Drops the buffer and the declaration; the texture stays the manager's.
    void Release();

    fendrel::gfx::Device* m_pDevice = nullptr;
    fendrel::gfx::ColorValue m_CColor{1.0f, 1.0f, 1.0f, 1.0f};
    fendrel::gfx::VertexBuffer* m_pVertexBuffer = nullptr;
    Texture* m_pTexture = nullptr;  // the texture manager's
    std::unique_ptr<Material> m_pMaterial;
    std::uint32_t m_dwTexWidth = 0, m_dwTexHeight = 0;
    std::uint32_t m_dwBackBufferWidth = 0, m_dwBackBufferHeight = 0;
    int m_iHeight = 0;
    std::uint32_t m_dwFlags = 0;
    float m_fTextScale = 1.0f;
    int m_iSpacing = 0;
    std::string m_CFaceName;
    GlyphTable m_aGlyphs{};
    int m_iSerial = 0;
    std::string m_CTextureName;
    std::string m_CMaterialName;
};

class Font2D : public Font {
public:
    using Font::Font;

    void SetText(std::string_view text) { m_CText = text; }
    const std::string& GetText() const { return m_CText; }
    void SetPosition(float x, float y)
    {
        m_fX = x;
        m_fY = y;
    }
    void SetDrawFlags(std::uint32_t flags) { m_dwDrawFlags = flags; }

    // Draws the text at its position.
    void Render(float time) override;
    // Draws text with its top-left corner at pixel (x, y) of the back buffer.
    // A line feed starts a new line at x. False when nothing could be drawn:
    // no texture yet, the Core has another device (or none), or the text
    // needs more than kMaxTextVertices.
    bool DrawText(float x, float y, std::string_view text, std::uint32_t flags);
    // Vertices DrawText needs for text: six per drawn character.
    static std::uint32_t CountVertices(std::string_view text);

private:
    // Every state of the text pass, set through the Core: transforms, render
    // states, the material and its stage 1 (the glyph texture), the sampler
    // filter and the vertex input. The cached ones reach the device at the flush before the draw.
    void SetDrawStates(std::uint32_t flags);

    std::string m_CText;
    float m_fX = 0, m_fY = 0;
    std::uint32_t m_dwDrawFlags = 0;
};

}  // namespace molvar
