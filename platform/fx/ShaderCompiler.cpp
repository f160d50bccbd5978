// The shader compiler (ShaderCompiler.h).
//
// Contents
//   1. Registers and semantics: semantic names, register counts, packing
//      values into c[] registers
//   2. Wrapper: the generated entry point that rewrites input and output
//      semantics; compiler messages mapped back to effect-file lines
//   3. Device interface: attribute and varying locations, GLSL expressions
//      that rebuild constants from c[]
//   4. Public helpers: RegisterCount, PackRegisters, ParseSemantic
//   5. Compiling: CompileShader (glslang to SPIR-V, SPIRV-Cross to GLSL,
//      fitted to the device interface), ValidateGlsl
#include "platform/fx/ShaderCompiler.h"
#include "platform/gfx/Device.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace fendrel::fx {

// --- 1. Registers and semantics ----------------------------------------------
namespace {

// Register limits come from the device; the vertex limit is checked against the registers that one
// program's constants need, after each constant is placed.
constexpr uint32_t kVertexRegisters = gfx::VertexFloatRegisters;
constexpr uint32_t kPixelRegisters = gfx::PixelFloatRegisters; // shader model 3: 224
// Upper bound on the sampler units of a pass; vertex programs count their units down from
// kSamplers - 1 and pixel programs count up from 0.
constexpr uint32_t kSamplers = gfx::MaxSamplers;
// Vertex outputs no pixel program reads (FOG, PSIZE) are parked from here.
constexpr int kParkedVaryings = 24;

// glslang::InitializeProcess must run before any TShader is built; std::call_once runs it exactly
// once even when programs are compiled from several threads.
void initGlslang()
{
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// Used for case-insensitive semantic matching, so "texcoord1" and "TEXCOORD1" give the same name,
// index and location.
std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// "TEXCOORD" -> ("TEXCOORD", 0), "COLOR1" -> ("COLOR", 1); a "_centroid"
// suffix (an interpolation hint of shader model 3) is dropped.
std::pair<std::string, uint32_t> splitSemantic(const std::string& semantic)
{
    // Matching is on the upper-cased text, so the returned name is always upper case ("sv_target1"
    // gives ("SV_TARGET", 1)).
    std::string s = upper(semantic);
    static const std::string centroid = "_CENTROID";
    // The suffix is removed only when something comes before it, so the semantic "_CENTROID" on
    // its own is kept as the name.
    if (s.size() > centroid.size() && s.compare(s.size() - centroid.size(), centroid.size(), centroid) == 0)
        s.resize(s.size() - centroid.size());
    size_t d = s.size();
    // d walks back over trailing digits. "TEXCOORD12" stops at d = 8, giving the name "TEXCOORD"
    // and digits "12".
    while (d > 0 && std::isdigit(static_cast<unsigned char>(s[d - 1])))
        --d;
    uint32_t index = 0;
    // Only one to three trailing digits become the index. A longer digit run is still cut from the
    // name but leaves the index at 0, and std::stoul never sees a value that is too large.
    if (d < s.size() && s.size() - d < 4)
        index = static_cast<uint32_t>(std::stoul(s.substr(d)));
    return {s.substr(0, d), index};
}

bool isMatrix(const Variable& v)
{
    return v.parameterClass == ParameterClass::MatrixRows || v.parameterClass == ParameterClass::MatrixColumns;
}

// Registers for one element of v; arrays multiply this in RegisterCount. A struct is the sum of
// its members' full counts, so a struct holding a float4x4 with rows and a float3 takes 4 + 1 = 5.
uint32_t elementRegisters(const Variable& v)
{
    if (v.parameterClass == ParameterClass::Struct) {
        uint32_t n = 0;
        for (const Variable& m : v.members)
            n += RegisterCount(m);
        return n;
    }
    // Each register holds one row (MatrixRows) or one column (MatrixColumns). A float4x3 takes 4
    // registers as rows and 3 as columns.
    if (isMatrix(v))
        return v.parameterClass == ParameterClass::MatrixRows ? v.rows : v.columns;
    return 1;
}

// Every component is 4 bytes. Float bits are copied as they are, Bool becomes 1.0 or 0.0 for any
// nonzero or zero word, and anything else is read as a signed 32-bit int and converted.
float componentAsFloat(ParameterType type, const uint8_t* p)
{
    uint32_t bits;
    // memcpy reads the bytes without needing p to be 4-byte aligned.
    std::memcpy(&bits, p, 4);
    if (type == ParameterType::Float) {
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    if (type == ParameterType::Bool)
        return bits ? 1.0f : 0.0f;
    return static_cast<float>(static_cast<int32_t>(bits));
}

// Writes one element; returns bytes of value consumed.
size_t packElement(const Variable& v, const uint8_t* value, float* regs)
{
    // Struct members are packed one after another in declaration order. The value pointer moves by
    // each member's byte size and the register pointer by the member's register count times 4
    // floats.
    if (v.parameterClass == ParameterClass::Struct) {
        size_t used = 0;
        for (const Variable& m : v.members) {
            PackRegisters(m, value + used, regs);
            used += m.ByteSize();
            regs += RegisterCount(m) * 4;
        }
        return used;
    }
    // Source values are laid out row by row, so component (r, c) is at byte (r * columns + c) * 4
    // whatever the class.
    for (uint32_t r = 0; r < v.rows; ++r)
        for (uint32_t c = 0; c < v.columns; ++c) {
            float f = componentAsFloat(v.type, value + (r * v.columns + c) * 4);
            // Column-major: register c holds column c, so for a float3x2, element (2, 1) goes to
            // regs[1 * 4 + 2] = regs[6]. Components that a value does not cover are left as the
            // caller set them.
            if (v.parameterClass == ParameterClass::MatrixColumns)
                regs[c * 4 + r] = f;
            else if (v.parameterClass == ParameterClass::MatrixRows)
                regs[r * 4 + c] = f;
            else
                regs[c] = f; // scalar or vector: one row
        }
    // Returns the bytes read, which PackRegisters uses to step to the next array element.
    return static_cast<size_t>(v.rows) * v.columns * 4;
}

// --- 2. Wrapper --------------------------------------------------------------
enum class Role { VertexIn, VertexOut, PixelIn, PixelOut };

// The default Rewrite {"", semantic, "$"} means the type is unchanged, the semantic is unchanged
// and the value passes through as it is.
struct Rewrite {
    std::string type;     // new type ("" = unchanged)
    std::string semantic; // new semantic
    std::string convert;  // expression with $ for the value
};

// True for two-component vector types such as "float2", but false for matrix types such as
// "float2x2" or "float4x2" because they contain 'x'.
bool typeIs2(const std::string& type)
{
    return type.find('2') != std::string::npos && type.find('x') == std::string::npos;
}

// How a value with this semantic is passed through the generated entry point.
Rewrite rewriteSemantic(Role role, const std::string& semantic, const std::string& type)
{
    // name and index come from the split semantic, while s keeps the whole upper-cased text so
    // that "SV_POSITION" can still be matched exactly.
    auto [name, index] = splitSemantic(semantic);
    std::string s = upper(semantic);
    Rewrite r{"", semantic, "$"};
    switch (role) {
    case Role::VertexOut:
        // Only POSITION0 becomes SV_Position; POSITION1 and higher stay as ordinary outputs.
        if (name == "POSITION" && index == 0)
            r.semantic = "SV_Position";
        break;
    case Role::PixelIn:
        if (name == "VPOS") {
            r.type = "float4";
            r.semantic = "SV_Position";
            // SV_Position gives pixel centres at .5 while shader model 3 VPOS gives integer
            // positions, so 0.5 is subtracted from x and y. A float2 parameter takes only .xy, and
            // a float4 keeps z and w.
            r.convert = typeIs2(type) ? "($.xy - 0.5)" : "($ - float4(0.5, 0.5, 0.0, 0.0))";
        } else if (name == "VFACE") {
            r.type = "bool";
            r.semantic = "SV_IsFrontFace";
            // The front-facing bool becomes the shader model 3 VFACE sign, 1.0 for front faces and
            // -1.0 for back faces.
            r.convert = "($ ? 1.0 : -1.0)";
        } else if (name == "POSITION" || s == "SV_POSITION") {
            r.semantic = "SV_Position";
        }
        break;
    case Role::PixelOut:
        // COLORn becomes render target n, so COLOR1 maps to SV_Target1.
        if (name == "COLOR")
            r.semantic = "SV_Target" + std::to_string(index);
        else if (name == "DEPTH")
            r.semantic = "SV_Depth";
        break;
    case Role::VertexIn:
        break;
    }
    return r;
}

// Collects the rewritten struct definitions needed by one entry point; buildWrapper puts structs
// in front of the generated function.
struct WrapperBuilder {
    const ParsedEffect& fx;
    bool vertex;
    std::string structs;
    // Names already written to structs, so two parameters of the same struct type and role share
    // one definition.
    std::set<std::string> madeStructs;

    // Returns the struct type to use in place of s for this role (s itself
    // when nothing changes) and creates it on first use.
    std::string structFor(const StructDef& s, Role role, bool& changed)
    {
        // A struct needs its own rewritten copy when any member with a semantic changes its type
        // or semantic.
        changed = false;
        for (const StructMember& m : s.members)
            if (!m.semantic.empty()) {
                Rewrite r = rewriteSemantic(role, m.semantic, m.type);
                changed |= !r.type.empty() || r.semantic != m.semantic;
            }
        if (!changed)
            return s.name;
        // The role's enum value keeps the per-role copies apart: a struct VSOut used as a pixel
        // input becomes "fx_2_VSOut", because PixelIn is the third enumerator.
        std::string name = "fx_" + std::to_string(static_cast<int>(role)) + "_" + s.name;
        if (madeStructs.insert(name).second) {
            structs += "struct " + name + " {";
            for (const StructMember& m : s.members) {
                // Members without a semantic keep their type and get no ": semantic" part.
                Rewrite r = m.semantic.empty() ? Rewrite{"", "", "$"} : rewriteSemantic(role, m.semantic, m.type);
                structs += " " + m.modifiers + (r.type.empty() ? m.type : r.type) + " " + m.name + m.arraySuffix;
                if (!r.semantic.empty())
                    structs += " : " + r.semantic;
                structs += ";";
            }
            structs += " };\n";
        }
        return name;
    }

    // Statements copying struct `from` into `to`, converting members.
    static std::string copyMembers(const StructDef& s, Role role, const std::string& from, const std::string& to)
    {
        std::string out;
        for (const StructMember& m : s.members) {
            Rewrite r = m.semantic.empty() ? Rewrite{"", "", "$"} : rewriteSemantic(role, m.semantic, m.type);
            std::string value = r.convert;
            std::string src = from + "." + m.name;
            // Inputs apply the conversion with '$' replaced by the source member, for example
            // "(fx_io.vpos - float4(0.5, 0.5, 0.0, 0.0))".
            if (role == Role::PixelIn || role == Role::VertexIn) {
                for (size_t p; (p = value.find('$')) != std::string::npos;)
                    value.replace(p, 1, src);
            } else {
                // Output roles never change the conversion in rewriteSemantic, so a plain copy is
                // the same.
                value = src;
            }
            out += "    " + to + "." + m.name + " = " + value + ";\n";
        }
        return out;
    }
};

int glslangLineToOutput(int line) { return line - 1; }

// "ERROR: 0:12: 'x' : undeclared identifier" -> "file(12): error: 'x' : undeclared identifier"
std::string translateLog(const std::string& log, const ParsedEffect& fx, const ShaderCall& call)
{
    std::string out;
    size_t b = 0;
    // The log is handled one line at a time. b moves past each '\n', and a final line without a
    // newline ends at log.size().
    while (b < log.size()) {
        size_t e = log.find('\n', b);
        if (e == std::string::npos)
            e = log.size();
        std::string line = log.substr(b, e - b);
        b = e + 1;
        if (line.empty())
            continue;
        std::string kind;
        if (line.rfind("ERROR: ", 0) == 0)
            kind = "error";
        else if (line.rfind("WARNING: ", 0) == 0)
            kind = "warning";
        // Lines without an ERROR or WARNING prefix are reported at the shader call's location.
        // glslang's closing summary lines are dropped.
        if (kind.empty()) {
            if (line.find("compilation errors") != std::string::npos ||
                line.find("compilation terminated") != std::string::npos)
                continue;
            // The generated code has no line of its own in the effect, so Where(call.line) points
            // at the shader call in the effect file.
            out += fx.source.Where(call.line) + ": error: " + line + "\n";
            continue;
        }
        // The prefix is the kind plus ": ", so 7 characters are skipped for "ERROR: " and 9 for
        // "WARNING: ", leaving "0:12: 'x' : undeclared identifier".
        std::string rest = line.substr(kind.size() + 2);
        size_t c1 = rest.find(':');
        size_t c2 = c1 == std::string::npos ? c1 : rest.find(':', c1 + 1);
        std::string where = fx.source.Where(call.line);
        // c1 is the colon after the string number and c2 the colon after the line number. "0:12:
        // 'x'..." gives ln = 12.
        if (c1 != std::string::npos && c2 != std::string::npos) {
            int ln = std::atoi(rest.substr(c1 + 1, c2 - c1 - 1).c_str());
            // Line numbers outside the recorded output lines keep the call's location instead of
            // indexing past lines.
            if (ln >= 1 && static_cast<size_t>(ln) <= fx.source.lines.size())
                where = fx.source.Where(static_cast<uint32_t>(glslangLineToOutput(ln)));
            // What follows the second colon is the message, with leading spaces removed.
            rest = rest.substr(c2 + 1);
            while (!rest.empty() && rest[0] == ' ')
                rest.erase(0, 1);
        }
        out += where + ": " + kind + ": " + rest + "\n";
    }
    return out;
}

// --- 3. Device interface -----------------------------------------------------
// Attribute and varying locations of the device's shader interface.
int attributeLocation(const std::string& semantic)
{
    // -1 means no attribute location, either because ParseSemantic rejects the name or,
    // presumably, because gfx::AttributeLocation gives none. CompileShader then tries to place the
    // input itself.
    Semantic s;
    if (!ParseSemantic(semantic, s))
        return -1;
    return gfx::AttributeLocation(s.usage, s.usageIndex);
}

// COLOR0-1, TEXCOORD0-15 and FOG (which shader model 3 pixel programs may
// read) reach the pixel stage.
int varyingLocation(const std::string& semantic)
{
    auto [name, index] = splitSemantic(semantic);
    // Locations: COLOR0 is 0, COLOR1 is 1, TEXCOORDn is 2 + n (so TEXCOORD15 is 17) and FOG is 18.
    // These must be the same in the vertex and pixel programs of a pass, because varyings are
    // matched by location.
    if (name == "COLOR" && index < 2) return static_cast<int>(index);
    if (name == "TEXCOORD" && index < 16) return 2 + static_cast<int>(index);
    if (name == "FOG" && index == 0) return 18;
    return -1;
}

std::string glslScalar(ParameterType t)
{
    // Parameter types other than Bool and Int are treated as float.
    return t == ParameterType::Bool ? "bool" : t == ParameterType::Int ? "int" : "float";
}

std::string glslVector(ParameterType t, uint32_t n)
{
    if (n == 1)
        return glslScalar(t);
    // Uses GLSL's prefix convention: bvec, ivec, or vec for float, so (Int, 3) gives "ivec3".
    std::string p = t == ParameterType::Bool ? "b" : t == ParameterType::Int ? "i" : "";
    return p + "vec" + std::to_string(n);
}

// Indexed by component count; index 0 is empty and is not used for vectors.
const char* kSwizzle[] = {"", ".x", ".xy", ".xyz", ".xyzw"};

// Declared ahead because the two functions call each other for struct members that are arrays.
std::string valueExpression(const Variable& v, uint32_t& reg);

// GLSL expression building one element of v from c[] registers at reg.
std::string elementExpression(const Variable& v, uint32_t& reg)
{
    // Each member takes the next registers in declaration order, the same order packElement writes
    // them in, so GLSL and the packed constants agree.
    if (v.parameterClass == ParameterClass::Struct) {
        std::string s = v.typeName + "(";
        for (size_t i = 0; i < v.members.size(); ++i) {
            if (i)
                s += ", ";
            const Variable& m = v.members[i];
            // Array members need the whole-array constructor; elementExpression builds only one
            // element.
            if (m.elements > 0) {
                s += valueExpression(m, reg);
            } else {
                s += elementExpression(m, reg);
            }
        }
        return s + ")";
    }
    if (isMatrix(v)) {
        // HLSL row r is GLSL column r.
        std::string t = "mat" + std::to_string(v.rows) + "x" + std::to_string(v.columns);
        std::string s;
        if (v.parameterClass == ParameterClass::MatrixRows) {
            // Row-major: one register per row. A float4x3 becomes mat4x3(c[reg].xyz, ...,
            // c[reg+3].xyz) and takes 4 registers.
            s = t + "(";
            for (uint32_t r = 0; r < v.rows; ++r)
                s += (r ? ", " : "") + std::string("c[") + std::to_string(reg + r) + "]" + kSwizzle[v.columns];
            s += ")";
            reg += v.rows;
        } else {
            // Column-major: the registers hold columns, so they build the transposed shape (mat3x4
            // for a float4x3). transpose then gives back mat4x3 after 3 registers.
            std::string tt = "mat" + std::to_string(v.columns) + "x" + std::to_string(v.rows);
            s = "transpose(" + tt + "(";
            for (uint32_t c = 0; c < v.columns; ++c)
                s += (c ? ", " : "") + std::string("c[") + std::to_string(reg + c) + "]" + kSwizzle[v.rows];
            s += "))";
            reg += v.columns;
        }
        return s;
    }
    // Scalars and vectors take one register, with a swizzle for the component count: a float3 at
    // register 5 reads c[5].xyz.
    uint32_t n = v.columns;
    std::string raw = "c[" + std::to_string(reg++) + "]" + kSwizzle[n];
    if (v.type == ParameterType::Float)
        return raw;
    // Registers hold floats, so bools are rebuilt by comparing with 0.0: uint(c[n].x != 0.0) for
    // one value, or uvecN(notEqual(...)) for a vector.
    if (v.type == ParameterType::Bool) // bools are stored as uint in the constant block
        return n == 1 ? "uint(" + raw + " != 0.0)"
                      : "uvec" + std::to_string(n) + "(notEqual(" + raw + ", vec" + std::to_string(n) + "(0.0)))";
    // Int values are converted from the float register, for example ivec2(c[n].xy).
    return glslVector(v.type, n) + "(" + raw + ")";
}

// Whole value (all elements) of v.
std::string valueExpression(const Variable& v, uint32_t& reg)
{
    // elements == 0 means the value is not an array.
    if (v.elements == 0)
        return elementExpression(v, reg);
    std::string t;
    if (v.parameterClass == ParameterClass::Struct)
        t = v.typeName;
    else if (isMatrix(v))
        t = "mat" + std::to_string(v.rows) + "x" + std::to_string(v.columns);
    else
        t = glslVector(v.type, v.columns);
    // Builds an array constructor, for example vec4[3](c[0], c[1], c[2]). Each element moves reg
    // on, so reg ends after the last element.
    std::string s = t + "[" + std::to_string(v.elements) + "](";
    for (uint32_t e = 0; e < v.elements; ++e)
        s += (e ? ", " : "") + elementExpression(v, reg);
    return s + ")";
}

} // namespace

// --- 4. Public helpers -------------------------------------------------------
uint32_t RegisterCount(const Variable& v)
{
    // Non-arrays have elements == 0 but still take one element, so max(1, elements) is used; a
    // float4x4 row array of 3 takes 4 * 3 = 12 registers.
    return elementRegisters(v) * std::max<uint32_t>(1, v.elements);
}

void PackRegisters(const Variable& v, const uint8_t* value, float* registers)
{
    // Elements are placed per registers apart, so the register layout matches valueExpression's
    // constructor.
    uint32_t count = std::max<uint32_t>(1, v.elements);
    uint32_t per = elementRegisters(v);
    for (uint32_t e = 0; e < count; ++e)
        value += packElement(v, value, registers + e * per * 4);
}

bool ParseSemantic(const std::string& semantic, Semantic& out)
{
    // Names are compared exactly after splitSemantic, so POSITIONT does not match POSITION.
    static const std::pair<const char*, uint32_t> usages[] = {
        {"POSITION", DeclUsage::Position},   {"BLENDWEIGHT", DeclUsage::BlendWeight},
        {"BLENDINDICES", DeclUsage::BlendIndices}, {"NORMAL", DeclUsage::Normal},
        {"PSIZE", DeclUsage::PSize},         {"TEXCOORD", DeclUsage::TexCoord},
        {"TANGENT", DeclUsage::Tangent},     {"BINORMAL", DeclUsage::Binormal},
        {"TESSFACTOR", DeclUsage::TessFactor}, {"POSITIONT", DeclUsage::PositionT},
        {"COLOR", DeclUsage::Color},         {"FOG", DeclUsage::Fog},
        {"DEPTH", DeclUsage::Depth},         {"SAMPLE", DeclUsage::Sample}};
    auto [name, index] = splitSemantic(semantic);
    for (const auto& [n, u] : usages)
        if (name == n) {
            out.usage = u;
            out.usageIndex = index;
            return true;
        }
    // On an unknown name, out is left unchanged.
    return false;
}

// --- 5. Compiling ------------------------------------------------------------
namespace {

// Destroying the context also releases the IR, compiler and resource lists made from it, so every
// early return in CompileShader cleans up.
struct SpvcContext {
    spvc_context ctx = nullptr;
    ~SpvcContext()
    {
        if (ctx)
            spvc_context_destroy(ctx);
    }
};

// Adds a "file(line): error:" message and returns false, so a caller can write return fail(...).
bool fail(std::string& messages, const ParsedEffect& fx, uint32_t line, const std::string& text)
{
    messages += fx.source.Where(line) + ": error: " + text + "\n";
    return false;
}

bool buildWrapper(const ParsedEffect& fx, const ShaderCall& call, bool vertex, std::string& wrapper,
                  std::string& messages)
{
    // The entry point is the effect's own function. The wrapper calls it under its own name, so it
    // needs no change.
    const Function* fn = fx.FindFunction(call.function);
    if (!fn)
        return fail(messages, fx, call.line, "entry point '" + call.function + "' not found");
    Role inRole = vertex ? Role::VertexIn : Role::PixelIn;
    Role outRole = vertex ? Role::VertexOut : Role::PixelOut;
    // structs and madeStructs start empty for each wrapper.
    WrapperBuilder wb{fx, vertex, "", {}};
    std::string params, pre, post, args;
    size_t nextArg = 0;
    for (const FunctionParam& p : fn->params) {
        if (!args.empty())
            args += ", ";
        // Uniform parameters take the next argument written in the shader call, in order. They do
        // not appear in the wrapper's parameters; the text is put in parentheses so an expression
        // stays one argument.
        if (p.isUniform) {
            if (nextArg >= call.args.size())
                return fail(messages, fx, call.line,
                            "'" + call.function + "' needs a value for uniform parameter '" + p.name + "'");
            args += "(" + call.args[nextArg++] + ")";
            continue;
        }
        bool out = p.direction == "out";
        bool inout = p.direction == "inout";
        Role role = out ? outRole : inRole;
        std::string sep = params.empty() ? "" : ", ";
        const StructDef* s = fx.FindStruct(p.type);
        // inout structs are not rewritten here and fall through to the general case below.
        if (s && !inout) {
            bool changed = false;
            std::string t = wb.structFor(*s, role, changed);
            // When no semantic changes, the struct is passed straight through with its original
            // type.
            if (!changed) {
                params += sep + (out ? "out " : "") + p.type + " " + p.name + p.arraySuffix;
                args += p.name;
            } else if (out) {
                params += sep + "out " + t + " " + p.name;
                pre += "    " + p.type + " fx_t_" + p.name + ";\n";
                post += WrapperBuilder::copyMembers(*s, role, "fx_t_" + p.name, p.name);
                args += "fx_t_" + p.name;
            } else {
                params += sep + t + " " + p.name;
                pre += "    " + p.type + " fx_t_" + p.name + ";\n";
                pre += WrapperBuilder::copyMembers(*s, role, p.name, "fx_t_" + p.name);
                args += "fx_t_" + p.name;
            }
            continue;
        }
        auto converted = [](const Rewrite& r, const std::string& value) {
            std::string text = r.convert;
            for (size_t q; (q = text.find('$')) != std::string::npos;)
                text.replace(q, 1, value);
            return text;
        };
        // An inout with a semantic becomes two wrapper parameters: an input fx_io_name that
        // carries the input-role semantic and type, and an output with the output-role semantic.
        // pre copies the converted input into the output before the call, and the call updates
        // that output in place.
        if (!p.semantic.empty() && inout) {
            // Read with the semantic as an input, written with it as an
            // output ("inout float4 colour : COLOR0" in a pixel program).
            Rewrite in = rewriteSemantic(inRole, p.semantic, p.type);
            Rewrite written = rewriteSemantic(outRole, p.semantic, p.type);
            params += sep + p.modifiers + (in.type.empty() ? p.type : in.type) + " fx_io_" + p.name + " : " +
                      in.semantic + ", out " + p.type + " " + p.name + " : " + written.semantic;
            pre += "    " + p.name + " = " + converted(in, "fx_io_" + p.name) + ";\n";
            args += p.name;
            continue;
        }
        if (!p.semantic.empty() && !p.arraySuffix.empty()) {
            // "float2 taps[4] : TEXCOORD0": one value per element, at
            // consecutive semantics (TEXCOORD0 to TEXCOORD3).
            const uint32_t count = static_cast<uint32_t>(std::strtoul(p.arraySuffix.c_str() + 1, nullptr, 10));
            auto [base, first] = splitSemantic(p.semantic);
            pre += "    " + p.type + " " + p.name + p.arraySuffix + ";\n";
            for (uint32_t k = 0; k < count; ++k) {
                const std::string element = "fx_e" + std::to_string(k) + "_" + p.name;
                const std::string at = p.name + "[" + std::to_string(k) + "]";
                // Element k takes the semantic base + (first + k). TEXCOORD2 on a three-element
                // array gives TEXCOORD2, TEXCOORD3 and TEXCOORD4.
                Rewrite r = rewriteSemantic(role, base + std::to_string(first + k), p.type);
                // Here params grows inside the loop, so the separator is worked out again for each
                // element instead of using sep.
                params += (params.empty() ? "" : ", ") + std::string(out ? "out " : "") + p.modifiers +
                          (r.type.empty() ? p.type : r.type) + " " + element + " : " + r.semantic;
                if (out)
                    post += "    " + element + " = " + at + ";\n";
                else
                    pre += "    " + at + " = " + converted(r, element) + ";\n";
            }
            args += p.name;
            continue;
        }
        // Parameters without a semantic, and inout ones, keep their semantic and are passed
        // without conversion.
        Rewrite r = p.semantic.empty() || inout ? Rewrite{"", p.semantic, "$"} : rewriteSemantic(role, p.semantic, p.type);
        std::string type = r.type.empty() ? p.type : r.type;
        params += sep + (out ? "out " : inout ? "inout " : "") + p.modifiers + type + " " + p.name + p.arraySuffix;
        if (!r.semantic.empty())
            params += " : " + r.semantic;
        std::string value = r.convert;
        for (size_t q; (q = value.find('$')) != std::string::npos;)
            value.replace(q, 1, p.name);
        // Out parameters must be passed as the variable itself so the call can write to them.
        // Inputs may be passed as a converted expression, such as VFACE's ($ ? 1.0 : -1.0).
        args += out ? p.name : value;
    }
    // Every argument of the call must be taken by a uniform parameter.
    if (nextArg < call.args.size())
        return fail(messages, fx, call.line, "too many arguments for '" + call.function + "'");
    std::string ret = fn->returnType;
    std::string head, body;
    if (ret == "void") {
        head = "void fx_entry(" + params + ")";
        body = pre + "    " + fn->name + "(" + args + ");\n" + post;
    } else if (const StructDef* s = fx.FindStruct(ret)) {
        bool changed = false;
        std::string t = wb.structFor(*s, outRole, changed);
        head = t + " fx_entry(" + params + ")";
        if (changed) {
            body = pre + "    " + ret + " fx_r = " + fn->name + "(" + args + ");\n" + post + "    " + t + " fx_o;\n" +
                   WrapperBuilder::copyMembers(*s, outRole, "fx_r", "fx_o") + "    return fx_o;\n";
        } else {
            body = pre + "    " + ret + " fx_r = " + fn->name + "(" + args + ");\n" + post + "    return fx_r;\n";
        }
    } else {
        // A non-struct result needs a semantic so the stage knows which output to write.
        if (fn->returnSemantic.empty())
            return fail(messages, fx, call.line, "the result of '" + call.function + "' needs a semantic");
        Rewrite r = rewriteSemantic(outRole, fn->returnSemantic, ret);
        head = ret + " fx_entry(" + params + ") : " + r.semantic;
        body = pre + "    " + ret + " fx_r = " + fn->name + "(" + args + ");\n" + post + "    return fx_r;\n";
    }
    // The leading newline keeps the wrapper off the last line of the effect text it is appended
    // to.
    wrapper = "\n" + wb.structs + head + "\n{\n" + body + "}\n";
    return true;
}

// Turns a semantic into part of a GLSL identifier: "SV_TARGET0" stays as it is, and any other
// character becomes '_'.
std::string identifierSafe(const std::string& s)
{
    std::string out;
    for (char c : s)
        out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

} // namespace

bool CompileShader(const ParsedEffect& fx, const ShaderCall& call, bool vertex, CompiledShader& out,
                   std::string& messages)
{
    // out is reset first, so a failed compile leaves no data from an earlier call.
    out = CompiledShader();
    out.vertex = vertex;
    std::string wrapper;
    if (!buildWrapper(fx, call, vertex, wrapper, messages))
        return false;
    // The wrapper comes after the effect text, so glslang's line numbers inside the effect text
    // are unchanged for translateLog.
    std::string source = fx.shaderText + "\n" + wrapper;

    initGlslang();
    EShLanguage stage = vertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(stage);
    const char* text = source.c_str();
    int length = static_cast<int>(source.size());
    shader.setStringsWithLengths(&text, &length, 1);
    shader.setEntryPoint("fx_entry");
    // HLSL source for an OpenGL client, produced as SPIR-V 1.0. fx_entry is the generated wrapper,
    // not the effect's function.
    shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientOpenGL, 100);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    // HLSL IO mapping and automatic locations and bindings let parse and mapIO accept semantics
    // without explicit layouts. The real locations and bindings are set later through SPIRV-Cross.
    shader.setHlslIoMapping(true);
    shader.setAutoMapLocations(true);
    shader.setAutoMapBindings(true);
    // EShMsgHlslDX9Compatible accepts the shader model 3 style of the effect sources, and the same
    // flags are used again for link.
    auto flags = static_cast<EShMessages>(EShMsgSpvRules | EShMsgReadHlsl | EShMsgHlslDX9Compatible |
                                          EShMsgHlslLegalization);
    if (!shader.parse(GetDefaultResources(), 100, false, flags)) {
        std::string log = translateLog(shader.getInfoLog(), fx, call);
        // If glslang fails without a log, there is still a message at the shader call.
        messages += log.empty() ? fx.source.Where(call.line) + ": error: compiling '" + call.function + "' failed\n"
                                : log;
        return false;
    }
    // A successful parse can still log warnings; these are passed on, translated.
    messages += translateLog(shader.getInfoLog(), fx, call);
    glslang::TProgram program;
    program.addShader(&shader);
    // mapIO assigns the automatic locations and bindings asked for above.
    if (!program.link(flags) || !program.mapIO()) {
        return fail(messages, fx, call.line, "linking '" + call.function + "' failed: " + program.getInfoLog());
    }
    std::vector<unsigned> spirv;
    spv::SpvBuildLogger spvLog;
    glslang::SpvOptions spvOptions;
    // An empty result is the only failure check after SPIR-V generation.
    glslang::GlslangToSpv(*program.getIntermediate(stage), spirv, &spvLog, &spvOptions);
    if (spirv.empty())
        return fail(messages, fx, call.line, "no code generated for '" + call.function + "'");

    SpvcContext holder;
    if (spvc_context_create(&holder.ctx) != SPVC_SUCCESS)
        return fail(messages, fx, call.line, "shader translator unavailable");
    spvc_context ctx = holder.ctx;
    spvc_parsed_ir ir = nullptr;
    spvc_compiler comp = nullptr;
    // TAKE_OWNERSHIP lets the compiler take the parsed IR; both still belong to ctx.
    if (spvc_context_parse_spirv(ctx, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(ctx, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &comp) !=
            SPVC_SUCCESS)
        return fail(messages, fx, call.line, std::string("shader translation failed: ") +
                                                 spvc_context_get_last_error_string(ctx));
    spvc_compiler_options options = nullptr;
    spvc_compiler_create_compiler_options(comp, &options);
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    // Uniform blocks are written as plain uniforms, so the $Global block appears as "uniform
    // fx_Globals fx_g;". That form is what the replacement after compiling looks for.
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS,
                                   SPVC_TRUE);
    spvc_compiler_install_compiler_options(comp, options);

    spvc_set active = nullptr;
    spvc_resources resources = nullptr;
    // Stage inputs, outputs and samplers are listed only for variables the entry point really
    // uses. The constant block is read from allResources below.
    spvc_compiler_get_active_interface_variables(comp, &active);
    spvc_compiler_create_shader_resources_for_active_variables(comp, &resources, active);

    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    spvc_resources allResources = nullptr;
    spvc_compiler_create_shader_resources(comp, &allResources);
    // Uniform locations belong to the register arrays: samplers get none.
    spvc_resources_get_resource_list_for_type(allResources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
    // A location on a sampler would take a uniform location; removing it keeps locations for the
    // register arrays.
    for (size_t i = 0; i < count; ++i)
        spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationLocation);

    // Stage inputs and outputs: renamed and placed by semantic.
    struct Io {
        std::string name;
        std::string glslType;
        int location;
        // widen marks a float scalar or vector with fewer than 4 components, which crosses the
        // stage boundary as vec4.
        bool widen;
    };
    std::vector<Io> widenedOut, widenedIn;
    // Semantics are read from the HLSL semantic decoration glslang attached. An empty string then
    // fails the location lookup below.
    auto semanticOf = [&](SpvId id) -> std::string {
        const char* s = spvc_compiler_get_decoration_string(comp, id, SpvDecorationHlslSemanticGOOGLE);
        return s ? s : "";
    };
    auto vecType = [&](spvc_type_id tid, bool& isFloat) {
        spvc_type t = spvc_compiler_get_type_handle(comp, tid);
        unsigned n = spvc_type_get_vector_size(t);
        // Only plain fp32 scalars or vectors count as float (no matrices, no arrays). Only these
        // are widened.
        isFloat = spvc_type_get_basetype(t) == SPVC_BASETYPE_FP32 && spvc_type_get_columns(t) == 1 &&
                  spvc_type_get_num_array_dimensions(t) == 0;
        return std::pair<unsigned, bool>(n, isFloat);
    };
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, &list, &count);
    std::vector<std::pair<int, Semantic>> inputs;
    // Fixed locations taken first; inputs without one go to those left.
    uint32_t takenLocations = 0;
    // First pass, vertex programs only: bit n set means attribute location n is already used by a
    // semantic with a fixed location.
    for (size_t i = 0; i < count && vertex; ++i)
        if (int loc = attributeLocation(semanticOf(list[i].id)); loc >= 0)
            takenLocations |= 1u << loc;
    for (size_t i = 0; i < count; ++i) {
        std::string sem = semanticOf(list[i].id);
        // Inputs are renamed by semantic (TEXCOORD0 becomes fx_in_TEXCOORD0), and the widening
        // step later finds the declaration by this name.
        std::string name = "fx_in_" + identifierSafe(upper(sem));
        int loc = vertex ? attributeLocation(sem) : varyingLocation(sem);
        Semantic parsed;
        // A known vertex semantic with index below 16 but no fixed location takes the lowest free
        // attribute slot. For example, with slots 0 and 1 taken it gets 2; movedInputs records
        // where it went.
        if (loc < 0 && vertex && ParseSemantic(sem, parsed) && parsed.usageIndex < 16) {
            for (uint32_t free = 0; free < gfx::Attrib::Count && loc < 0; ++free)
                if (!(takenLocations & (1u << free)))
                    loc = static_cast<int>(free);
            if (loc >= 0) {
                takenLocations |= 1u << loc;
                out.movedInputs.push_back({static_cast<uint32_t>(loc), parsed});
            }
        }
        if (loc < 0)
            return fail(messages, fx, call.line,
                        std::string(vertex ? "vertex input" : "pixel input") + " semantic '" + sem +
                            "' is not supported");
        spvc_compiler_set_name(comp, list[i].id, name.c_str());
        // This location replaces the one glslang mapped automatically, so it is what appears in
        // the GLSL layout.
        spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationLocation, static_cast<unsigned>(loc));
        if (vertex) {
            Semantic s;
            ParseSemantic(sem, s);
            inputs.push_back({loc, s});
        } else {
            bool isFloat = false;
            auto [n, f] = vecType(list[i].type_id, isFloat);
            // Pixel inputs narrower than vec4 are widened, because the vertex side writes every
            // such varying as vec4 at the same location.
            if (f && n < 4)
                widenedIn.push_back({name, n == 1 ? "float" : "vec" + std::to_string(n), loc, true});
        }
    }
    // out.inputs ends up in attribute-location order, not declaration order.
    std::sort(inputs.begin(), inputs.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& in : inputs)
        out.inputs.push_back(in.second);

    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &count);
    // Counts outputs without a varying location, so each one gets its own location from
    // kParkedVaryings up.
    uint32_t parked = 0;
    for (size_t i = 0; i < count; ++i) {
        std::string sem = semanticOf(list[i].id);
        std::string name = "fx_out_" + identifierSafe(upper(sem));
        int loc;
        if (vertex) {
            loc = varyingLocation(sem);
            if (loc < 0) {
                // FOG and the like: no pixel program reads them; park them
                // past the varyings the device uses.
                loc = kParkedVaryings + static_cast<int>(parked++);
                messages += fx.source.Where(call.line) + ": warning: vertex output '" + sem + "' is not passed on\n";
            }
            bool isFloat = false;
            auto [n, f] = vecType(list[i].type_id, isFloat);
            // Vertex float outputs narrower than vec4 are widened; the epilogue fills the missing
            // components.
            if (f && n < 4)
                widenedOut.push_back({name, n == 1 ? "float" : "vec" + std::to_string(n), loc, true});
        } else {
            auto [base, index] = splitSemantic(sem);
            // Pixel outputs can only be SV_Target0 to SV_Target3 after rewriteSemantic; the index
            // is used as the location.
            if (base != "SV_TARGET" || index > 3)
                return fail(messages, fx, call.line, "pixel output semantic '" + sem + "' is not supported");
            loc = static_cast<int>(index);
        }
        spvc_compiler_set_name(comp, list[i].id, name.c_str());
        spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationLocation, static_cast<unsigned>(loc));
    }

    // Samplers: the sampler index follows parameter order; vertex programs
    // take indices from the top so a pass's two programs do not collide.
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
    std::vector<std::pair<uint32_t, SpvId>> samplers;
    for (size_t i = 0; i < count; ++i) {
        std::string name = list[i].name;
        uint32_t index = UINT32_MAX;
        // The sampler index is the position of the effect parameter with the same name and a
        // sampler type. An alias entry with that name takes priority, and the last match wins in
        // both loops.
        for (size_t p = 0; p < fx.parameters.size(); ++p)
            if (fx.parameters[p].name == name && IsSamplerType(fx.parameters[p].type))
                index = static_cast<uint32_t>(p);
        for (const auto& [alias, parameter] : fx.samplerAliases)
            if (alias == name)
                index = parameter;
        if (index == UINT32_MAX)
            return fail(messages, fx, call.line, "sampler '" + name + "' is not a parameter of the effect");
        samplers.push_back({index, list[i].id});
    }
    // Pairs are sorted by parameter index, so units follow the order the parameters are declared
    // in.
    std::sort(samplers.begin(), samplers.end());
    if (samplers.size() > kSamplers)
        return fail(messages, fx, call.line,
                    "'" + call.function + "' uses more than " + std::to_string(kSamplers) + " samplers");
    for (size_t i = 0; i < samplers.size(); ++i) {
        // With kSamplers units, vertex sampler i gets kSamplers - 1 - i and pixel sampler i gets
        // i. A pass's two programs collide only when they use more than kSamplers samplers
        // together.
        uint32_t unit = vertex ? kSamplers - 1 - static_cast<uint32_t>(i) : static_cast<uint32_t>(i);
        // Only the binding is kept, as the texture unit; the location and descriptor set would add
        // layout qualifiers the device does not use.
        spvc_compiler_unset_decoration(comp, samplers[i].second, SpvDecorationLocation);
        spvc_compiler_unset_decoration(comp, samplers[i].second, SpvDecorationDescriptorSet);
        spvc_compiler_set_decoration(comp, samplers[i].second, SpvDecorationBinding, unit);
        out.samplers.push_back({samplers[i].first, unit});
    }

    // Constants: the $Global block becomes a plain struct loaded from c[].
    spvc_resources_get_resource_list_for_type(allResources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
    std::string loader;
    // Registers are counted separately for each program; the limit depends on the stage.
    uint32_t limit = vertex ? kVertexRegisters : kPixelRegisters;
    bool hasGlobals = false;
    for (size_t i = 0; i < count; ++i) {
        spvc_type blockType = spvc_compiler_get_type_handle(comp, list[i].base_type_id);
        // Fixed names make the strings that the GLSL replacement looks for below predictable.
        spvc_compiler_set_name(comp, list[i].id, "fx_g");
        spvc_compiler_set_name(comp, list[i].base_type_id, "fx_Globals");
        hasGlobals = true;
        const spvc_buffer_range* ranges = nullptr;
        size_t rangeCount = 0;
        // Only members in the active buffer ranges get registers. Unused parameters take no
        // registers, and the registers of the used ones are packed tightly in member order.
        spvc_compiler_get_active_buffer_ranges(comp, list[i].id, &ranges, &rangeCount);
        std::set<unsigned> used;
        for (size_t r = 0; r < rangeCount; ++r)
            used.insert(ranges[r].index);
        unsigned members = spvc_type_get_num_member_types(blockType);
        uint32_t reg = 0;
        for (unsigned m = 0; m < members; ++m) {
            if (!used.count(m))
                continue;
            const char* memberName = spvc_compiler_get_member_name(comp, list[i].base_type_id, m);
            std::string name = memberName ? memberName : "";
            // The translator renames members that are GLSL names
            // (textureSize becomes _textureSize): name each ourselves.
            const std::string member = "fx_m" + std::to_string(m);
            spvc_compiler_set_member_name(comp, list[i].base_type_id, m, member.c_str());
            const Variable* var = nullptr;
            uint32_t index = 0;
            for (size_t p = 0; p < fx.parameters.size(); ++p)
                if (fx.parameters[p].name == name) {
                    var = &fx.parameters[p];
                    index = static_cast<uint32_t>(p);
                }
            // The member keeps the parameter's name, and the last parameter with that name wins.
            // Object-class parameters have no register form.
            if (!var || var->parameterClass == ParameterClass::Object)
                return fail(messages, fx, call.line, "global '" + name + "' is not a parameter of the effect");
            // reg moves on by the registers valueExpression reads; first and reg - first give the
            // range recorded in out.constants.
            uint32_t first = reg;
            std::string expr = valueExpression(*var, reg);
            // Checked after the expression is built, so a constant fails when it goes past the
            // limit. With 224 registers, a constant that ends at register 225 fails.
            if (reg > limit)
                return fail(messages, fx, call.line,
                            "'" + call.function + "' needs more than " + std::to_string(limit) +
                                " constant registers");
            loader += "    fx_g." + member + " = " + expr + ";\n";
            // Each entry is (parameter index, first register, register count), so the caller can
            // PackRegisters the value at c[first].
            out.constants.push_back({index, first, reg - first});
        }
        // Registers start at 0 for each block, so this is the count of the last block handled.
        out.registersUsed = reg;
    }

    const char* glsl = nullptr;
    if (spvc_compiler_compile(comp, &glsl) != SPVC_SUCCESS || !glsl)
        return fail(messages, fx, call.line, std::string("shader translation failed: ") +
                                                 spvc_context_get_last_error_string(ctx));
    std::string code = glsl;

    // Fit the translator's output to the device interface.
    auto replaceAll = [&](const std::string& from, const std::string& to) {
        // The search continues after the inserted text, so a replacement that contains from is not
        // replaced again.
        for (size_t p = code.find(from); p != std::string::npos; p = code.find(from, p + to.size()))
            code.replace(p, from.size(), to);
    };
    if (hasGlobals) {
        // The uniform becomes an ordinary global, which main fills from c[] before the shader body
        // runs.
        replaceAll("uniform fx_Globals fx_g;", "fx_Globals fx_g;");
        size_t s = code.find("struct fx_Globals");
        size_t e = s == std::string::npos ? s : code.find("};", s);
        if (s != std::string::npos && e != std::string::npos) {
            std::string block = code.substr(s, e - s);
            // GLSL allows layout qualifiers only on block members; these are removed from
            // fx_Globals once it is a plain struct. The loader's matrix construction already
            // handles row and column order.
            for (const char* q : {"layout(row_major) ", "layout(column_major) "})
                for (size_t p; (p = block.find(q)) != std::string::npos;)
                    block.erase(p, std::strlen(q));
            code.replace(s, e - s, block);
        }
    }
    std::string prologue, epilogue;
    // Each widened input keeps its original name as a private global, and the stage input becomes
    // a vec4 named name_v at the same location.
    for (const Io& io : widenedIn) {
        std::string decl = "layout(location = " + std::to_string(io.location) + ") in " + io.glslType + " " + io.name + ";";
        std::string repl = io.glslType + " " + io.name + ";\nlayout(location = " + std::to_string(io.location) +
                           ") in vec4 " + io.name + "_v;";
        size_t p = code.find(decl);
        if (p == std::string::npos)
            continue;
        code.replace(p, decl.size(), repl);
        // The swizzle size is read from the type name: "vec3"[3] is '3', so the copy is name =
        // name_v.xyz.
        prologue += "    " + io.name + " = " + io.name + "_v" + kSwizzle[io.glslType == "float" ? 1 : io.glslType[3] - '0'] + ";\n";
    }
    for (const Io& io : widenedOut) {
        std::string decl = "layout(location = " + std::to_string(io.location) + ") out " + io.glslType + " " + io.name + ";";
        std::string repl = io.glslType + " " + io.name + ";\nlayout(location = " + std::to_string(io.location) +
                           ") out vec4 " + io.name + "_v;";
        size_t p = code.find(decl);
        if (p == std::string::npos)
            continue;
        code.replace(p, decl.size(), repl);
        // Missing components get 0 and w gets 1: a float x is written as vec4(x, 0.0, 0.0, 1.0),
        // and a vec2 as vec4(v, 0.0, 1.0).
        std::string pad = io.glslType == "float" ? ", 0.0, 0.0, 1.0" : io.glslType == "vec2" ? ", 0.0, 1.0" : ", 1.0";
        epilogue += "    " + io.name + "_v = vec4(" + io.name + pad + ");\n";
    }
    // The translator's main must exist; it is renamed so the generated main can wrap it.
    size_t mainAt = code.find("void main()");
    if (mainAt == std::string::npos)
        return fail(messages, fx, call.line, "shader translation produced no main()");
    // 11 is the length of "void main()".
    code.replace(mainAt, 11, "void fx_main()");
    code += "\nvoid main()\n{\n";
    // In the new main the order matters: constants and widened inputs are set before fx_main reads
    // them, and widened outputs are copied after fx_main writes them.
    if (!loader.empty())
        code += loader;
    code += prologue + "    fx_main();\n" + epilogue + "}\n";
    out.glsl = std::move(code);
    return true;
}

bool ValidateGlsl(const std::string& glsl, bool vertex, std::string& log)
{
    initGlslang();
    std::string body = glsl;
    std::string version = "#version 450 core\n";
    // #version must stay the first line, so an existing version line is kept and the declarations
    // are put after it. Without one, 450 core is used.
    if (body.rfind("#version", 0) == 0) {
        size_t eol = body.find('\n');
        version = body.substr(0, eol + 1);
        body = body.substr(eol + 1);
    }
    std::string text = version;
    // The device's c[] register declarations and the vertex program's gl_PerVertex are added here,
    // because the generated code uses them without declaring them.
    if (vertex)
        text += "out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };\n" +
                gfx::RegisterDeclarations(gfx::VertexFloatRegisters);
    else
        text += gfx::RegisterDeclarations(gfx::PixelFloatRegisters);
    text += body;
    EShLanguage stage = vertex ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(stage);
    const char* s = text.c_str();
    shader.setStrings(&s, 1);
    shader.setEnvInput(glslang::EShSourceGlsl, stage, glslang::EShClientOpenGL, 100);
    shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    // Parsed as GLSL 450 core; only the parse result and its info log are returned, and nothing is
    // linked.
    bool ok = shader.parse(GetDefaultResources(), 450, ECoreProfile, false, false, EShMsgDefault);
    log = shader.getInfoLog();
    return ok;
}

} // namespace fendrel::fx
