/*
 * Builds a bitmap font and draws text with it. PlanTexture finds the smallest power-of-two square,
 * from kFirstTextureSize up, that LayoutGlyphs can fill with the characters kFirstChar to
 * kLastChar. When the device's maximum texture width is smaller, it shrinks the face instead. Init
 * paints the glyphs into that texture, registers it with the TextureManager, and sets up the
 * font's own material, vertex buffer and declaration. Init must have succeeded on the Core's
 * device before Font2D::DrawText draws anything; DrawText fills the buffer with two triangles per
 * glyph in back-buffer pixels after SetDrawStates.
 */
#include "engine/elements/Font.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "engine/core/Core.h"
#include "engine/core/Material.h"
#include "engine/core/ShaderStage.h"
#include "engine/core/Texture.h"
#include "engine/core/TextureManager.h"
#include "platform/font/FontEngine.h"
#include "platform/gfx/Device.h"

namespace molvar {

namespace gfx = fendrel::gfx;
using Brakko::Common::CBKLog;
using Brakko::Data::Exceptions::CBKException;

namespace {

// A shared counter that gives each Font a distinct number for its material and texture names.
std::atomic<int> g_iNextSerial{1};

void LogError(const std::string& line) { CBKLog::Write(CBKLog::Instance().ErrorLog(), line.c_str()); }

std::unique_ptr<fendrel::font::Font> CreateFace(const char* face, int height, std::uint32_t flags, float scale,
                                                std::string& error)
{
    fendrel::font::FontRequest request;
    request.face = face ? face : "";
    request.pixelHeight = Font::PixelHeight(height, scale);
    request.bold = (flags & FontFlags::Bold) != 0;
    request.italic = (flags & FontFlags::Italic) != 0;
    request.underline = (flags & FontFlags::Underline) != 0;
    return fendrel::font::Font::Create(request, error);
}

// Each channel is clamped to 0..1 and rounded to 0..255: 0.5 gives lround(127.5) = 128.
std::uint32_t PackColor(const gfx::ColorValue& c)
{
    const auto channel = [](float v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    return gfx::MakeArgb(channel(c.a), channel(c.r), channel(c.g), channel(c.b));
}

// Orthographic projection that maps back-buffer pixels, y down, with the
// half-pixel shift that puts texel centres on pixel centres.
gfx::Matrix PixelProjection(float width, float height)
{
    // With a width of 800, x = 0.5 maps to -1 and x = 800.5 to +1; the y scale is negative, so y =
    // 0.5 maps to +1 and y grows downward on screen.
    const float left = 0.5f, right = width + 0.5f, top = 0.5f, bottom = height + 0.5f;
    gfx::Matrix m = gfx::Matrix::Identity();
    m.m[0][0] = 2.0f / (right - left);
    m.m[1][1] = 2.0f / (top - bottom);
    m.m[2][2] = 1.0f;
    m.m[3][0] = (left + right) / (left - right);
    m.m[3][1] = (top + bottom) / (bottom - top);
    return m;
}

}  // namespace

Font::Layout::Layout() = default;
Font::Layout::Layout(Layout&&) noexcept = default;
Font::Layout& Font::Layout::operator=(Layout&&) noexcept = default;
Font::Layout::~Layout() = default;

Font::Font(gfx::Device* device) : m_pDevice(device), m_iSerial(g_iNextSerial++)
{
    // The font holds a device reference of its own, released in the destructor.
    if (m_pDevice)
        m_pDevice->AddRef();
    m_CMaterialName = "<Molvar_Font_Material_" + std::to_string(m_iSerial) + ">";
    // The first font made takes the plain texture name; every later one has its serial in angle
    // brackets.
    m_CTextureName =
        m_iSerial == 1 ? std::string("Molvar_Font_Texture") : "<Molvar_Font_Texture_" + std::to_string(m_iSerial) + ">";
    m_pMaterial = std::make_unique<Material>(m_CMaterialName.c_str());
}

Font::~Font()
{
    Release();
    if (m_pDevice)
        m_pDevice->Release();
}

void Font::Release()
{
    // The Core's cache may hold it: a new buffer at the same address must
    // not be taken for this one.
    Core::Instance().Forget(m_pVertexBuffer);
    if (m_pVertexBuffer)
        m_pVertexBuffer->Release();
    m_pVertexBuffer = nullptr;
    SetVertexDeclaration(nullptr);
    // The texture manager keeps the texture under its name.
    m_pTexture = nullptr;
}

int Font::PixelHeight(int height, float scale)
{
    // int(96 x scale), kept inside int for any scale (NaN counts as 0).
    const float dpi = static_cast<float>(kPixelsPerInch) * scale;
    const std::int64_t pixelsPerInch =
        std::isnan(dpi) ? 0 : static_cast<std::int64_t>(std::clamp(dpi, float(INT_MIN), float(INT_MAX)));
    const std::int64_t product = std::int64_t(height) * pixelsPerInch;
    // height x pixels per inch / 72, rounded half away from zero: height 12 at 96 pixels per inch
    // gives (1152 + 36) / 72 = 16, and -12 gives -16.
    const std::int64_t rounded = product >= 0 ? (product + 36) / 72 : (product - 36) / 72;
    // A result outside the int range becomes -1.
    return rounded > INT_MAX || rounded < INT_MIN ? -1 : static_cast<int>(rounded);
}

bool Font::LayoutGlyphs(const fendrel::font::Font& face, std::uint32_t size, int& spacing, GlyphTable& glyphs,
                        const fendrel::font::Bitmap* paint)
{
    // spacing is 0.3 of the height of 'x', rounded up: a height of 10 gives 3.
    spacing = static_cast<int>(std::ceil(0.3f * static_cast<float>(face.Measure('x').height)));
    const std::int64_t edge = size;
    const float fsize = static_cast<float>(size);
    std::int64_t x = spacing, y = 0;
    for (int c = kFirstChar; c <= kLastChar; ++c) {
        const fendrel::font::CharExtent extent = face.Measure(static_cast<unsigned char>(c));
        // A glyph whose padded cell would cross the right edge starts a new row, placed one pixel
        // below this glyph's height.
        if (x + spacing + extent.width > edge) {
            x = spacing;
            y += extent.height + 1;
        }
        // Running out of height means the size is too small; PlanTexture then doubles it.
        if (y + extent.height > edge)
            return false;
        // Without a bitmap, only the glyph rectangles are computed.
        if (paint)
            face.Draw(static_cast<unsigned char>(c), static_cast<int>(x), static_cast<int>(y), *paint);
        Glyph& glyph = glyphs[static_cast<size_t>(c - kFirstChar)];
        // Each cell reaches spacing pixels past the glyph on both sides and is stored in 0..1
        // texture units: at size 256 with spacing 3, a glyph 10 wide drawn at x = 3 spans 0 to
        // 16/256.
        glyph.left = static_cast<float>(x - spacing) / fsize;
        glyph.top = static_cast<float>(y) / fsize;
        glyph.right = static_cast<float>(x + spacing + extent.width) / fsize;
        glyph.bottom = static_cast<float>(y + extent.height) / fsize;
        // The next glyph starts after this one plus both paddings.
        x += extent.width + 2 * spacing;
    }
    return true;
}

Font::Layout Font::PlanTexture(const char* face, int height, std::uint32_t flags, float scale,
                               std::uint32_t maxTextureWidth)
{
    Layout layout;
    layout.scale = scale;
    std::string error;
    layout.face = CreateFace(face, height, flags, scale, error);
    if (!layout.face) {
        LogError("[molvar]: Could not create font, return value: 0\n");
        LogError("[molvar][font]: " + error + "\n");
        throw CBKException("Initialization of molvar::Font failed.");
    }
    // Every glyph takes at most a row of its own, so some power of two fits
    // them all long before this limit.
    std::uint64_t size = kFirstTextureSize;
    // Each failing pass doubles the size; the min keeps the argument within uint32.
    while (!LayoutGlyphs(*layout.face, static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX)),
                         layout.spacing, layout.glyphs, nullptr))
        size *= 2;
    if (size > maxTextureWidth) {
        // Too big for the device: the largest texture, and a face made
        // smaller until the glyphs fit it.
        layout.scale = static_cast<float>(maxTextureWidth) / static_cast<float>(size);
        size = maxTextureWidth;
        bool first = true;
        do {
            if (!first)
                layout.scale *= 0.9f;
            first = false;
            layout.face = CreateFace(face, height, flags, layout.scale, error);
            if (!layout.face) {
                LogError("[molvar]<Font>: Creating GDI Font failed!");
                throw CBKException("Initialization of Font failed.");
            }
        } while (!LayoutGlyphs(*layout.face, static_cast<std::uint32_t>(size), layout.spacing, layout.glyphs,
                               nullptr));
    }
    layout.textureSize = static_cast<std::uint32_t>(size);
    return layout;
}

gfx::Texture* Font::GetTexture() const { return m_pTexture ? m_pTexture->GetTexture() : nullptr; }

void Font::Init(const char* face, int height, std::uint32_t flags, float scale, int spacing)
{
    // The texture and the material's stage are made through the Core.
    if (!m_pDevice || m_pDevice != Core::Instance().GetDevice())
        throw CBKException("Initialization of molvar::Font failed.");
    m_CFaceName = face ? face : "";
    m_iHeight = height;
    m_dwFlags = flags;
    m_fTextScale = scale;
    m_iSpacing = spacing;
    // Release frees a previous buffer and declaration, so Init can run again on the same font.
    Release();

    gfx::Caps caps{};
    m_pDevice->GetDeviceCaps(&caps);
    Layout layout = PlanTexture(face, height, flags, scale, caps.maxTextureWidth);
    // The scale PlanTexture settled on replaces the requested one, and DrawText multiplies glyph
    // sizes by it.
    m_fTextScale = layout.scale;
    m_dwTexWidth = m_dwTexHeight = layout.textureSize;

    gfx::Surface* backBuffer = nullptr;
    // When the back buffer cannot be obtained, the previous back-buffer size stays in use for the
    // pixel projection.
    if (m_pDevice->GetBackBuffer(0, 0, gfx::BackBufferType::Mono, &backBuffer) == gfx::Res::Ok && backBuffer) {
        gfx::SurfaceDesc desc{};
        backBuffer->GetDesc(&desc);
        m_dwBackBufferWidth = desc.width;
        m_dwBackBufferHeight = desc.height;
        backBuffer->Release();
    }

    auto texture = std::make_unique<Texture>(m_CTextureName.c_str(), gfx::Fmt::A4R4G4B4, m_dwTexWidth, m_dwTexHeight,
                                             1, 0);
    if (!texture->GetTexture()) {
        LogError("[molvar][core]: Texture creation failed...");
        throw CBKException("Initialization of molvar::Font failed.");
    }
    m_pTexture = texture.get();
    // The texture manager holds the texture under m_CTextureName; the font keeps only a pointer,
    // which Release clears.
    TextureManager::Instance().Register(texture.release(), true);

    ShaderStage* stage = m_pMaterial->GetStage(1);
    if (!stage) {
        m_pMaterial->SetStage(1, std::make_unique<ShaderStage>());
        stage = m_pMaterial->GetStage(1);
    }
    m_pMaterial->SetAlphaBlending(true);
    // The glyph colour is the vertex colour; the lighting is off.
    m_pMaterial->SetUseVertexColors(true);
    // The stage looks its texture up by name, so each font needs its own texture name.
    stage->SetLayerTexture(0, m_CTextureName.c_str());
    stage->SetColorBlock(gfx::TOP::Modulate, gfx::TA::Diffuse, gfx::TA::Texture);
    stage->SetAlphaBlock(gfx::TOP::Modulate, gfx::TA::Diffuse, gfx::TA::Texture);

    // The glyphs white on black, then their brightness as the texture's alpha.
    std::vector<std::uint32_t> pixels(size_t(m_dwTexWidth) * m_dwTexHeight, 0);
    fendrel::font::Bitmap bitmap{pixels.data(), static_cast<int>(m_dwTexWidth), static_cast<int>(m_dwTexHeight),
                                 m_dwTexWidth};
    // The same layout pass as in planning, now at the final size, painting into the bitmap and
    // filling m_aGlyphs.
    LayoutGlyphs(*layout.face, m_dwTexWidth, m_iSpacing, m_aGlyphs, &bitmap);
    gfx::LockedRect locked{};
    gfx::Texture* deviceTexture = m_pTexture->GetTexture();
    if (deviceTexture->LockRect(0, &locked, nullptr, 0) != gfx::Res::Ok) {
        Release();
        throw CBKException("Initialization of molvar::Font failed.");
    }
    for (std::uint32_t y = 0; y < m_dwTexHeight; ++y) {
        // Rows are addressed through the lock's pitch, which may be wider than width x 2 bytes.
        auto* row = reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(locked.bits) + size_t(y) * locked.pitch);
        const std::uint32_t* source = &pixels[size_t(y) * m_dwTexWidth];
        for (std::uint32_t x = 0; x < m_dwTexWidth; ++x)
            row[x] = TexelFromPixel(source[x]);
    }
    deviceTexture->UnlockRect(0);

    // Dynamic and write-only, holding kVertexCapacity vertices; each DrawText rewrites it from the
    // start.
    if (m_pDevice->CreateVertexBuffer(kVertexCapacity * sizeof(Vertex), gfx::Usage::Dynamic | gfx::Usage::WriteOnly,
                                      kFvf, gfx::Pool::Default, &m_pVertexBuffer) != gfx::Res::Ok) {
        LogError("[molvar][font]: Unable to create vertex buffer.\n");
        Release();
        throw CBKException("Initialization of molvar::Font failed.");
    }
    // Offsets 0, 12 and 16 follow the vertex fields DrawText writes: three position floats, the
    // packed colour, then two texture coordinates.
    static const gfx::VertexElement elements[] = {
        {0, 0, gfx::DeclType::Float3, gfx::DeclMethod::Default, gfx::DeclUsage::Position, 0},
        {0, 12, gfx::DeclType::Color, gfx::DeclMethod::Default, gfx::DeclUsage::Color, 0},
        {0, 16, gfx::DeclType::Float2, gfx::DeclMethod::Default, gfx::DeclUsage::TexCoord, 0},
        gfx::DeclEnd,
    };
    gfx::VertexDeclaration* declaration = nullptr;
    if (m_pDevice->CreateVertexDeclaration(elements, &declaration) != gfx::Res::Ok) {
        // A failed declaration is only logged; SetDrawStates then falls back to kFvf.
        LogError("[molvar][font]: Unable to create vertex declaration.");
    } else {
        SetVertexDeclaration(declaration);
        m_pMaterial->SetVertexDeclaration(declaration);
    }
    if (declaration)
        declaration->Release();
}

std::uint32_t Font2D::CountVertices(std::string_view text)
{
    // Six vertices, two triangles, for each character above kFirstChar up to kLastChar; other
    // bytes count nothing, so "Hi" needs 12.
    std::uint32_t count = 0;
    for (unsigned char c : text)
        if (c > kFirstChar && c <= kLastChar)
            count += 6;
    return count;
}

void Font2D::Render(float) { DrawText(m_fX, m_fY, m_CText, m_dwDrawFlags); }

void Font2D::SetDrawStates(std::uint32_t flags)
{
    Core& core = Core::Instance();
    // Identity view and world matrices with the pixel projection make vertex positions back-buffer
    // pixels.
    core.SetView(gfx::Matrix::Identity());
    core.SetWorld(gfx::Matrix::Identity());
    core.SetProjection(
        PixelProjection(static_cast<float>(m_dwBackBufferWidth), static_cast<float>(m_dwBackBufferHeight)));
    core.SetRenderState(gfx::RS::AlphaBlendEnable, 1);
    core.SetRenderState(gfx::RS::AlphaTestEnable, 1);
    core.SetRenderState(gfx::RS::AlphaRef, 1);
    core.SetRenderState(gfx::RS::BlendOp, gfx::BlendOp::Add);
    core.SetRenderState(gfx::RS::SrcBlend, gfx::Blend::SrcAlpha);
    core.SetRenderState(gfx::RS::DestBlend, gfx::Blend::InvSrcAlpha);
    // Depth writes and the depth test are off, so text draws over the scene whatever its depth.
    core.SetRenderState(gfx::RS::ZWriteEnable, 0);
    core.SetRenderState(gfx::RS::ZEnable, gfx::ZBuffer::False);
    core.SetRenderState(gfx::RS::StencilEnable, 0);
    core.SetRenderState(gfx::RS::ColorVertex, 1);
    core.SetRenderState(gfx::RS::CullMode, gfx::Cull::CCW);
    core.SetRenderState(gfx::RS::Lighting, 0);
    // Stage 1: no program, the glyph texture times the vertex colour in
    // colour and alpha, the stages above disabled.
    m_pMaterial->Apply();
    if (const ShaderStage* stage = m_pMaterial->GetStage(1)) {
        stage->ApplyShader();
        stage->ApplyTextures();
        stage->ApplyStageOperations();
    }
    // FontDraw::Linear selects linear filtering; without it, point sampling keeps glyph pixels
    // sharp.
    const std::uint32_t filter = (flags & FontDraw::Linear) ? gfx::Filter::Linear : gfx::Filter::Point;
    core.SetSamplerState(0, gfx::SAMP::MinFilter, filter);
    core.SetSamplerState(0, gfx::SAMP::MagFilter, filter);
    // The declaration from Init when one was made, otherwise the fixed-function format.
    if (GetVertexDeclaration())
        core.SetVertexDeclaration(GetVertexDeclaration());
    else
        core.SetFVF(kFvf);
    core.SetStreamSource(0, m_pVertexBuffer, sizeof(Vertex));
}

bool Font2D::DrawText(float x, float y, std::string_view text, std::uint32_t flags)
{
    // Nothing is drawn before Init, or once the Core is on another device.
    if (!IsInitialised() || Core::Instance().GetDevice() != m_pDevice)
        return false;
    // Only the part the text fills is locked and sent to the GPU: a whole
    // buffer per line of text would cost more than the text.
    const std::uint32_t needed = CountVertices(text);
    // Text needing more than kMaxTextVertices is refused whole rather than cut short.
    if (needed > kMaxTextVertices)
        return false;
    if (needed == 0)
        return true;
    SetDrawStates(flags);
    void* data = nullptr;
    // Discard is allowed here because the buffer belongs to this font alone and its earlier
    // contents are not needed.
    if (m_pVertexBuffer->Lock(0, needed * sizeof(Vertex), &data, gfx::Lock::Discard) != gfx::Res::Ok ||
        data == nullptr) {
        // Alpha blending is switched off on this exit too, as at the end.
        Core::Instance().SetRenderState(gfx::RS::AlphaBlendEnable, 0);
        return false;
    }
    auto* vertex = static_cast<Vertex*>(data);
    const std::uint32_t color = PackColor(m_CColor);
    const float textureWidth = static_cast<float>(m_dwTexWidth), textureHeight = static_cast<float>(m_dwTexHeight);
    const Glyph& blank = GetGlyph(' ');
    // The line height is the space glyph's cell height in texels, not multiplied by m_fTextScale.
    const float lineHeight = (blank.bottom - blank.top) * textureHeight;
    const float startX = x;
    std::uint32_t count = 0;
    bool fits = true;
    for (unsigned char c : text) {
        if (c == '\n') {
            x = startX;
            y += lineHeight;
            continue;
        }
        // Only the printable ASCII characters have glyphs.
        if (c < kFirstChar || c > kLastChar)
            continue;
        const Glyph& g = GetGlyph(c);
        const float w = (g.right - g.left) * textureWidth * m_fTextScale;
        const float h = (g.bottom - g.top) * textureHeight * m_fTextScale;
        if (c != ' ') {
            // Keeps every write inside the locked range of needed vertices.
            if (count + 6 > needed) {
                fits = false;
                break;
            }
            // Two triangles per quad: bottom-left, top-left, bottom-right, then top-right,
            // bottom-right, top-left, with texture coordinates taken from the glyph rectangle.
            vertex[count++] = {x, y + h, 0.0f, color, g.left, g.bottom};
            vertex[count++] = {x, y, 0.0f, color, g.left, g.top};
            vertex[count++] = {x + w, y + h, 0.0f, color, g.right, g.bottom};
            vertex[count++] = {x + w, y, 0.0f, color, g.right, g.top};
            vertex[count++] = {x + w, y + h, 0.0f, color, g.right, g.bottom};
            vertex[count++] = {x, y, 0.0f, color, g.left, g.top};
        }
        // w includes the padding on both sides of the cell, so the pen advances by w less twice
        // the spacing; spaces advance without a quad.
        x += w - 2.0f * static_cast<float>(m_iSpacing);
    }
    // Unlocked before the draw; count / 3 triangles go out, so "Hi" gives 12 vertices and 4
    // triangles.
    m_pVertexBuffer->Unlock();
    // The draw is the font's own: the cached states go to the device first.
    if (fits && count > 0 && gfx::Succeeded(Core::Instance().BKFlushStates()))
        m_pDevice->DrawPrimitive(gfx::Prim::TriangleList, 0, count / 3);
    Core::Instance().SetRenderState(gfx::RS::AlphaBlendEnable, 0);
    // False only when the quads outran the counted vertices, in which case nothing was drawn.
    return fits;
}

}  // namespace molvar
