// OpenGL 4.5 back end, second half: programs (user shaders and the
// fixed-function cache), draws, clears, render targets, copies and present.
#include "platform/gfx/DeviceImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fendrel::gfx {

// ------------------------------------------------------------ 5. Programs
GLuint DeviceImpl::BuildProgram(GLenum stage, const std::string& source, std::string* log)
{
    // CreateShaderProgramv compiles and links a separable single-stage program from the one source
    // string, so the link status is the only success check made here.
    const char* text = source.c_str();
    GLuint program = gl.CreateShaderProgramv(stage, 1, &text);
    GLint ok = 0;
    // A zero name means creation failed outright; ok then stays 0, and the failure path runs
    // without querying a program that does not exist.
    if (program)
        gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        if (log && program) {
            GLint length = 0;
            gl.GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
            // The string is sized to the reported log length, and to at least one byte, so data()
            // is writable even when the driver reports an empty log.
            log->assign(size_t(std::max(length, 1)), '\0');
            gl.GetProgramInfoLog(program, length, nullptr, log->data());
        }
        // The program is deleted only after its log has been read; callers see 0 as the sole
        // failure signal.
        if (program)
            gl.DeleteProgram(program);
        return 0;
    }
    return program;
}

namespace {
// 3x3 inverse of the upper-left of m (row vectors); false when singular.
bool Inverse3(const Matrix& m, float inv[3][3])
{
    // a to i are the upper-left 3x3 read row by row; the fourth row and column of the matrix play
    // no part.
    const float a = m.m[0][0], b = m.m[0][1], c = m.m[0][2];
    const float d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
    const float g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
    // A, B and C are the cofactors of the first row, so det is the first-row expansion; e.g. a
    // uniform scale of 2 gives A = 4, B = C = 0, det = 8, and inv[0][0] = 4/8 = 0.5.
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float det = a * A + b * B + c * C;
    // Only a near-zero determinant is rejected; on false inv is left untouched, so whatever the
    // caller put there stands.
    if (std::fabs(det) < 1e-30f)
        return false;
    const float s = 1.0f / det;
    // Each entry is the adjugate (the transposed cofactor matrix) scaled by 1/det.
    inv[0][0] = A * s, inv[0][1] = -(b * i - c * h) * s, inv[0][2] = (b * f - c * e) * s;
    inv[1][0] = B * s, inv[1][1] = (a * i - c * g) * s, inv[1][2] = -(a * f - c * d) * s;
    inv[2][0] = C * s, inv[2][1] = -(a * h - b * g) * s, inv[2][2] = (a * e - b * d) * s;
    return true;
}

void Put(float dst[4], float x, float y, float z, float w)
{
    dst[0] = x, dst[1] = y, dst[2] = z, dst[3] = w;
}
void PutColor(float dst[4], const ColorValue& c) { Put(dst, c.r, c.g, c.b, c.a); }
// A packed A8R8G8B8 colour as r, g, b, a in 0..1.
void PutArgb(float dst[4], Color c)
{
    // Bits 16-23 are red, 8-15 green, 0-7 blue and 24-31 alpha; e.g. 0x80FF0000 gives r = 1, g =
    // 0, b = 0, a = 128/255 ≈ 0.502.
    Put(dst, float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
        float(c >> 24) / 255.0f);
}

// The fixed-function program for a key: from the cache, or generated,
// built and cached (a failed build is cached too, as program 0).
template <class Key>
DeviceImpl::FfProgram* CachedFfProgram(DeviceImpl& d, std::unordered_map<Key, DeviceImpl::FfProgram, FfKeyHash>& cache,
                                       const Key& key, GLenum stage, std::string (*generate)(const Key&))
{
    auto it = cache.find(key);
    if (it == cache.end()) {
        std::string log;
        DeviceImpl::FfProgram prog;
        // The build log is gathered but not kept; the entry is inserted whether or not the build
        // worked, so a failing key is never regenerated and its program stays 0, which callers
        // test before use.
        prog.program = d.BuildProgram(stage, generate(key), &log);
        // Elements of an unordered_map keep their address across rehashes, so the pointer returned
        // below stays valid while the entry exists.
        it = cache.emplace(key, prog).first;
        d.Count(&DeviceStats::programBuilds);
    } else {
        d.Count(&DeviceStats::programLookups);
    }
    return &it->second;
}

// Where a user program's register banks live and how current they are.
struct RegisterBanks {
    // Each pointer is the start of a contiguous bank; the generation counters change when a bank
    // is written, and each shader remembers the generation it last received.
    const float* floats;
    const int32_t* ints;
    const int32_t* bools;
    uint64_t floatGen, intGen, boolGen;
    GLint intLocation, boolLocation; // the float bank is at location 0
};

// Sends each bank the program reads when it changed since the program last
// saw it.
template <class S>
void UploadRegisters(DeviceImpl& d, S& shader, const RegisterBanks& banks)
{
    // An upload needs both a stale generation and a program that reads at least one register of
    // that kind; only the first m_floatCount vec4 registers of the bank are sent.
    if (shader.m_seenFloat != banks.floatGen && shader.m_floatCount) {
        d.gl.ProgramUniform4fv(shader.m_program, 0, shader.m_floatCount, banks.floats);
        shader.m_seenFloat = banks.floatGen;
        d.Count(&DeviceStats::uniformUploads);
    }
    if (shader.m_seenInt != banks.intGen && shader.m_intCount) {
        // The int bank goes as ivec4 values at intLocation; unlike float uploads, int and bool
        // uploads are not counted in the stats.
        d.gl.ProgramUniform4iv(shader.m_program, banks.intLocation, shader.m_intCount, banks.ints);
        shader.m_seenInt = banks.intGen;
    }
    if (shader.m_seenBool != banks.boolGen && shader.m_boolCount) {
        // Booleans are one int each, sent as a plain int array.
        d.gl.ProgramUniform1iv(shader.m_program, banks.boolLocation, shader.m_boolCount, banks.bools);
        shader.m_seenBool = banks.boolGen;
    }
}

// Fixed-function programs read one vec4 array at location 0.
void UploadFfUniforms(DeviceImpl& d, DeviceImpl::FfProgram& program, const float* values, GLsizei count,
                      uint64_t gen)
{
    // Each cached program keeps its own seenGen, so after a switch the newly bound program still
    // receives the current values once.
    if (program.seenGen == gen)
        return;
    d.gl.ProgramUniform4fv(program.program, 0, count, values);
    program.seenGen = gen;
    d.Count(&DeviceStats::uniformUploads);
}

void BindStageProgram(DeviceImpl& d, GLbitfield stage, GLuint program, GLuint& bound)
{
    // bound mirrors what the pipeline holds for this stage, so rebinding the same program costs no
    // GL call and is counted as a skip.
    if (program != bound) {
        d.gl.UseProgramStages(d.pipeline, stage, program);
        bound = program;
        d.CountCall();
    } else {
        d.CountSkip();
    }
}
} // namespace

void DeviceImpl::UpdateFfVertexUniforms()
{
    // Row-vector convention: vertices are transformed by world, then by view.
    const Matrix wv = world * view;
    // The matrix bytes fill consecutive vec4 slots starting at WorldView; the same holds for the
    // projection below.
    std::memcpy(ffVs[FfVs::WorldView], &wv, sizeof(wv));
    std::memcpy(ffVs[FfVs::Projection], &projection, sizeof(projection));
    // The identity is the fallback: when the world-view 3x3 is singular, Inverse3 leaves it as is,
    // and normals pass through untransformed.
    float inv[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Inverse3(wv, inv);
    // Normals go through the inverse transpose; the GLSL mat3 takes columns of
    // that, which are the rows of the transpose, i.e. the columns of inv.
    for (int j = 0; j < 3; ++j)
        Put(ffVs[FfVs::NormalMatrix + j], inv[0][j], inv[1][j], inv[2][j], 0);
    // The four material colours go in as r, g, b, a without conversion.
    PutColor(ffVs[FfVs::MatDiffuse], material.diffuse);
    PutColor(ffVs[FfVs::MatAmbient], material.ambient);
    PutColor(ffVs[FfVs::MatSpecular], material.specular);
    PutColor(ffVs[FfVs::MatEmissive], material.emissive);
    const uint32_t* rs = renderStates;
    // The Point slot packs material.power with the point size and its minimum and maximum, the
    // three sizes read from render states through BitsFloat.
    Put(ffVs[FfVs::Point], material.power, BitsFloat(rs[RS::PointSize]), BitsFloat(rs[RS::PointSizeMin]),
        BitsFloat(rs[RS::PointSizeMax]));
    // Only three components of PointScale are written; the fourth keeps whatever it held.
    ffVs[FfVs::PointScale][0] = BitsFloat(rs[RS::PointScaleA]);
    ffVs[FfVs::PointScale][1] = BitsFloat(rs[RS::PointScaleB]);
    ffVs[FfVs::PointScale][2] = BitsFloat(rs[RS::PointScaleC]);
    PutArgb(ffVs[FfVs::GlobalAmbient], rs[RS::Ambient]);
    // Slots of disabled lights are not rewritten and keep their previous contents.
    for (uint32_t l = 0; l < MaxLights; ++l) {
        if (!lightEnabled[l])
            continue;
        const Light& L = lights[l];
        // Each light takes LightStride vec4 slots starting at Lights; seven of them (0 to 6) are
        // filled here.
        float(*out)[4] = &ffVs[FfVs::Lights + l * FfVs::LightStride];
        PutColor(out[0], L.diffuse);
        PutColor(out[1], L.specular);
        PutColor(out[2], L.ambient);
        const Vector3& p = L.position;
        const Matrix& v = view;
        // The position is multiplied as a row vector with w = 1 by the full view matrix, giving a
        // view-space position.
        Put(out[3], p.x * v.m[0][0] + p.y * v.m[1][0] + p.z * v.m[2][0] + v.m[3][0],
            p.x * v.m[0][1] + p.y * v.m[1][1] + p.z * v.m[2][1] + v.m[3][1],
            p.x * v.m[0][2] + p.y * v.m[1][2] + p.z * v.m[2][2] + v.m[3][2], 1);
        const Vector3& d = L.direction;
        // The direction uses only the upper 3x3 of view (no translation) and is then normalised; a
        // zero direction stays zero because division only happens when len > 0.
        float dx = d.x * v.m[0][0] + d.y * v.m[1][0] + d.z * v.m[2][0];
        float dy = d.x * v.m[0][1] + d.y * v.m[1][1] + d.z * v.m[2][1];
        float dz = d.x * v.m[0][2] + d.y * v.m[1][2] + d.z * v.m[2][2];
        float len = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (len > 0)
            dx /= len, dy /= len, dz /= len;
        Put(out[4], dx, dy, dz, 0);
        Put(out[5], L.range, L.falloff, L.attenuation0, L.attenuation1);
        // Both cone angles are halved before the cosine; e.g. theta = π/2 stores cos(π/4) ≈ 0.707.
        Put(out[6], L.attenuation2, std::cos(L.theta * 0.5f), std::cos(L.phi * 0.5f), 0);
    }
    // A new generation makes UploadFfUniforms resend the whole array to the next fixed-function
    // vertex program used.
    ++ffVsGen;
}

// Picks the vertex and fragment programs for the next draw. A user shader is used when it is set
// and not failed; otherwise a fixed-function program is fetched by a key built from render, stage
// and light state. It then uploads the constants that changed and binds each stage into the
// pipeline.
void DeviceImpl::ApplyPrograms()
{
    const uint32_t* rs = renderStates;
    // Pixel side key first: its stage count shapes the vertex outputs.
    uint32_t pixelStages = 8;
    if (!pixelShader || pixelShader->IsFailed()) {
        // The key is rebuilt only when pixel or program state is flagged dirty, or when no
        // fixed-function pixel program is current yet.
        if (dirty & (DirtyFfPixel | DirtyPrograms) || !currentFfPixel) {
            FfPixelKey key;
            uint32_t n = 0;
            // Stages count up to the first disabled colour op, so later enabled stages are
            // ignored; e.g. stages 0 and 1 active with 2 disabled give stageCount 2.
            for (; n < MaxTextureStages; ++n) {
                const uint32_t* t = stageStates[n];
                if (t[TSS::ColorOp] == TOP::Disable)
                    break;
                FfStageKey& g = key.stages[n];
                g.colorOp = uint8_t(t[TSS::ColorOp]);
                g.colorArg0 = uint8_t(t[TSS::ColorArg0]);
                g.colorArg1 = uint8_t(t[TSS::ColorArg1]);
                g.colorArg2 = uint8_t(t[TSS::ColorArg2]);
                g.alphaOp = uint8_t(t[TSS::AlphaOp]);
                g.alphaArg0 = uint8_t(t[TSS::AlphaArg0]);
                g.alphaArg1 = uint8_t(t[TSS::AlphaArg1]);
                g.alphaArg2 = uint8_t(t[TSS::AlphaArg2]);
                BaseTexture* tex = textures[n];
                // textureKind is 0 for no texture, 2 for a cube texture and 1 for any other type.
                g.textureKind = !tex ? 0 : tex->GetType() == ResourceType::CubeTexture ? 2 : 1;
            }
            key.stageCount = uint8_t(n);
            // A value of 0 means alpha test off; enabled functions above 8 are clamped and all
            // share the key of 8.
            key.alphaFunc = rs[RS::AlphaTestEnable] ? uint8_t(std::min<uint32_t>(rs[RS::AlphaFunc], 8)) : 0;
            key.specularAdd = rs[RS::SpecularEnable] ? 1 : 0;
            key.pointSprite = rs[RS::PointSpriteEnable] ? 1 : 0;
            key.flatShade = rs[RS::ShadeMode] == Shade::Flat ? 1 : 0;
            currentFfPixel = CachedFfProgram(*this, ffPixelPrograms, key, GL_FRAGMENT_SHADER, GenerateFfPixelShader);
        }
        // The stage count is recomputed on every call, even when the key was not rebuilt, because
        // the vertex key below needs it.
        uint32_t n = 0;
        while (n < MaxTextureStages && stageStates[n][TSS::ColorOp] != TOP::Disable)
            ++n;
        pixelStages = n;
    }
    if (!vertexShader || vertexShader->IsFailed()) {
        // DirtyFfPixel is included because the pixel stage count feeds the vertex key.
        if (dirty & (DirtyFfVertex | DirtyInput | DirtyPrograms | DirtyFfPixel) || !currentFfVertex) {
            FfVertexKey key;
            key.inputMask = declaration ? declaration->m_inputMask : 0;
            key.pretransformed = declaration && declaration->m_pretransformed;
            key.lighting = rs[RS::Lighting] ? 1 : 0;
            if (key.lighting)
                for (uint32_t l = 0; l < MaxLights; ++l)
                    key.lightTypes[l] = lightEnabled[l] ? uint8_t(lights[l].type) : 0;
            key.colorVertex = rs[RS::ColorVertex] ? 1 : 0;
            key.diffuseSource = uint8_t(rs[RS::DiffuseMaterialSource]);
            key.ambientSource = uint8_t(rs[RS::AmbientMaterialSource]);
            key.specularSource = uint8_t(rs[RS::SpecularMaterialSource]);
            key.emissiveSource = uint8_t(rs[RS::EmissiveMaterialSource]);
            key.specularEnable = rs[RS::SpecularEnable] ? 1 : 0;
            key.localViewer = rs[RS::LocalViewer] ? 1 : 0;
            key.normalizeNormals = rs[RS::NormalizeNormals] ? 1 : 0;
            key.pointScale = rs[RS::PointScaleEnable] ? 1 : 0;
            key.stageCount = uint8_t(pixelStages);
            for (uint32_t s = 0; s < pixelStages; ++s) {
                // TexCoordIndex carries the coordinate index in its low 16 bits and the generation
                // mode in its high 16, each truncated to 8 bits; e.g. 0x00010002 gives index 2 and
                // texGen 1.
                key.texCoordIndex[s] = uint8_t(stageStates[s][TSS::TexCoordIndex] & 0xFFFF);
                key.texGen[s] = uint8_t(stageStates[s][TSS::TexCoordIndex] >> 16);
            }
            currentFfVertex =
                CachedFfProgram(*this, ffVertexPrograms, key, GL_VERTEX_SHADER, GenerateFfVertexShader);
        }
    }

    // Vertex stage
    GLuint vsProgram = 0;
    // Register locations follow the banks' sizes (see ShaderPrelude).
    if (vertexShader && !vertexShader->IsFailed()) {
        VertexShader* v = vertexShader;
        vsProgram = v->m_program;
        // Floats sit at location 0, ints right after the float registers, and bools after the
        // ints.
        UploadRegisters(*this, *v,
                        {&vsFloat[0][0], &vsInt[0][0], vsBool, vsFloatGen, vsIntGen, vsBoolGen, VertexFloatRegisters,
                         VertexFloatRegisters + IntRegisters});
        // The half-pixel vec4 sits just past the bool bank. It is taken from the fixed-function
        // array and resent only when viewportGen has moved since this shader last received it.
        if (v->m_seenViewport != viewportGen) {
            gl.ProgramUniform4fv(vsProgram, VertexFloatRegisters + IntRegisters + BoolRegisters, 1,
                                 ffVs[FfVs::HalfPixel]);
            v->m_seenViewport = viewportGen;
        }
    } else if (currentFfVertex && currentFfVertex->program) {
        // Fixed-function vertex constants are recomputed only when flagged; the upload below is
        // then gated by ffVsGen.
        if (dirty & DirtyFfVertexUniforms)
            UpdateFfVertexUniforms();
        // When the cached build failed (program 0) this branch is skipped, and vsProgram stays 0.
        vsProgram = currentFfVertex->program;
        UploadFfUniforms(*this, *currentFfVertex, &ffVs[0][0], FfVs::Count, ffVsGen);
    }
    // Pixel stage
    GLuint fsProgram = 0;
    if (pixelShader && !pixelShader->IsFailed()) {
        fsProgram = pixelShader->m_program;
        UploadRegisters(*this, *pixelShader,
                        {&psFloat[0][0], &psInt[0][0], psBool, psFloatGen, psIntGen, psBoolGen, PixelFloatRegisters,
                         PixelFloatRegisters + IntRegisters});
    } else if (currentFfPixel && currentFfPixel->program) {
        if (dirty & DirtyFfPixelUniforms) {
            // The alpha reference keeps its 0..255 scale, not normalised; e.g. 0x80 stores 128.0.
            PutArgb(ffPs[FfPs::TextureFactor], rs[RS::TextureFactor]);
            Put(ffPs[FfPs::AlphaRef], float(rs[RS::AlphaRef] & 0xFF), 0, 0, 0);
            ++ffPsGen;
        }
        fsProgram = currentFfPixel->program;
        UploadFfUniforms(*this, *currentFfPixel, &ffPs[0][0], FfPs::Count, ffPsGen);
    }
    // A stage given program 0 is cleared from the pipeline, as UseProgramStages does with 0.
    BindStageProgram(*this, GL_VERTEX_SHADER_BIT, vsProgram, glState.vsProgram);
    BindStageProgram(*this, GL_FRAGMENT_SHADER_BIT, fsProgram, glState.fsProgram);
}

// ------------------------------------------------------------- 6. Draws
namespace {
// A sentinel outside the primitive enums, since GL_POINTS is 0 and cannot mean "none".
constexpr GLenum kNoPrimitive = 0xFFFFFFFFu; // GL_POINTS is 0

GLenum GlPrimitiveMode(uint32_t type)
{
    switch (type) {
    case Prim::PointList: return GL_POINTS;
    case Prim::LineList: return GL_LINES;
    case Prim::LineStrip: return GL_LINE_STRIP;
    case Prim::TriangleList: return GL_TRIANGLES;
    case Prim::TriangleStrip: return GL_TRIANGLE_STRIP;
    case Prim::TriangleFan: return GL_TRIANGLE_FAN;
    default: return kNoPrimitive;
    }
}

// These are the vertex counts for a given primitive count; e.g. 10 triangles need 30 vertices as a
// list and 12 as a strip or fan. Unknown types give 0.
uint32_t PrimitiveVertices(uint32_t type, uint32_t primitives)
{
    switch (type) {
    case Prim::PointList: return primitives;
    case Prim::LineList: return primitives * 2;
    case Prim::LineStrip: return primitives + 1;
    case Prim::TriangleList: return primitives * 3;
    case Prim::TriangleStrip:
    case Prim::TriangleFan: return primitives + 2;
    default: return 0;
    }
}
} // namespace

namespace {
// The part every draw shares: an unknown primitive type is refused, no
// primitives draw nothing, and the states are applied before `issue` sends
// the draw (mode, vertex or index count). A draw whose inputs fail (or whose
// `issue` refuses it, returning why) is counted as skipped.
template <class Issue>
Result SubmitDraw(DeviceImpl& d, uint32_t type, uint32_t primitiveCount, bool indexed, Issue issue)
{
    // The order matters: the type is checked first, then a zero count returns Ok without applying
    // state or touching the stats.
    const GLenum mode = GlPrimitiveMode(type);
    if (mode == kNoPrimitive)
        return Refuse(&d, Why::UnknownPrimitiveType);
    if (primitiveCount == 0)
        return Res::Ok;
    Why refused = Why::None;
    // Index checks apply only to indexed draws; Flush runs only after they pass, and issue only
    // when Flush returns Why::None.
    if (indexed && !d.indices)
        refused = Why::NoIndices;
    else if (indexed && d.indices->IsFailed())
        refused = Why::FailedResource;
    else if (refused = d.Flush(type); refused == Why::None)
        refused = issue(mode, PrimitiveVertices(type, primitiveCount));
    // Any refusal, whether from the inputs, Flush or issue, is counted as a skipped draw and
    // reported through Refuse.
    if (refused != Why::None) {
        d.Count(&DeviceStats::skippedDraws);
        return Refuse(&d, refused);
    }
    d.Count(&DeviceStats::draws);
    return Res::Ok;
}
} // namespace

Result Device::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount)
{
    DeviceImpl& d = *m_impl;
    return SubmitDraw(d, type, primitiveCount, false, [&](GLenum mode, uint32_t count) {
        // count comes from PrimitiveVertices, so DrawArrays reads count vertices starting at
        // startVertex.
        d.gl.DrawArrays(mode, GLint(startVertex), GLsizei(count));
        return Why::None;
    });
}

Result Device::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t, uint32_t, uint32_t startIndex,
                                    uint32_t primitiveCount)
{
    DeviceImpl& d = *m_impl;
    return SubmitDraw(d, type, primitiveCount, true, [&](GLenum mode, uint32_t count) {
        IndexBuffer* ib = d.indices;
        VertexDeclaration* decl = d.declaration;
        // The element buffer binding belongs to the vertex array, so it is tracked per declaration
        // and re-set only when a different buffer is in use.
        if (decl->m_boundIndexBuffer != ib->m_buffer) {
            d.gl.VertexArrayElementBuffer(decl->m_vao, ib->m_buffer);
            decl->m_boundIndexBuffer = ib->m_buffer;
            d.CountCall();
        }
        const bool wide = ib->m_format == Fmt::Index32;
        // This is the byte end of the indices read; e.g. startIndex 100 with 30 16-bit indices
        // needs m_size ≥ 260.
        const size_t end = (size_t(startIndex) + count) * (wide ? 4 : 2);
        if (end > ib->m_size)
            return Why::IndicesPastBuffer;
        // The pointer argument is a byte offset into the element buffer, and baseVertex is added
        // to every index fetched.
        d.gl.DrawElementsBaseVertex(mode, GLsizei(count), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                    reinterpret_cast<const void*>(size_t(startIndex) * (wide ? 4 : 2)), baseVertex);
        return Why::None;
    });
}

Result Device::DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* data, uint32_t stride)
{
    DeviceImpl& d = *m_impl;
    // count is computed before the checks and is 0 for an unknown type; the type check below
    // refuses such a type before count is used.
    const uint32_t count = PrimitiveVertices(type, primitiveCount);
    if (!data)
        return Refuse(&d, Why::NoInput);
    if (stride == 0)
        return Refuse(&d, Why::ZeroStride);
    if (GlPrimitiveMode(type) == kNoPrimitive)
        return Refuse(&d, Why::UnknownPrimitiveType);
    if (count == 0)
        return Res::Ok;
    // Fresh storage every time, so nothing waits for the previous draw; the
    // vertex array keeps referring to the same buffer name.
    d.gl.NamedBufferData(d.upVertexBuffer, GLsizeiptr(size_t(count) * stride), data, GL_STREAM_DRAW);
    // The wrapper's recorded size is kept in step with the bytes just uploaded.
    d.upVertices->m_size = count * stride;
    // The scratch buffer is bound as stream 0 only for this draw; afterwards stream 0 is left
    // empty, whatever it held before the call.
    SetStreamSource(0, d.upVertices, 0, stride);
    Result r = DrawPrimitive(type, 0, primitiveCount);
    SetStreamSource(0, nullptr, 0, 0);
    return r;
}

Result Device::DrawIndexedPrimitiveUP(uint32_t type, uint32_t minIndex, uint32_t numVertices,
                                      uint32_t primitiveCount, const void* indexData, uint32_t indexFormat,
                                      const void* data, uint32_t stride)
{
    DeviceImpl& d = *m_impl;
    const uint32_t count = PrimitiveVertices(type, primitiveCount);
    if (!data || !indexData)
        return Refuse(&d, Why::NoInput);
    if (stride == 0)
        return Refuse(&d, Why::ZeroStride);
    if (GlPrimitiveMode(type) == kNoPrimitive)
        return Refuse(&d, Why::UnknownPrimitiveType);
    if (indexFormat != Fmt::Index16 && indexFormat != Fmt::Index32)
        return Refuse(&d, Why::UnknownIndexFormat);
    if (count == 0)
        return Res::Ok;
    const uint32_t indexBytes = count * (indexFormat == Fmt::Index32 ? 4 : 2);
    // The upload covers vertices 0 up to minIndex + numVertices - 1; e.g. minIndex 4, numVertices
    // 10 and stride 32 send 448 bytes.
    const uint32_t vertexBytes = (minIndex + numVertices) * stride;
    d.gl.NamedBufferData(d.upVertexBuffer, vertexBytes, data, GL_STREAM_DRAW);
    d.gl.NamedBufferData(d.upIndexBuffer, indexBytes, indexData, GL_STREAM_DRAW);
    d.upVertices->m_size = vertexBytes;
    d.upIndices->m_size = indexBytes;
    d.upIndices->m_format = indexFormat;
    // The caller's index buffer is saved and put back afterwards, unlike stream 0.
    IndexBuffer* savedIndices = d.indices;
    SetStreamSource(0, d.upVertices, 0, stride);
    d.indices = d.upIndices;
    // With startIndex 0 and baseVertex 0, the indices address the uploaded vertex data directly.
    Result r = DrawIndexedPrimitive(type, 0, minIndex, numVertices, 0, primitiveCount);
    SetStreamSource(0, nullptr, 0, 0);
    d.indices = savedIndices;
    return r;
}

// ----------------------------------------------- targets, clears, copies
void DeviceImpl::AttachSurface(GLuint fbo, GLenum attachment, Surface* s)
{
    // A null surface detaches the attachment point by attaching renderbuffer 0.
    if (!s) {
        gl.NamedFramebufferRenderbuffer(fbo, attachment, GL_RENDERBUFFER, 0);
        return;
    }
    // A texture-level surface attaches its owner's mip level, and a cube face is attached as a
    // layer numbered by m_face. Every other surface uses its own renderbuffer.
    if (s->m_kind == Surface::Kind::TextureLevel && s->m_owner) {
        BaseTexture* t = s->m_owner;
        if (t->GetType() == ResourceType::CubeTexture)
            gl.NamedFramebufferTextureLayer(fbo, attachment, t->m_texture, GLint(s->m_level), GLint(s->m_face));
        else
            gl.NamedFramebufferTexture(fbo, attachment, t->m_texture, GLint(s->m_level));
    } else {
        gl.NamedFramebufferRenderbuffer(fbo, attachment, GL_RENDERBUFFER, s->m_renderbuffer);
    }
}

// Formats with stencil bits attach as depth-stencil and all others as depth only; ClearImpl uses
// the same test to decide whether stencil exists.
static GLenum DepthAttachment(const Surface* s)
{
    const uint32_t f = s->m_desc.format;
    return (f == Fmt::D24S8 || f == Fmt::D24X4S4 || f == Fmt::D15S1) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

// One framebuffer per (colour, depth) pointer pair, created on first use with its attachments set
// once, then reused.
GLuint DeviceImpl::FramebufferFor(Surface* color, Surface* depth)
{
    auto key = std::make_pair(color, depth);
    auto it = framebuffers.find(key);
    if (it != framebuffers.end())
        return it->second;
    GLuint fbo = 0;
    gl.CreateFramebuffers(1, &fbo);
    AttachSurface(fbo, GL_COLOR_ATTACHMENT0, color);
    if (depth)
        AttachSurface(fbo, DepthAttachment(depth), depth);
    framebuffers[key] = fbo;
    return fbo;
}

void DeviceImpl::SetScissor(bool on)
{
    // glState.scissor is compared as an int, so any value other than 0 or 1 forces the GL call.
    if (glState.scissor == int(on))
        return;
    on ? gl.Enable(GL_SCISSOR_TEST) : gl.Disable(GL_SCISSOR_TEST);
    glState.scissor = on;
    CountCall();
}

Result DeviceImpl::ClearImpl(uint32_t rectCount, const Rect* rects, uint32_t flags, Color color, float z,
                             uint32_t stencil)
{
    if (!renderTarget)
        return Refuse(this, Why::NoRenderTarget);
    // The target flags stay set: the next draw still re-checks depth and
    // stencil against the new target's depth buffer.
    ApplyRenderTarget();
    const GLuint fbo = glState.framebuffer;
    const bool hasDepth = depthStencil != nullptr;
    const bool hasStencil = hasDepth && DepthAttachment(depthStencil) == GL_DEPTH_STENCIL_ATTACHMENT;
    // Depth or stencil clears need a depth buffer, and stencil clears need one attached as
    // depth-stencil.
    if ((flags & (ClearFlags::ZBuffer | ClearFlags::Stencil)) && !hasDepth)
        return Refuse(this, Why::ClearWithoutDepthBuffer);
    if ((flags & ClearFlags::Stencil) && !hasStencil)
        return Refuse(this, Why::ClearWithoutStencil);
    // A clear writes every channel whatever the write masks say.
    if (glState.colorMask != 15) {
        gl.ColorMask(1, 1, 1, 1);
        glState.colorMask = 15;
        dirty |= DirtyRaster;
    }
    if ((flags & ClearFlags::ZBuffer) && glState.depthMask != 1) {
        gl.DepthMask(GL_TRUE);
        glState.depthMask = 1;
        dirty |= DirtyDepth;
    }
    if ((flags & ClearFlags::Stencil) && glState.stencilWriteMask != 0xFFFFFFFFu) {
        gl.StencilMask(0xFFFFFFFFu);
        glState.stencilWriteMask = 0xFFFFFFFFu;
        dirty |= DirtyStencil;
    }
    float c[4];
    PutArgb(c, color);
    const Viewport& v = viewport;
    // Every clear is limited to the viewport, expressed as an edge rectangle.
    const Rect whole = {int32_t(v.x), int32_t(v.y), int32_t(v.x + v.width), int32_t(v.y + v.height)};
    // A null rect list or a zero count means one pass over the whole viewport.
    const uint32_t n = rects && rectCount ? rectCount : 1;
    SetScissor(true);
    for (uint32_t i = 0; i < n; ++i) {
        // Each rect is clipped to the viewport; e.g. viewport 640x480 at 0,0 and rect (-10, 20,
        // 700, 100) clip to (0, 20, 640, 100), a 640x80 scissor.
        Rect r = rects && rectCount ? rects[i] : whole;
        r.left = std::max(r.left, whole.left);
        r.top = std::max(r.top, whole.top);
        r.right = std::min(r.right, whole.right);
        r.bottom = std::min(r.bottom, whole.bottom);
        // A rect that is empty after clipping clears nothing.
        if (r.right <= r.left || r.bottom <= r.top)
            continue;
        gl.Scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        if (flags & ClearFlags::Target)
            gl.ClearNamedFramebufferfv(fbo, GL_COLOR, 0, c);
        const bool clearZ = flags & ClearFlags::ZBuffer, clearS = flags & ClearFlags::Stencil;
        if (clearZ && clearS) {
            // Stencil values are masked to 8 bits; depth and stencil are cleared together in one
            // call when both are asked for.
            gl.ClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, z, GLint(stencil & 0xFF));
        } else if (clearZ) {
            gl.ClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &z);
        } else if (clearS) {
            GLint s = GLint(stencil & 0xFF);
            gl.ClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &s);
        }
    }
    // The scissor test is switched off again through SetScissor, so glState stays accurate.
    SetScissor(false);
    return Res::Ok;
}

// Returns a framebuffer reading `s` single-sampled (resolving into a scratch
// renderbuffer when `s` is multisampled).
GLuint DeviceImpl::ResolvedReadSource(Surface* s, GLuint* fbo)
{
    // The one readFbo is reused for every read, and its colour attachment is replaced on each
    // call.
    AttachSurface(readFbo, GL_COLOR_ATTACHMENT0, s);
    gl.NamedFramebufferReadBuffer(readFbo, GL_COLOR_ATTACHMENT0);
    *fbo = readFbo;
    // A multiSampleType below 2 is read directly, with no resolve.
    if (s->m_desc.multiSampleType < 2)
        return readFbo;
    const uint32_t w = s->m_desc.width, h = s->m_desc.height;
    // The scratch renderbuffer survives between calls and is recreated only when the size changes.
    if (!resolveRb || resolveW != w || resolveH != h) {
        if (resolveRb)
            gl.DeleteRenderbuffers(1, &resolveRb);
        gl.CreateRenderbuffers(1, &resolveRb);
        gl.NamedRenderbufferStorageMultisample(resolveRb, 0, GL_RGBA8, GLsizei(w), GLsizei(h));
        resolveW = w, resolveH = h;
    }
    // The blit resolves into the scratch buffer, and readFbo is then pointed at it, so the caller
    // reads resolved pixels through the same name; drawFbo is left attached to the scratch buffer.
    gl.NamedFramebufferRenderbuffer(drawFbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveRb);
    gl.BlitNamedFramebuffer(readFbo, drawFbo, 0, 0, GLint(w), GLint(h), 0, 0, GLint(w), GLint(h), GL_COLOR_BUFFER_BIT,
                            GL_NEAREST);
    gl.NamedFramebufferRenderbuffer(readFbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveRb);
    return readFbo;
}

Result DeviceImpl::StretchRectImpl(Surface* src, const Rect* srcRect, Surface* dst, const Rect* dstRect, uint32_t filter)
{
    if (!src || !dst)
        return Refuse(this, Why::NoInput);
    if (src->IsFailed() || dst->IsFailed())
        return Refuse(this, Why::FailedResource);
    if (src->m_kind == Surface::Kind::SystemMemory || dst->m_kind == Surface::Kind::SystemMemory ||
        src->m_kind == Surface::Kind::DepthStencil || dst->m_kind == Surface::Kind::DepthStencil)
        return Refuse(this, Why::SurfaceNotCopyable);
    // Without explicit rects, the whole of each surface is used.
    const Rect sw = {0, 0, int32_t(src->m_desc.width), int32_t(src->m_desc.height)};
    const Rect dw = {0, 0, int32_t(dst->m_desc.width), int32_t(dst->m_desc.height)};
    const Rect s = srcRect ? *srcRect : sw;
    const Rect d = dstRect ? *dstRect : dw;
    if (!RectInside(s, src->m_desc.width, src->m_desc.height) || !RectInside(d, dst->m_desc.width, dst->m_desc.height))
        return Refuse(this, Why::CopyRectOutsideSurface);
    // Blits obey the scissor test, so it is turned off first.
    SetScissor(false);
    GLuint readFb = 0;
    ResolvedReadSource(src, &readFb);
    AttachSurface(drawFbo, GL_COLOR_ATTACHMENT0, dst);
    // Both surfaces keep row 0 at the top: no flip.
    gl.BlitNamedFramebuffer(readFb, drawFbo, s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom,
                            GL_COLOR_BUFFER_BIT, filter == Filter::Point ? GL_NEAREST : GL_LINEAR);
    return Res::Ok;
}

Result DeviceImpl::ReadTarget(Surface* rt, Surface* dest)
{
    if (!rt || !dest)
        return Refuse(this, Why::NoInput);
    if (rt->IsFailed() || dest->IsFailed())
        return Refuse(this, Why::FailedResource);
    // Read-back needs a system-memory destination of the same size in one of two 8-bit-per-channel
    // formats.
    if (dest->m_kind != Surface::Kind::SystemMemory)
        return Refuse(this, Why::ReadBackNotSystemMemory);
    if (rt->m_kind == Surface::Kind::SystemMemory || rt->m_kind == Surface::Kind::DepthStencil)
        return Refuse(this, Why::SurfaceNotCopyable);
    if (rt->m_desc.width != dest->m_desc.width || rt->m_desc.height != dest->m_desc.height)
        return Refuse(this, Why::ReadBackSizeMismatch);
    const uint32_t f = dest->m_desc.format;
    if (f != Fmt::A8R8G8B8 && f != Fmt::X8R8G8B8)
        return Refuse(this, Why::ReadBackFormat);
    SetScissor(false);
    GLuint fbo = 0;
    ResolvedReadSource(rt, &fbo);
    // ReadPixels reads from the bound read framebuffer, so it is bound for the read and reset to 0
    // afterwards.
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // dest->m_memory must hold at least width × height × 4 bytes, written as B, G, R, A per pixel.
    gl.ReadPixels(0, 0, GLsizei(rt->m_desc.width), GLsizei(rt->m_desc.height), GL_BGRA, GL_UNSIGNED_BYTE,
                  dest->m_memory.data());
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // For X8R8G8B8, every fourth byte from index 3 (the alpha) is forced to 255.
    if (f == Fmt::X8R8G8B8)
        for (size_t i = 3; i < dest->m_memory.size(); i += 4)
            dest->m_memory[i] = 0xFF;
    return Res::Ok;
}

Result DeviceImpl::PresentImpl(SDL_Window* overrideWindow)
{
    // Stats are reset first, so the calls made by this present count toward the next frame.
    frameStats = DeviceStats{};
    // With no window nothing is shown, yet the call still succeeds.
    if (!presenter->HasWindow())
        return Res::Ok;
    int w = 0, h = 0;
    // BindWindow reports the drawable size in w and h; if it fails, Present returns Fail.
    if (!presenter->BindWindow(overrideWindow, &w, &h))
        return Res::Fail;
    SetScissor(false);
    GLuint fbo = 0;
    ResolvedReadSource(backBuffer, &fbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The bound framebuffer is marked unknown and DirtyTarget is set, so the next draw or clear
    // rebinds the render target.
    glState.framebuffer = 0xFFFFFFFFu;
    dirty |= DirtyTarget;
    // The window shows row 0 at the bottom: flip while copying.
    gl.BlitNamedFramebuffer(fbo, 0, 0, 0, GLint(backBuffer->m_desc.width), GLint(backBuffer->m_desc.height), 0, h, w, 0,
                            GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // The window is swapped only after the blit has been issued.
    presenter->Swap(overrideWindow);
    return Res::Ok;
}

} // namespace fendrel::gfx
