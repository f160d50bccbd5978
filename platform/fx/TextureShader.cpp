/*
 * Builds and runs texture-fill functions. Compiling takes a function from a parsed effect and
 * wraps it in a pixel program that passes the function each texel's position and the texel size,
 * then compiles that program through CompileShader. Each Fill draws one screen-sized quad per face
 * or slice into a temporary render target and copies the pixels back into the caller's locked
 * texture. fillFace creates the pixel program lazily for each device and keeps it in
 * m_pixelShader. A single float4 constant, fx_tx_params, carries the reciprocal width and height,
 * the face or slice index and the slice step.
 */
#include "platform/fx/TextureShader.h"

#include "platform/fx/ShaderCompiler.h"
#include "platform/gfx/Device.h"

#include <cctype>
#include <cstring>

namespace fendrel::fx {

namespace {

// Value noise in [-1, 1], standing in for the texture-shader noise().
const char* kNoise = R"(
float fx_hash(float3 p)
{
    p = frac(p * 0.3183099 + 0.1);
    p *= 17.0;
    return frac(p.x * p.y * p.z * (p.x + p.y + p.z)) * 2.0 - 1.0;
}
float fx_noise(float3 x)
{
    float3 i = floor(x);
    float3 f = frac(x);
    float3 u = f * f * (3.0 - 2.0 * f);
    return lerp(lerp(lerp(fx_hash(i), fx_hash(i + float3(1, 0, 0)), u.x),
                     lerp(fx_hash(i + float3(0, 1, 0)), fx_hash(i + float3(1, 1, 0)), u.x), u.y),
                lerp(lerp(fx_hash(i + float3(0, 0, 1)), fx_hash(i + float3(1, 0, 1)), u.x),
                     lerp(fx_hash(i + float3(0, 1, 1)), fx_hash(i + float3(1, 1, 1)), u.x), u.y), u.z);
}
float fx_noise(float x) { return fx_noise(float3(x, 0, 0)); }
float fx_noise(float2 x) { return fx_noise(float3(x, 0)); }
float fx_noise(float4 x) { return fx_noise(x.xyz + x.w * 0.61803); }
)";

// Put in front of the effect's text so calls to noise, renamed to fx_noise, resolve even though
// kNoise's definitions are appended after the effect's own code.
const char* kNoisePrototypes = "float fx_noise(float x); float fx_noise(float2 x); float fx_noise(float3 x); "
                               "float fx_noise(float4 x); ";

// Renames the identifier noise to fx_noise.
std::string renameNoise(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Replaces whole words only. "noise" is replaced when neither the character before nor the one
    // after is a letter, digit or underscore, so "noise(p)" becomes "fx_noise(p)" while "pnoise"
    // and "noise2" are copied unchanged. Strings and comments are not skipped.
    for (size_t i = 0; i < text.size();) {
        bool startOk = i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_');
        // Near the end of the text, compare reads a shorter piece and fails instead of reading
        // past the end. The end test lets "noise" as the very last word be renamed.
        if (startOk && text.compare(i, 5, "noise") == 0 &&
            (i + 5 >= text.size() || !(std::isalnum(static_cast<unsigned char>(text[i + 5])) || text[i + 5] == '_'))) {
            out += "fx_noise";
            i += 5;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Components of a float type as written ("float2" 2, "float" 1).
uint32_t components(const std::string& type)
{
    // The last character is the count when it is 1 to 4, and anything else counts as 1. "float3"
    // gives 3, "float" gives 1, and "half2" gives 2.
    return !type.empty() && type.back() >= '1' && type.back() <= '4' ? static_cast<uint32_t>(type.back() - '0') : 1;
}

// expr, of `have` components, as a value of `want` components: cut, or
// widened with zeros.
std::string fitted(const std::string& expr, uint32_t have, uint32_t want)
{
    // Indexed by want. Callers pass widths of at least 1, so the empty entry is not reached.
    // Examples: fitted("d", 3, 2) is "(d).xy", fitted("p", 3, 1) is "(p).x", and fitted("p", 2, 4)
    // is "float4(p, 0, 0)".
    static const char* const swizzle[] = {"", ".x", ".xy", ".xyz"};
    if (want < have)
        return "(" + expr + ")" + swizzle[want];
    if (want == have)
        return expr;
    std::string out = "float" + std::to_string(want) + "(" + expr;
    for (uint32_t i = have; i < want; ++i)
        out += ", 0";
    return out + ")";
}

} // namespace

std::unique_ptr<TextureShader> TextureShader::Compile(const ParsedEffect& effect, const std::string& function,
                                                      bool cube, std::string& messages)
{
    // The kind chosen here decides which Fill overload will accept the shader later.
    return compile(effect, function, cube ? Kind::Cube : Kind::Flat, messages);
}

std::unique_ptr<TextureShader> TextureShader::CompileVolume(const ParsedEffect& effect, const std::string& function,
                                                            std::string& messages)
{
    return compile(effect, function, Kind::Volume, messages);
}

std::unique_ptr<TextureShader> TextureShader::compile(const ParsedEffect& effect, const std::string& function,
                                                      Kind kind, std::string& messages)
{
    const bool cube = kind == Kind::Cube;
    const bool volume = kind == Kind::Volume;
    // A missing function is reported at the start of the source, since it has no line of its own.
    const Function* fn = effect.FindFunction(function);
    if (!fn) {
        messages += effect.source.Where(0) + ": error: texture function '" + function + "' not found\n";
        return nullptr;
    }
    // Works on a copy, so the caller's effect is untouched. The copy gains the prototypes, the
    // noise rename, a parameter and a wrapper function.
    ParsedEffect copy = effect;
    copy.shaderText = kNoisePrototypes + renameNoise(copy.shaderText);
    Variable params;
    params.name = "fx_tx_params";
    params.parameterClass = ParameterClass::Vector;
    params.type = ParameterType::Float;
    params.columns = 4;
    params.typeName = "float4";
    params.value.assign(16, 0);
    // fx_tx_params goes last, so its index is copy.parameters.size() - 1, which is how its
    // register is found after compiling. Its value is 16 zero bytes, four 4-byte components.
    copy.parameters.push_back(params);

    std::string args;
    // Texel size passed as the second argument. It is doubled for cube faces because t spans -1 to
    // 1 across a face, a width of 2. For volumes the third component is w, the slice step.
    std::string size = cube     ? "float3(fx_tx_params.xy * 2.0, 0.0)"
                       : volume ? "float3(fx_tx_params.xy, fx_tx_params.w)"
                                : "fx_tx_params.xy";
    const uint32_t width = cube || volume ? 3 : 2;
    size_t count = 0;
    // The position and texel size as wide as the function declares them
    // (a PSIZE of float, float2 or float3 alike).
    uint32_t widths[2] = {width, width};
    // Records the declared widths of the first two non-uniform parameters and skips uniform ones.
    // A third or later non-uniform parameter only raises count, which is rejected below.
    for (const FunctionParam& p : fn->params)
        if (!p.isUniform && count < 2)
            widths[count++] = components(p.type);
        else if (!p.isUniform)
            ++count;
    std::string body;
    // Adding 0.5 to the pixel position gives the texel centre, and times twice the reciprocal size
    // minus 1 maps it to -1 to 1. On a 4-wide face, pixel 0 gives t.x = 0.5 * 0.25 * 2 - 1 =
    // -0.75. The face index arrives as a float, so it is compared against half-integers: 0 points
    // along +x, 1 along -x, 2 along +y, 3 along -y, 4 along +z and the rest along -z.
    if (cube) {
        // Direction through the texel centre, with each face oriented as
        // cube maps are: t runs down the face.
        body = "    float2 t = (fx_vpos + 0.5) * fx_tx_params.xy * 2.0 - 1.0;\n"
               "    float f = fx_tx_params.z;\n"
               "    float3 d = f < 0.5 ? float3(1, -t.y, -t.x) : f < 1.5 ? float3(-1, -t.y, t.x)\n"
               "             : f < 2.5 ? float3(t.x, 1, t.y) : f < 3.5 ? float3(t.x, -1, -t.y)\n"
               "             : f < 4.5 ? float3(t.x, -t.y, 1) : float3(-t.x, -t.y, -1);\n";
        args = fitted("d", 3, widths[0]);
    } else if (volume) {
        // z is the slice centre: (slice + 0.5) times w, with w = 1/depth. For depth 4, slice 1
        // gives 0.375.
        body = "    float3 p = float3((fx_vpos + 0.5) * fx_tx_params.xy, (fx_tx_params.z + 0.5) * fx_tx_params.w);\n";
        args = fitted("p", 3, widths[0]);
    } else {
        // Pixel 0 of a 64-wide texture gives x = 0.5/64.
        body = "    float2 p = (fx_vpos + 0.5) * fx_tx_params.xy;\n";
        args = fitted("p", 2, widths[0]);
    }
    if (count >= 2)
        args += ", " + fitted(size, width, widths[1]);
    // Rejected only after args are built; the error points at the user function's line.
    if (count > 2) {
        messages += effect.source.Where(fn->line) + ": error: texture function '" + function +
                    "' takes a position and a texel size only\n";
        return nullptr;
    }
    copy.shaderText += std::string("\n") + kNoise + "uniform float4 fx_tx_params;\n" +
                       "float4 fx_tx_fill(float2 fx_vpos : VPOS) : COLOR\n{\n" + body + "    return " + function +
                       "(" + args + ");\n}\n";
    // The wrapper is also registered in copy.functions so CompileShader sees its signature, which
    // must match the text appended above.
    Function wrapper;
    wrapper.name = "fx_tx_fill";
    wrapper.returnType = "float4";
    wrapper.returnSemantic = "COLOR";
    FunctionParam vpos;
    vpos.type = "float2";
    vpos.name = "fx_vpos";
    vpos.semantic = "VPOS";
    wrapper.params.push_back(vpos);
    copy.functions.push_back(wrapper);

    ShaderCall call;
    call.profile = "tx_1_0";
    call.function = "fx_tx_fill";
    // The user function's line is used so compile messages point there.
    call.line = fn->line;
    CompiledShader compiled;
    if (!CompileShader(copy, call, false, compiled, messages))
        return nullptr;
    std::unique_ptr<TextureShader> shader(new TextureShader());
    shader->m_kind = kind;
    shader->m_glsl = compiled.glsl;
    // Keeps the register of the last parameter, fx_tx_params. If that parameter is not among the
    // constants, m_faceRegister stays as constructed.
    for (const CompiledShader::Constant& c : compiled.constants)
        if (c.parameter == copy.parameters.size() - 1)
            shader->m_faceRegister = c.firstRegister;
    shader->m_registers = compiled.registersUsed;
    return shader;
}

TextureShader::~TextureShader()
{
    // m_device is only compared, never released here.
    if (m_pixelShader)
        m_pixelShader->Release();
}

// Renders one width by height face or slice into a new render target and copies its rows into bits
// at the given pitch. face goes into the z of fx_tx_params. On failure it returns Res::Fail and
// sets *error when error is non-null.
gfx::Result TextureShader::fillFace(gfx::Device* device, uint32_t width, uint32_t height, int face, void* bits,
                                    uint32_t pitch, std::string* error)
{
    using namespace gfx;
    auto fail = [&](const char* what) {
        if (error)
            *error = what;
        return Res::Fail;
    };
    // The pixel program belongs to the device that created it, so a different device releases the
    // old program and creates a new one.
    if (m_device != device) {
        if (m_pixelShader)
            m_pixelShader->Release();
        m_pixelShader = nullptr;
        m_device = device;
        if (device->CreatePixelShader(m_glsl.c_str(), &m_pixelShader) != Res::Ok)
            return fail("the device rejected the texture function");
    }
    Texture* target = nullptr;
    // A fresh one-level A8R8G8B8 target is made each call, with the 4 bytes per texel the copy
    // below assumes.
    if (device->CreateTexture(width, height, 1, Usage::RenderTarget, Fmt::A8R8G8B8, Pool::Default, &target) != Res::Ok)
        return fail("could not create the render target of the fill");
    Surface* targetSurface = nullptr;
    target->GetSurfaceLevel(0, &targetSurface);

    // What the fill changes, to put back afterwards.
    Surface* oldTarget = nullptr;
    Surface* oldDepth = nullptr;
    VertexShader* oldVs = nullptr;
    PixelShader* oldPs = nullptr;
    VertexDeclaration* oldDecl = nullptr;
    Viewport oldViewport{};
    device->GetRenderTarget(0, &oldTarget);
    device->GetDepthStencilSurface(&oldDepth);
    device->GetVertexShader(&oldVs);
    device->GetPixelShader(&oldPs);
    device->GetVertexDeclaration(&oldDecl);
    device->GetViewport(&oldViewport);
    // The render states set below, saved and restored in this same order.
    const uint32_t states[] = {RS::ZEnable,       RS::AlphaBlendEnable, RS::AlphaTestEnable,   RS::CullMode,
                               RS::ColorWriteEnable, RS::StencilEnable, RS::ScissorTestEnable, RS::FillMode};
    uint32_t saved[std::size(states)] = {};
    for (size_t i = 0; i < std::size(states); ++i)
        device->GetRenderState(states[i], &saved[i]);

    uint32_t oldFvf = 0;
    device->GetFVF(&oldFvf);
    device->SetRenderTarget(0, targetSurface);
    // Drawing without a depth surface and with ZEnable 0 means no depth buffer of matching size is
    // needed.
    device->SetDepthStencilSurface(nullptr);
    device->SetViewport({0, 0, width, height, 0.0f, 1.0f});
    device->SetRenderState(RS::ZEnable, 0);
    device->SetRenderState(RS::AlphaBlendEnable, 0);
    device->SetRenderState(RS::AlphaTestEnable, 0);
    device->SetRenderState(RS::CullMode, Cull::None);
    // 0xF writes all four channels (RED 1, GREEN 2, BLUE 4, ALPHA 8 in kValues), and FillMode 3 is
    // SOLID there.
    device->SetRenderState(RS::ColorWriteEnable, 0xF);
    device->SetRenderState(RS::StencilEnable, 0);
    device->SetRenderState(RS::ScissorTestEnable, 0);
    device->SetRenderState(RS::FillMode, 3);
    // Pre-transformed vertices through the device's own vertex stage; the
    // function only needs the pixel position.
    device->SetFVF(FVF::XYZRHW);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(m_pixelShader);
    // The reciprocal sizes turn (vpos + 0.5) * xy into a 0 to 1 coordinate. m_sliceStep is nonzero
    // only while a volume Fill runs.
    const float params[4] = {1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height),
                             static_cast<float>(face), m_sliceStep};
    device->SetPixelShaderConstantF(m_faceRegister, params, 1);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // Four XYZRHW vertices of 4 floats each, in a triangle-strip order. Corners are offset by
    // -0.5, the half-pixel shift Direct3D 9 expects for pre-transformed vertices, so each pixel's
    // centre falls on a texel's centre.
    const float quad[16] = {-0.5f, -0.5f, 0.5f, 1, w - 0.5f, -0.5f, 0.5f, 1,
                            -0.5f, h - 0.5f, 0.5f, 1, w - 0.5f, h - 0.5f, 0.5f, 1};
    Result drawn = device->DrawPrimitiveUP(Prim::TriangleStrip, 2, quad, 16);

    Surface* memory = nullptr;
    Result read = Res::Fail;
    // Copies the target into system memory and locks it. The short-circuit skips each step once
    // one fails, and read stays Fail.
    if (drawn == Res::Ok &&
        device->CreateOffscreenPlainSurface(width, height, Fmt::A8R8G8B8, Pool::SystemMem, &memory) == Res::Ok &&
        device->GetRenderTargetData(targetSurface, memory) == Res::Ok) {
        LockedRect lr{};
        if (memory->LockRect(&lr, nullptr, Lock::ReadOnly) == Res::Ok) {
            // Copies row by row because the surface pitch and the caller's pitch may differ; each
            // row is width * 4 bytes.
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(static_cast<uint8_t*>(bits) + static_cast<size_t>(y) * pitch,
                            static_cast<const uint8_t*>(lr.bits) + static_cast<size_t>(y) * lr.pitch, width * 4);
            memory->UnlockRect();
            read = Res::Ok;
        }
    }

    // The restore runs whether or not drawing and reading succeeded.
    device->SetDepthStencilSurface(oldDepth);
    device->SetRenderTarget(0, oldTarget);
    device->SetViewport(oldViewport);
    device->SetVertexShader(oldVs);
    device->SetPixelShader(oldPs);
    // Puts back the FVF only when no vertex declaration had been bound.
    if (oldDecl)
        device->SetVertexDeclaration(oldDecl);
    else
        device->SetFVF(oldFvf);
    for (size_t i = 0; i < std::size(states); ++i)
        device->SetRenderState(states[i], saved[i]);
    // Null entries are skipped, since a Get may return nothing and memory may never have been
    // created.
    for (Resource* r : std::initializer_list<Resource*>{oldTarget, oldDepth, oldVs, oldPs, oldDecl, memory,
                                                          targetSurface, target})
        if (r)
            r->Release();
    // Reported only after the device state is restored.
    if (read != Res::Ok)
        return fail("drawing the texture function failed");
    return Res::Ok;
}

// Accepts only flat shaders and 32-bit ARGB or XRGB textures of nonzero size, and fills level 0
// only. Level 0 stays locked during the draw and is unlocked whatever the result.
gfx::Result TextureShader::Fill(gfx::Device* device, gfx::Texture* texture, std::string* error)
{
    using namespace gfx;
    SurfaceDesc desc{};
    if (!device || !texture || m_kind != Kind::Flat || texture->GetLevelDesc(0, &desc) != Res::Ok ||
        (desc.format != Fmt::A8R8G8B8 && desc.format != Fmt::X8R8G8B8) || desc.width == 0 || desc.height == 0)
        return Res::InvalidCall;
    LockedRect lr{};
    if (texture->LockRect(0, &lr, nullptr, 0) != Res::Ok)
        return Res::InvalidCall;
    Result r = fillFace(device, desc.width, desc.height, 0, lr.bits, static_cast<uint32_t>(lr.pitch), error);
    texture->UnlockRect(0);
    return r;
}

gfx::Result TextureShader::Fill(gfx::Device* device, gfx::CubeTexture* cube, std::string* error)
{
    using namespace gfx;
    SurfaceDesc desc{};
    if (!device || !cube || m_kind != Kind::Cube || cube->GetLevelDesc(0, &desc) != Res::Ok ||
        (desc.format != Fmt::A8R8G8B8 && desc.format != Fmt::X8R8G8B8) || desc.width == 0)
        return Res::InvalidCall;
    // Each face is locked, filled and unlocked in turn. The first failure returns at once, leaving
    // earlier faces filled.
    for (uint32_t face = 0; face < 6; ++face) {
        LockedRect lr{};
        if (cube->LockRect(face, 0, &lr, nullptr, 0) != Res::Ok)
            return Res::InvalidCall;
        Result r = fillFace(device, desc.width, desc.height, static_cast<int>(face), lr.bits,
                            static_cast<uint32_t>(lr.pitch), error);
        cube->UnlockRect(face, 0);
        if (r != Res::Ok)
            return r;
    }
    return Res::Ok;
}

gfx::Result TextureShader::Fill(gfx::Device* device, gfx::VolumeTexture* volume, std::string* error)
{
    using namespace gfx;
    SurfaceDesc desc{};
    if (!device || !volume || m_kind != Kind::Volume || volume->GetLevelDesc(0, &desc) != Res::Ok ||
        (desc.format != Fmt::A8R8G8B8 && desc.format != Fmt::X8R8G8B8) || desc.width == 0 || desc.height == 0)
        return Res::InvalidCall;
    const uint32_t depth = volume->GetDepth(0);
    LockedBox box{};
    if (volume->LockBox(0, &box, 0) != Res::Ok)
        return Res::InvalidCall;
    // Set only for this call. For depth 8 the step is 0.125, and slice 3's centre is 0.4375.
    m_sliceStep = 1.0f / static_cast<float>(depth);
    Result r = Res::Ok;
    // Each slice is written at its slicePitch offset, and the loop stops at the first failure. A
    // depth of 0 draws nothing and returns Ok.
    for (uint32_t slice = 0; slice < depth && r == Res::Ok; ++slice)
        r = fillFace(device, desc.width, desc.height, static_cast<int>(slice),
                     static_cast<uint8_t*>(box.bits) + static_cast<size_t>(slice) * box.slicePitch,
                     static_cast<uint32_t>(box.rowPitch), error);
    m_sliceStep = 0;
    volume->UnlockBox(0);
    return r;
}

} // namespace fendrel::fx
