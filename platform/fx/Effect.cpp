// The effect runtime (Effect.h).
//
// Contents
//   1. Program cache shared by every effect, a state manager that applies
//      nothing, reading and writing value components
//   2. Creation and building: Create, parameter nodes, programs, build
//   3. Parameters: handles, descriptions, annotations, Get/Set of values and
//      textures
//   4. Techniques and passes: lookups, descriptions, input semantics
//   5. Drawing: Begin, pass states, samplers and constants, BeginPass,
//      CommitChanges, EndPass, End
#include "platform/fx/Effect.h"

#include "platform/fx/EffectInternal.h"
#include "platform/fx/TextCompare.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace fendrel::fx {

// --- 1. Program cache, state manager, components -----------------------------
namespace {

// Compiled programs by source, shared by every effect of the process, so a
// material loaded twice compiles once.
struct ProgramCache {
    // Guards entries for every lookup and insert in program() and for ClearProgramCache, since
    // effects on different threads share one cache.
    std::mutex mutex;
    // The key joins the shader text's hash, its length and the per-effect program key. Each value
    // is copied into the Program that uses it.
    std::unordered_map<std::string, CompiledShader> entries;
};

// A function-local static, constructed on first call; C++11 makes that first construction happen
// once even with concurrent callers.
ProgramCache& programCache()
{
    static ProgramCache cache;
    return cache;
}

// Stands in as m_deviceStates when the effect has no device, so drawing code can call the state
// manager without checking for one; each override listed here does nothing.
class NullStateManager : public StateManager {
public:
    void SetRenderState(uint32_t, uint32_t) override {}
    void SetSamplerState(uint32_t, uint32_t, uint32_t) override {}
    void SetTextureStageState(uint32_t, uint32_t, uint32_t) override {}
    void SetTexture(uint32_t, gfx::BaseTexture*) override {}
    void SetVertexShader(gfx::VertexShader*) override {}
    void SetPixelShader(gfx::PixelShader*) override {}
    void SetVertexShaderConstantF(uint32_t, const float*, uint32_t) override {}
    void SetPixelShaderConstantF(uint32_t, const float*, uint32_t) override {}
};

// Scalars, vectors and matrices count as numeric; objects such as textures and samplers do not,
// nor do structs.
bool isNumeric(const Variable& v)
{
    return v.parameterClass != ParameterClass::Object && v.parameterClass != ParameterClass::Struct;
}

// Bytes of one array element; max(1, …) lets a non-array divide by one. Example: a float4 array of
// 3 with ByteSize 48 gives 16.
uint32_t elementBytes(const Variable& v) { return v.ByteSize() / std::max<uint32_t>(1, v.elements); }

// Reads one 4-byte component through memcpy, which needs no alignment. Float bits are taken as
// they are, Bool is 1 when any bit is set, and other types are signed 32-bit integers. Example:
// bits 0xFFFFFFFF in an Int give -1.0f.
float readComponent(const Variable& v, const uint8_t* p)
{
    uint32_t bits;
    std::memcpy(&bits, p, 4);
    if (v.type == ParameterType::Float) {
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    if (v.type == ParameterType::Bool)
        return bits ? 1.0f : 0.0f;
    return static_cast<float>(static_cast<int32_t>(bits));
}

// The inverse of readComponent. Int-like values are clamped before the cast, because 2147483520 is
// the largest float below 2^31 and a larger float would not fit in int32_t. Example: 3.7 is stored
// as 3, and 1e10 as 2147483520.
void writeComponent(const Variable& v, uint8_t* p, float f)
{
    uint32_t bits;
    if (v.type == ParameterType::Float)
        std::memcpy(&bits, &f, 4);
    else if (v.type == ParameterType::Bool)
        bits = f != 0.0f ? 1 : 0;
    else
        bits = static_cast<uint32_t>(static_cast<int32_t>(std::clamp(f, -2147483648.0f, 2147483520.0f)));
    // Always writes exactly four bytes, so p must point at a whole component inside the value
    // buffer.
    std::memcpy(p, &bits, 4);
}

} // namespace

// --- 2. Creation and building ------------------------------------------------
std::unique_ptr<Effect> Effect::Create(gfx::Device* device, const void* source, size_t size,
                                       const std::vector<Macro>& macros, IncludeHandler* includes, uint32_t,
                                       std::string& messages, const std::string& sourceName)
{
    // The unnamed uint32_t argument is ignored. A null source yields empty text whatever size
    // says, so parsing then sees an empty effect.
    std::unique_ptr<Effect> fx(new Effect());
    fx->m_device = device;
    fx->m_parsed = std::make_unique<ParsedEffect>();
    std::string text(static_cast<const char*>(source), source ? size : 0);
    std::string log;
    // Short-circuit: build runs only after the source parsed. Both steps append to the same log,
    // which reaches the caller's messages on success and on failure alike.
    bool ok = ParseEffectSource(text, sourceName, macros, includes, *fx->m_parsed, log) && fx->build(log);
    messages += log;
    // On failure the half-built effect is destroyed here, and its destructor releases any device
    // shaders that build had already created.
    if (!ok)
        return nullptr;
    fx->m_compilerOutput = log;
    return fx;
}

// Existing effects keep their own Program copies and device shaders; only later program() calls
// for the same key compile again.
void Effect::ClearProgramCache()
{
    std::lock_guard<std::mutex> lock(programCache().mutex);
    programCache().entries.clear();
}

// Each Program owns its device shaders, and each texture slot holds the one reference SetTexture
// took. Null slots are passed to the release call as well.
Effect::~Effect()
{
    for (auto& p : m_programs)
        ReleaseDeviceShader(p->vertexShader, p->pixelShader);
    for (auto& list : m_textures)
        for (gfx::BaseTexture* t : list)
            ReleaseTextureReference(t);
}

// Nodes are owned by m_nodes through unique_ptr, so handles stay valid as the vector grows. A
// non-array struct gets a node per member at consecutive offsets. Example: for struct { float4 a;
// float b; } at offset 0, a sits at 0 and b at 16. Struct arrays get member nodes only per
// element, in GetParameterElement.
EffectNode* Effect::addNode(const Variable* var, uint32_t root, uint32_t offset, bool annotation)
{
    m_nodes.push_back(std::make_unique<EffectNode>());
    EffectNode* n = m_nodes.back().get();
    n->kind = annotation ? EffectNode::Kind::Annotation : EffectNode::Kind::Parameter;
    n->var = var;
    n->root = root;
    n->offset = offset;
    if (var->parameterClass == ParameterClass::Struct && var->elements == 0) {
        uint32_t at = offset;
        for (const Variable& m : var->members) {
            n->members.push_back(addNode(&m, root, at, annotation));
            at += m.ByteSize();
        }
    }
    for (const Variable& a : var->annotations)
        n->annotations.push_back(addNode(&a, 0, 0, true));
    return n;
}

Effect::Program* Effect::program(const ShaderCall& call, bool vertex, std::string& messages)
{
    std::string args;
    for (const std::string& a : call.args)
        args += a + ",";
    // The per-effect key tells vertex from pixel use and includes the arguments. Example: vertex
    // main with args 1 and x gives "v|main(1,x,)".
    std::string localKey = std::string(vertex ? "v|" : "p|") + call.function + "(" + args + ")";
    for (auto& p : m_programs)
        if (p->key == localKey)
            return p.get();
    auto prog = std::make_unique<Program>();
    prog->vertex = vertex;
    prog->function = call.function;
    prog->key = localKey;
    // The shader text's hash and length qualify the key, so two effects share a compiled program
    // only when their text hashes and lengths match and the call does too.
    std::string cacheKey = std::to_string(std::hash<std::string>()(m_parsed->shaderText)) + "|" +
                           std::to_string(m_parsed->shaderText.size()) + "|" + localKey;
    bool cached = false;
    {
        std::lock_guard<std::mutex> lock(programCache().mutex);
        auto it = programCache().entries.find(cacheKey);
        if (it != programCache().entries.end()) {
            prog->compiled = it->second;
            cached = true;
        }
    }
    // Compiling happens outside the lock. If two threads compile the same key at once, emplace
    // keeps the first entry and leaves it unchanged.
    if (!cached) {
        if (!CompileShader(*m_parsed, call, vertex, prog->compiled, messages))
            return nullptr;
        std::lock_guard<std::mutex> lock(programCache().mutex);
        programCache().entries.emplace(cacheKey, prog->compiled);
    }
    // The device shader is created per effect even when the compiled form came from the cache.
    // Without a device only the compiled form is kept, which still serves reflection such as input
    // semantics.
    if (m_device) {
        std::string log;
        if (!CreateDeviceShader(m_device, prog->compiled, &prog->vertexShader, &prog->pixelShader, log)) {
            // On rejection the new Program is dropped, but its compiled form stays in the shared
            // cache.
            messages += m_parsed->source.Where(call.line) + ": error: the device rejected '" + call.function +
                        "': " + log + "\n";
            return nullptr;
        }
    }
    m_programs.push_back(std::move(prog));
    return m_programs.back().get();
}

// The program (or, for an array of shaders, the programs to choose from)
// of one shader state of a pass. False with errors appended when one does
// not compile or cannot be used there.
bool Effect::buildPassShader(PassData& pd, const StateAssignment& s, std::string& errors)
{
    // Each shader state fills the vertex or pixel Choice of the pass, with one program per
    // candidate call.
    const ParsedEffect& fx = *m_parsed;
    const bool vertex = s.kind == StateKind::VertexShader;
    PassData::Choice& choice = vertex ? pd.vertexChoice : pd.pixelChoice;
    std::vector<const ShaderCall*> calls;
    if (s.value.kind == StateValue::Kind::Shader) {
        calls.push_back(&s.value.shader);
    } else if (s.value.kind == StateValue::Kind::Parameter) {
        const Variable* var = fx.FindParameter(s.value.parameter);
        if (var && var->elements > 0) {
            for (const ShaderCall& c : var->shaders)
                calls.push_back(c.function.empty() && c.error.empty() ? nullptr : &c);
            choice.element = s.value.element;
            if (const Variable* index = fx.FindParameter(s.value.indexParameter))
                choice.indexParameter = static_cast<uint32_t>(index - fx.parameters.data());
        } else if (var && var->hasShader) {
            calls.push_back(&var->shader);
        }
    }
    for (const ShaderCall* call : calls) {
        Program* prog = nullptr;
        if (call) {
            if (!call->error.empty()) {
                errors += call->error + "\n";
                return false;
            }
            // rfind(prefix, 0) == 0 tests "starts with". tx_ profiles are always refused, a vertex
            // state needs vs_ and a pixel state needs ps_.
            bool texture = call->profile.rfind("tx_", 0) == 0;
            if (texture || (vertex && call->profile.rfind("vs_", 0) != 0) ||
                (!vertex && call->profile.rfind("ps_", 0) != 0)) {
                errors += fx.source.Where(call->line) + ": error: profile '" + call->profile +
                          "' cannot be used for a " + (vertex ? "vertex" : "pixel") + " shader\n";
                return false;
            }
            prog = program(*call, vertex, errors);
            if (!prog)
                return false;
        }
        // Null calls push null programs, so a pass may bind no shader for that element.
        choice.programs.push_back(prog);
    }
    (vertex ? pd.vertex : pd.pixel) = choose(choice);
    return true;
}

// The program a shader state binds now: an array's element by its constant
// index or by the current value of its index parameter (clamped).
Effect::Program* Effect::choose(const PassData::Choice& choice) const
{
    // A pass with no shader state for this stage binds no program.
    if (choice.programs.empty())
        return nullptr;
    // A constant element is used when set; otherwise 0, unless an index parameter exists whose
    // value is at least 4 bytes long. In that case its first component is read and truncated.
    int64_t index = choice.element >= 0 ? choice.element : 0;
    if (choice.indexParameter != UINT32_MAX) {
        const Variable& p = m_parsed->parameters[choice.indexParameter];
        if (m_values[choice.indexParameter].size() >= 4)
            index = static_cast<int64_t>(readComponent(p, m_values[choice.indexParameter].data()));
    }
    // Clamped into range. Example: with 3 programs, an index value of 5.0 picks 2 and -1 picks 0.
    // The chosen entry may itself be null.
    index = std::clamp<int64_t>(index, 0, static_cast<int64_t>(choice.programs.size()) - 1);
    return choice.programs[static_cast<size_t>(index)];
}

bool Effect::build(std::string& messages)
{
    const ParsedEffect& fx = *m_parsed;
    // m_values, m_textures and m_dirty are all indexed by parameter position, which is also each
    // parameter node's root.
    m_values.resize(fx.parameters.size());
    m_textures.resize(fx.parameters.size());
    // Everything starts dirty. BeginPass sends all constants anyway, then clears every flag.
    m_dirty.assign(fx.parameters.size(), true);
    for (size_t i = 0; i < fx.parameters.size(); ++i) {
        const Variable& v = fx.parameters[i];
        if (v.parameterClass != ParameterClass::Object) {
            m_values[i] = v.value;
            // Defaults are padded with zeros or cut to ByteSize, so every non-object value buffer
            // has exactly its declared size.
            m_values[i].resize(v.ByteSize());
        }
        if (IsTextureType(v.type))
            m_textures[i].assign(std::max<uint32_t>(1, v.elements), nullptr);
        m_parameters.push_back(addNode(&v, static_cast<uint32_t>(i), 0, false));
    }
    m_passes.resize(fx.techniques.size());
    m_techniqueValid.assign(fx.techniques.size(), true);
    for (size_t t = 0; t < fx.techniques.size(); ++t) {
        const Technique& tech = fx.techniques[t];
        m_nodes.push_back(std::make_unique<EffectNode>());
        EffectNode* tn = m_nodes.back().get();
        tn->kind = EffectNode::Kind::Technique;
        tn->technique = static_cast<uint32_t>(t);
        for (const Variable& a : tech.annotations)
            tn->annotations.push_back(addNode(&a, 0, 0, true));
        m_techniques.push_back(tn);
        // A technique that does not parse or compile is kept but not valid:
        // its errors are reported, the other techniques stay usable.
        bool valid = tech.error.empty();
        if (!valid)
            messages += tech.error + "\n";
        // Pass building stops at the first shader that fails, because the technique is already
        // unusable.
        for (size_t p = 0; p < tech.passes.size() && valid; ++p) {
            PassData pd;
            pd.pass = &tech.passes[p];
            for (const StateAssignment& s : pd.pass->states)
                if ((s.kind == StateKind::VertexShader || s.kind == StateKind::PixelShader) &&
                    !buildPassShader(pd, s, messages)) {
                    valid = false;
                    break;
                }
            m_passes[t].push_back(pd);
        }
        if (!valid) {
            m_techniqueValid[t] = false;
            // An invalid technique keeps one empty PassData per pass, pointing at its parsed pass.
            // GetPassDesc then still names the passes but reports no shader functions. Programs
            // made before the failure stay in m_programs.
            m_passes[t].assign(tech.passes.size(), PassData());
            for (size_t p = 0; p < tech.passes.size(); ++p)
                m_passes[t][p].pass = &tech.passes[p];
            messages += fx.source.Where(tech.line) + ": warning: technique '" + tech.name + "' is not valid\n";
        }
    }
    // An effect with no techniques still succeeds; one whose techniques all fail does not.
    if (!fx.techniques.empty() &&
        std::find(m_techniqueValid.begin(), m_techniqueValid.end(), true) == m_techniqueValid.end())
        return false;
    // The current technique starts as the first valid one.
    m_technique = const_cast<EffectNode*>(FindNextValidTechnique(nullptr));
    // Drawing calls reach the device's state manager, or the do-nothing one when there is no
    // device.
    if (m_device)
        m_deviceStates = MakeDeviceStateManager(m_device);
    else
        m_deviceStates = std::make_unique<NullStateManager>();
    return true;
}

// --- 3. Parameters -----------------------------------------------------------

Handle Effect::GetParameter(Handle parent, uint32_t index) const
{
    // A null parent means the top-level parameters. Only parameter and annotation nodes have
    // members, and those are the members of a non-array struct or of a struct array element.
    if (!parent)
        return index < m_parameters.size() ? m_parameters[index] : nullptr;
    if (parent->kind != EffectNode::Kind::Parameter && parent->kind != EffectNode::Kind::Annotation)
        return nullptr;
    return index < parent->members.size() ? parent->members[index] : nullptr;
}

Handle Effect::GetParameterByName(Handle parent, const char* name) const
{
    if (!name)
        return nullptr;
    // With a parent, only its direct members are searched. The name must match exactly and the
    // first match wins; technique and pass nodes have no members, so they yield null.
    const std::vector<EffectNode*>& list = parent ? parent->members : m_parameters;
    for (EffectNode* n : list)
        if (n->var && n->var->name == name)
            return n;
    return nullptr;
}

Handle Effect::GetParameterBySemantic(Handle parent, const char* semantic) const
{
    if (!semantic)
        return nullptr;
    const std::vector<EffectNode*>& list = parent ? parent->members : m_parameters;
    // Semantics are compared without regard to case; the first match is returned.
    for (EffectNode* n : list)
        if (n->var && EqualNoCase(n->var->semantic, semantic))
            return n;
    return nullptr;
}

Handle Effect::GetParameterElement(Handle array, uint32_t index) const
{
    // Only a non-element handle of an array (elements > 0) qualifies, so elements of elements are
    // refused, as is any index at or past the element count.
    if (!array || !array->var || array->element || index >= array->var->elements)
        return nullptr;
    // Elements are cached under (array, index), so repeated calls return the same handle. Pass
    // nodes share this map under (technique, index), and the two kinds of node pointer never
    // coincide.
    auto key = std::make_pair(array, index);
    auto it = m_elements.find(key);
    if (it != m_elements.end())
        return it->second.get();
    auto n = std::make_unique<EffectNode>(*array);
    n->element = true;
    n->elementIndex = index;
    // Example: element 2 of a float4 array at offset 32 starts at 32 + 2 × 16 = 64.
    n->offset = array->offset + index * elementBytes(*array->var);
    n->members.clear();
    // Elements carry no annotations of their own, which matches GetParameterDesc reporting 0 for
    // them.
    n->annotations.clear();
    if (array->var->parameterClass == ParameterClass::Struct) {
        uint32_t at = n->offset;
        // Member nodes go into m_nodes through addNode, so this const lookup still adds nodes.
        auto* self = const_cast<Effect*>(this);
        for (const Variable& m : array->var->members) {
            n->members.push_back(self->addNode(&m, array->root, at, array->kind == EffectNode::Kind::Annotation));
            at += m.ByteSize();
        }
    }
    EffectNode* raw = n.get();
    m_elements.emplace(key, std::move(n));
    return raw;
}

gfx::Result Effect::GetParameterDesc(Handle h, ParameterDesc* desc) const
{
    if (!h || !h->var || !desc)
        return gfx::Res::InvalidCall;
    const Variable& v = *h->var;
    desc->name = v.name.c_str();
    // An empty semantic is reported as null rather than as an empty string.
    desc->semantic = v.semantic.empty() ? nullptr : v.semantic.c_str();
    desc->parameterClass = v.parameterClass;
    desc->type = v.type;
    desc->rows = v.rows;
    desc->columns = v.columns;
    // An element handle describes one element: no elements, no annotations, and one element's
    // bytes.
    desc->elements = h->element ? 0 : v.elements;
    desc->annotations = static_cast<uint32_t>(h->element ? 0 : v.annotations.size());
    desc->structMembers = static_cast<uint32_t>(v.members.size());
    desc->flags = v.flags;
    desc->bytes = h->element ? elementBytes(v) : v.ByteSize();
    return gfx::Res::Ok;
}

Handle Effect::GetAnnotation(Handle object, uint32_t index) const
{
    // Works for every node kind that has annotations: parameters, techniques and passes.
    if (!object || index >= object->annotations.size())
        return nullptr;
    return object->annotations[index];
}

Handle Effect::GetAnnotationByName(Handle object, const char* name) const
{
    if (!object || !name)
        return nullptr;
    // Names must match exactly; the first match wins.
    for (EffectNode* a : object->annotations)
        if (a->var->name == name)
            return a;
    return nullptr;
}

const Variable* Effect::nodeVariable(Handle h, bool writable) const
{
    if (!h || !h->var)
        return nullptr;
    // Setters need a Parameter node, so annotations, techniques and passes are refused. Element
    // nodes copy the array's kind, so elements of parameters stay writable.
    if (writable && h->kind != EffectNode::Kind::Parameter)
        return nullptr;
    return h->var;
}

uint8_t* Effect::valuePointer(Handle h) const
{
    if (h->kind == EffectNode::Kind::Annotation) {
        // Annotation values are read-only: they live in the parsed effect.
        const std::vector<uint8_t>& value = h->var->value;
        return value.empty() ? nullptr : const_cast<uint8_t*>(value.data()) + h->offset;
    }
    // Parameter members and elements share their root parameter's buffer, reached by root plus
    // offset. Object parameters have an empty buffer, so they yield null.
    std::vector<uint8_t>& value = const_cast<std::vector<uint8_t>&>(m_values[h->root]);
    return value.empty() ? nullptr : value.data() + h->offset;
}

gfx::Result Effect::GetValue(Handle h, void* data, uint32_t bytes) const
{
    const Variable* v = nodeVariable(h, false);
    if (!v || !data || v->parameterClass == ParameterClass::Object)
        return gfx::Res::InvalidCall;
    // An element handle reads one element; any other handle reads the whole value.
    uint32_t size = h->element ? elementBytes(*v) : v->ByteSize();
    uint8_t* p = valuePointer(h);
    if (!p)
        return gfx::Res::InvalidCall;
    // Copies min(bytes, size), so a short buffer gets a truncated value and a long one keeps its
    // extra bytes unchanged.
    std::memcpy(data, p, std::min(bytes, size));
    return gfx::Res::Ok;
}

gfx::Result Effect::SetValue(Handle h, const void* data, uint32_t bytes)
{
    const Variable* v = nodeVariable(h, true);
    if (!v || !data)
        return gfx::Res::InvalidCall;
    // For a texture parameter the bytes hold a texture pointer, and the call is passed to
    // SetTexture so reference counts stay right.
    if (IsTextureType(v->type) && bytes >= sizeof(gfx::BaseTexture*)) {
        gfx::BaseTexture* t;
        std::memcpy(&t, data, sizeof t);
        return SetTexture(h, t);
    }
    if (v->parameterClass == ParameterClass::Object)
        return gfx::Res::InvalidCall;
    uint32_t size = h->element ? elementBytes(*v) : v->ByteSize();
    uint8_t* p = valuePointer(h);
    if (!p)
        return gfx::Res::InvalidCall;
    std::memcpy(p, data, std::min(bytes, size));
    // The whole root parameter is marked dirty even when only one member or element changed, so
    // CommitChanges sends all of its registers.
    m_dirty[h->root] = true;
    return gfx::Res::Ok;
}

gfx::Result Effect::GetFloat(Handle h, float* value) const
{
    const Variable* v = nodeVariable(h, false);
    if (!v || !value || !isNumeric(*v))
        return gfx::Res::InvalidCall;
    *value = readComponent(*v, valuePointer(h));
    return gfx::Res::Ok;
}

gfx::Result Effect::SetFloat(Handle h, float value)
{
    const Variable* v = nodeVariable(h, true);
    if (!v || !isNumeric(*v))
        return gfx::Res::InvalidCall;
    // Only the first component is written, stored in the parameter's own type.
    writeComponent(*v, valuePointer(h), value);
    m_dirty[h->root] = true;
    return gfx::Res::Ok;
}

gfx::Result Effect::GetInt(Handle h, int32_t* value) const
{
    float f = 0;
    gfx::Result r = GetFloat(h, &f);
    if (gfx::Succeeded(r)) {
        uint32_t bits;
        std::memcpy(&bits, valuePointer(h), 4);
        *value = h->var->type == ParameterType::Float ? static_cast<int32_t>(f) : static_cast<int32_t>(bits);
    }
    return r;
}

gfx::Result Effect::SetInt(Handle h, int32_t value)
{
    const Variable* v = nodeVariable(h, true);
    if (!v || !isNumeric(*v))
        return gfx::Res::InvalidCall;
    // Int values are copied raw. Others go through float: Float stores the value and Bool stores 1
    // for any nonzero.
    if (v->type == ParameterType::Int)
        std::memcpy(valuePointer(h), &value, 4);
    else
        writeComponent(*v, valuePointer(h), static_cast<float>(value));
    m_dirty[h->root] = true;
    return gfx::Res::Ok;
}

gfx::Result Effect::GetBool(Handle h, bool* value) const
{
    float f = 0;
    gfx::Result r = GetFloat(h, &f);
    if (gfx::Succeeded(r))
        *value = f != 0.0f;
    return r;
}

// writeComponent then stores 1.0/0.0 for Float, 1/0 for Bool and 1/0 for Int.
gfx::Result Effect::SetBool(Handle h, bool value) { return SetFloat(h, value ? 1.0f : 0.0f); }

gfx::Result Effect::GetVector(Handle h, float* xyzw) const
{
    const Variable* v = nodeVariable(h, false);
    if (!v || !xyzw || (v->parameterClass != ParameterClass::Vector && v->parameterClass != ParameterClass::Scalar))
        return gfx::Res::InvalidCall;
    const uint8_t* p = valuePointer(h);
    // Up to columns components, at most four, are read and the rest set to zero. Example: a float2
    // holding (1, 2) gives (1, 2, 0, 0).
    for (uint32_t i = 0; i < 4; ++i)
        xyzw[i] = i < v->columns ? readComponent(*v, p + i * 4) : 0.0f;
    return gfx::Res::Ok;
}

gfx::Result Effect::SetVector(Handle h, const float* xyzw)
{
    const Variable* v = nodeVariable(h, true);
    if (!v || !xyzw || (v->parameterClass != ParameterClass::Vector && v->parameterClass != ParameterClass::Scalar))
        return gfx::Res::InvalidCall;
    uint8_t* p = valuePointer(h);
    // Only the parameter's own components are written; extra input components are ignored.
    for (uint32_t i = 0; i < v->columns && i < 4; ++i)
        writeComponent(*v, p + i * 4, xyzw[i]);
    m_dirty[h->root] = true;
    return gfx::Res::Ok;
}

gfx::Result Effect::GetMatrix(Handle h, float* m) const
{
    const Variable* v = nodeVariable(h, false);
    if (!v || !m ||
        (v->parameterClass != ParameterClass::MatrixRows && v->parameterClass != ParameterClass::MatrixColumns))
        return gfx::Res::InvalidCall;
    const uint8_t* p = valuePointer(h);
    // Fills a full 4×4 and uses identity wherever the parameter has no component. The source is
    // packed row after row with a stride of columns, for both matrix classes. Example: in a 3×2
    // matrix, r=1 c=1 sits at (1×2+1)×4 = 12 bytes.
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            m[r * 4 + c] = (r < v->rows && c < v->columns) ? readComponent(*v, p + (r * v->columns + c) * 4)
                                                            : (r == c ? 1.0f : 0.0f);
    return gfx::Res::Ok;
}

gfx::Result Effect::SetMatrix(Handle h, const float* m)
{
    const Variable* v = nodeVariable(h, true);
    if (!v || !m ||
        (v->parameterClass != ParameterClass::MatrixRows && v->parameterClass != ParameterClass::MatrixColumns))
        return gfx::Res::InvalidCall;
    uint8_t* p = valuePointer(h);
    // Only rows × columns entries are taken from the 4×4 input, read at m[r×4+c].
    for (uint32_t r = 0; r < v->rows; ++r)
        for (uint32_t c = 0; c < v->columns; ++c)
            writeComponent(*v, p + (r * v->columns + c) * 4, m[r * 4 + c]);
    m_dirty[h->root] = true;
    return gfx::Res::Ok;
}

gfx::Result Effect::GetString(Handle h, const char** value) const
{
    const Variable* v = nodeVariable(h, false);
    if (!v || !value || v->type != ParameterType::String)
        return gfx::Res::InvalidCall;
    // An element handle selects its string; any other handle selects the first.
    uint32_t i = h->element ? h->elementIndex : 0;
    if (i >= v->strings.size())
        return gfx::Res::InvalidCall;
    *value = v->strings[i].c_str();
    return gfx::Res::Ok;
}

gfx::Result Effect::GetTexture(Handle h, gfx::BaseTexture** texture) const
{
    const Variable* v = nodeVariable(h, false);
    // Only parameter nodes own texture slots, so annotation textures are refused.
    if (!v || !texture || !IsTextureType(v->type) || h->kind != EffectNode::Kind::Parameter)
        return gfx::Res::InvalidCall;
    *texture = m_textures[h->root][h->element ? h->elementIndex : 0];
    // The caller receives a reference of its own and must release it. A null slot is passed to
    // AddTextureReference as it is.
    AddTextureReference(*texture);
    return gfx::Res::Ok;
}

gfx::Result Effect::SetTexture(Handle h, gfx::BaseTexture* texture)
{
    const Variable* v = nodeVariable(h, true);
    if (!v || !IsTextureType(v->type))
        return gfx::Res::InvalidCall;
    gfx::BaseTexture*& slot = m_textures[h->root][h->element ? h->elementIndex : 0];
    // The slot holds one reference. The new texture is referenced before the old one is released,
    // and setting the same pointer changes nothing.
    if (slot != texture) {
        AddTextureReference(texture);
        ReleaseTextureReference(slot);
        slot = texture;
    }
    // Marked dirty even when unchanged, so the next CommitChanges sends this texture again.
    m_dirty[h->root] = true;
    return gfx::Res::Ok;
}

// --- 4. Techniques and passes ------------------------------------------------

Handle Effect::GetTechnique(uint32_t index) const
{
    return index < m_techniques.size() ? m_techniques[index] : nullptr;
}

Handle Effect::GetTechniqueByName(const char* name) const
{
    if (!name)
        return nullptr;
    // Names must match exactly; the first match wins.
    for (EffectNode* t : m_techniques)
        if (m_parsed->techniques[t->technique].name == name)
            return t;
    return nullptr;
}

gfx::Result Effect::GetTechniqueDesc(Handle h, TechniqueDesc* desc) const
{
    if (!h || h->kind != EffectNode::Kind::Technique || !desc)
        return gfx::Res::InvalidCall;
    const Technique& t = m_parsed->techniques[h->technique];
    desc->name = t.name.c_str();
    desc->passes = static_cast<uint32_t>(t.passes.size());
    desc->annotations = static_cast<uint32_t>(t.annotations.size());
    return gfx::Res::Ok;
}

Handle Effect::GetPass(Handle technique, uint32_t index) const
{
    if (!technique || technique->kind != EffectNode::Kind::Technique)
        return nullptr;
    const Technique& t = m_parsed->techniques[technique->technique];
    if (index >= t.passes.size())
        return nullptr;
    // Pass nodes are made on first use.
    auto key = std::make_pair(technique, index);
    auto it = m_elements.find(key);
    if (it != m_elements.end())
        return it->second.get();
    auto n = std::make_unique<EffectNode>();
    n->kind = EffectNode::Kind::Pass;
    n->technique = technique->technique;
    n->pass = index;
    auto* self = const_cast<Effect*>(this);
    for (const Variable& a : t.passes[index].annotations)
        n->annotations.push_back(self->addNode(&a, 0, 0, true));
    EffectNode* raw = n.get();
    m_elements.emplace(key, std::move(n));
    return raw;
}

Handle Effect::GetPassByName(Handle technique, const char* name) const
{
    if (!technique || technique->kind != EffectNode::Kind::Technique || !name)
        return nullptr;
    const Technique& t = m_parsed->techniques[technique->technique];
    // The first pass with that exact name wins.
    for (uint32_t i = 0; i < t.passes.size(); ++i)
        if (t.passes[i].name == name)
            return GetPass(technique, i);
    return nullptr;
}

gfx::Result Effect::GetPassDesc(Handle h, PassDesc* desc) const
{
    if (!h || h->kind != EffectNode::Kind::Pass || !desc)
        return gfx::Res::InvalidCall;
    const PassData& pd = m_passes[h->technique][h->pass];
    desc->name = pd.pass->name.c_str();
    desc->annotations = static_cast<uint32_t>(pd.pass->annotations.size());
    // The names come from the programs chosen most recently: at build, or at the last BeginPass
    // for this pass. They are null when no program is chosen.
    desc->vertexShaderFunction = pd.vertex ? pd.vertex->function.c_str() : nullptr;
    desc->pixelShaderFunction = pd.pixel ? pd.pixel->function.c_str() : nullptr;
    return gfx::Res::Ok;
}

gfx::Result Effect::GetVertexShaderInputSemantics(Handle h, Semantic* semantics, uint32_t* count) const
{
    if (!h || h->kind != EffectNode::Kind::Pass || !count)
        return gfx::Res::InvalidCall;
    const PassData& pd = m_passes[h->technique][h->pass];
    // Two-step use: with null semantics only the total is returned. Otherwise at most *count
    // entries are copied and *count becomes the number copied. Example: 5 inputs and room for 3
    // copy 3 and report 3.
    uint32_t room = semantics ? *count : 0;
    uint32_t n = 0;
    if (pd.vertex)
        for (const Semantic& s : pd.vertex->compiled.inputs) {
            if (n < room)
                semantics[n] = s;
            ++n;
        }
    *count = semantics ? std::min(n, room) : n;
    return gfx::Res::Ok;
}

gfx::Result Effect::SetTechnique(Handle technique)
{
    // The technique cannot change between Begin and End. An invalid technique is accepted here,
    // and Begin refuses it.
    if (!technique || technique->kind != EffectNode::Kind::Technique || m_begun)
        return gfx::Res::InvalidCall;
    m_technique = const_cast<EffectNode*>(technique);
    return gfx::Res::Ok;
}

Handle Effect::GetCurrentTechnique() const { return m_technique; }

gfx::Result Effect::ValidateTechnique(Handle technique) const
{
    if (!technique || technique->kind != EffectNode::Kind::Technique)
        return gfx::Res::InvalidCall;
    // Fail means build could not make this technique's programs.
    return m_techniqueValid[technique->technique] ? gfx::Res::Ok : gfx::Res::Fail;
}

Handle Effect::FindNextValidTechnique(Handle after) const
{
    size_t from = 0;
    if (after) {
        if (after->kind != EffectNode::Kind::Technique)
            return nullptr;
        // The search starts just after the given technique; null starts from the first. A handle
        // that is not a technique yields null.
        from = after->technique + 1;
    }
    for (size_t t = from; t < m_techniques.size(); ++t)
        if (m_techniqueValid[t])
            return m_techniques[t];
    return nullptr;
}

// --- 5. Drawing --------------------------------------------------------------

gfx::Result Effect::Begin(uint32_t* passes, uint32_t)
{
    // Needs a valid current technique and no Begin already open. The unnamed flags argument is
    // ignored.
    if (!m_technique || m_begun || !m_techniqueValid[m_technique->technique])
        return gfx::Res::InvalidCall;
    m_begun = true;
    // -1 means no pass is open. BeginPass requires it, and CommitChanges and EndPass refuse it.
    m_pass = -1;
    if (passes)
        *passes = static_cast<uint32_t>(m_passes[m_technique->technique].size());
    return gfx::Res::Ok;
}

gfx::BaseTexture* Effect::textureOf(const std::string& parameter) const
{
    // Uses the first parameter with this name and its first slot. Parameters without texture slots
    // give null.
    for (size_t i = 0; i < m_parsed->parameters.size(); ++i)
        if (m_parsed->parameters[i].name == parameter)
            return m_textures[i].empty() ? nullptr : m_textures[i][0];
    return nullptr;
}

uint32_t Effect::stateValue(const StateValue& v) const
{
    if (v.kind != StateValue::Kind::Parameter)
        return v.constant;
    for (size_t i = 0; i < m_parsed->parameters.size(); ++i) {
        const Variable& p = m_parsed->parameters[i];
        // A positive element selects that array element's first component; otherwise the first
        // component of the value is used.
        const size_t at = v.element > 0 ? static_cast<size_t>(v.element) * elementBytes(p) : 0;
        // A name match whose value is too short for the selected component is skipped, and the
        // search goes on.
        if (p.name != v.parameter || m_values[i].size() < at + 4)
            continue;
        float f = readComponent(p, m_values[i].data() + at);
        uint32_t bits;
        if (v.isFloat) {
            std::memcpy(&bits, &f, 4);
        } else if (p.type == ParameterType::Float) {
            // A float feeding an integer state is truncated, with negatives sent as 0 and a cap at
            // 4294967040, the largest float below 2^32. Example: 2.9 gives 2 and -1.5 gives 0.
            bits = f <= 0 ? 0 : static_cast<uint32_t>(std::min(f, 4294967040.0f));
        } else {
            std::memcpy(&bits, m_values[i].data() + at, 4);
        }
        return bits;
    }
    // An unknown parameter gives 0.
    return 0;
}

void Effect::applySampler(uint32_t unit, const Variable& sampler)
{
    // A state manager set by the user takes precedence over the effect's own.
    StateManager* sm = m_stateManager ? m_stateManager : m_deviceStates.get();
    // Sampler states are sent in declaration order to the given unit. Texture states take the
    // named parameter's first texture slot.
    for (const StateAssignment& s : sampler.samplerStates) {
        if (s.kind == StateKind::Texture)
            sm->SetTexture(unit, s.value.kind == StateValue::Kind::Parameter ? textureOf(s.value.parameter) : nullptr);
        else if (s.kind == StateKind::Sampler)
            sm->SetSamplerState(unit, s.state, stateValue(s.value));
    }
}

void Effect::uploadConstants(const Program& program, bool onlyDirty)
{
    StateManager* sm = m_stateManager ? m_stateManager : m_deviceStates.get();
    for (const CompiledShader::Constant& c : program.compiled.constants) {
        if (onlyDirty && !m_dirty[c.parameter])
            continue;
        // One register holds four floats, so the buffer is sized to registerCount × 4 and zeroed
        // before packing. Example: 3 registers need 12 floats.
        m_scratch.assign(static_cast<size_t>(c.registerCount) * 4, 0.0f);
        PackRegisters(m_parsed->parameters[c.parameter], m_values[c.parameter].data(), m_scratch.data());
        if (program.vertex)
            sm->SetVertexShaderConstantF(c.firstRegister, m_scratch.data(), c.registerCount);
        else
            sm->SetPixelShaderConstantF(c.firstRegister, m_scratch.data(), c.registerCount);
    }
    // CommitChanges skips SamplerObject states, so textures changed since the last send reach this
    // program's sampler units here instead.
    if (onlyDirty) {
        // Textures changed since the pass began reach their samplers again.
        for (const CompiledShader::Sampler& s : program.compiled.samplers) {
            const Variable& sampler = m_parsed->parameters[s.parameter];
            for (const StateAssignment& st : sampler.samplerStates)
                if (st.kind == StateKind::Texture && st.value.kind == StateValue::Kind::Parameter)
                    if (const Variable* t = m_parsed->FindParameter(st.value.parameter))
                        if (m_dirty[static_cast<size_t>(t - m_parsed->parameters.data())])
                            sm->SetTexture(s.sampler, textureOf(st.value.parameter));
        }
    }
}

bool Effect::stateFloats(const StateValue& v, uint32_t count, float* out) const
{
    // Zero-filled first, so unset components read as 0.
    std::fill(out, out + count, 0.0f);
    if (v.kind == StateValue::Kind::Constant) {
        std::copy_n(v.floats.begin(), std::min<size_t>(v.floats.size(), count), out);
        // A three-float constant read into four values gets alpha 1. An empty constant returns
        // false and leaves the zeros.
        if (count == 4 && v.floats.size() == 3)
            out[3] = 1.0f; // an RGB colour is opaque
        return !v.floats.empty();
    }
    if (v.kind != StateValue::Kind::Parameter)
        return false;
    Handle h = GetParameterByName(nullptr, v.parameter.c_str());
    if (v.element >= 0)
        h = GetParameterElement(h, static_cast<uint32_t>(v.element));
    // Sixteen values are read as a matrix, which is identity-padded. Otherwise GetVector reads up
    // to four values. A missing parameter or element fails there, because a null handle is
    // refused.
    if (count == 16)
        return GetMatrix(h, out) == gfx::Res::Ok;
    const Variable* var = m_parsed->FindParameter(v.parameter);
    if (GetVector(h, out) != gfx::Res::Ok)
        return false;
    // A three-component parameter likewise gets w = 1.
    if (var && var->columns == 3)
        out[3] = 1.0f;
    return true;
}

bool Effect::parameterDirty(const std::string& name) const
{
    const Variable* v = m_parsed->FindParameter(name);
    // An unknown name is never dirty.
    return v && m_dirty[static_cast<size_t>(v - m_parsed->parameters.data())];
}

namespace {

gfx::Light defaultLight()
{
    // The starting value of each light a pass first touches: directional, white diffuse with zero
    // alpha, pointing along +z, with every other field zero.
    gfx::Light l{};
    l.type = gfx::LightType::Directional;
    l.diffuse = {1, 1, 1, 0};
    l.direction = {0, 0, 1};
    return l;
}

float asFloat(uint32_t bits)
{
    // Reinterprets the 32 bits as a float; no conversion is done.
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

} // namespace

// Sends the pass's states; onlyChanged: just those whose value is a
// parameter changed since they were last sent (CommitChanges).
void Effect::applyPassStates(const PassData& pd, bool onlyChanged)
{
    StateManager* sm = m_stateManager ? m_stateManager : m_deviceStates.get();
    std::vector<uint32_t> lightsTouched;
    bool materialTouched = false;
    // In changed-only mode, states with constant values are never sent again, and parameter-valued
    // ones are sent only when their parameter is dirty.
    auto wanted = [&](const StateAssignment& s) {
        return !onlyChanged || (s.value.kind == StateValue::Kind::Parameter && parameterDirty(s.value.parameter));
    };
    for (const StateAssignment& s : pd.pass->states) {
        if (!wanted(s))
            continue;
        switch (s.kind) {
        case StateKind::Render:
            sm->SetRenderState(s.state, stateValue(s.value));
            break;
        case StateKind::TextureStage:
            sm->SetTextureStageState(s.index, s.state, stateValue(s.value));
            break;
        case StateKind::Sampler:
            sm->SetSamplerState(s.index, s.state, stateValue(s.value));
            break;
        case StateKind::Texture:
            sm->SetTexture(s.index, s.value.kind == StateValue::Kind::Parameter ? textureOf(s.value.parameter) : nullptr);
            break;
        case StateKind::SamplerObject:
            if (onlyChanged)
                break; // the sampler's textures are sent again with the program constants
            if (const Variable* v = s.value.kind == StateValue::Kind::Parameter ? m_parsed->FindParameter(s.value.parameter)
                                                                                : nullptr)
                applySampler(s.index, *v);
            break;
        case StateKind::VertexShader:
            if (!onlyChanged)
                sm->SetVertexShader(pd.vertex ? pd.vertex->vertexShader : nullptr);
            break;
        case StateKind::PixelShader:
            if (!onlyChanged)
                sm->SetPixelShader(pd.pixel ? pd.pixel->pixelShader : nullptr);
            break;
        case StateKind::Light: {
            // Light fields accumulate in m_lights, which outlives passes. Example: a pass setting
            // Diffuse and Direction of light 0 updates both fields and sends one SetLight(0) after
            // the loop.
            auto it = m_lights.try_emplace(s.index, defaultLight()).first;
            gfx::Light& l = it->second;
            float f[4];
            auto color = [&](gfx::ColorValue& c) {
                if (stateFloats(s.value, 4, f))
                    c = {f[0], f[1], f[2], f[3]};
            };
            auto vector = [&](gfx::Vector3& v) {
                if (stateFloats(s.value, 4, f))
                    v = {f[0], f[1], f[2]};
            };
            // Computed for every light field; only Type and the float fields use it.
            uint32_t value = stateValue(s.value);
            switch (s.state) {
            case LightField::Type: l.type = value; break;
            case LightField::Diffuse: color(l.diffuse); break;
            case LightField::Specular: color(l.specular); break;
            case LightField::Ambient: color(l.ambient); break;
            case LightField::Position: vector(l.position); break;
            case LightField::Direction: vector(l.direction); break;
            case LightField::Range: l.range = asFloat(value); break;
            case LightField::Falloff: l.falloff = asFloat(value); break;
            case LightField::Attenuation0: l.attenuation0 = asFloat(value); break;
            case LightField::Attenuation1: l.attenuation1 = asFloat(value); break;
            case LightField::Attenuation2: l.attenuation2 = asFloat(value); break;
            case LightField::Theta: l.theta = asFloat(value); break;
            case LightField::Phi: l.phi = asFloat(value); break;
            }
            if (std::find(lightsTouched.begin(), lightsTouched.end(), s.index) == lightsTouched.end())
                lightsTouched.push_back(s.index);
            break;
        }
        case StateKind::Material: {
            float f[4];
            gfx::ColorValue* c = s.state == MaterialField::Diffuse    ? &m_material.diffuse
                                 : s.state == MaterialField::Ambient  ? &m_material.ambient
                                 : s.state == MaterialField::Specular ? &m_material.specular
                                 : s.state == MaterialField::Emissive ? &m_material.emissive
                                                                      : nullptr;
            // Any field other than the four colours is taken as power, read from the raw state
            // bits.
            if (!c)
                m_material.power = asFloat(stateValue(s.value));
            else if (stateFloats(s.value, 4, f))
                *c = {f[0], f[1], f[2], f[3]};
            materialTouched = true;
            break;
        }
        case StateKind::Transform: {
            gfx::Matrix m;
            // World and Texture0 are offset by the state's index. Example: Texture0 with index 2
            // targets Texture0 + 2.
            bool indexed = s.state == gfx::TS::World || s.state == gfx::TS::Texture0;
            if (stateFloats(s.value, 16, &m.m[0][0]))
                sm->SetTransform(s.state + (indexed ? s.index : 0), m);
            break;
        }
        case StateKind::FVF:
            sm->SetFVF(stateValue(s.value));
            break;
        case StateKind::NPatchMode:
            sm->SetNPatchMode(asFloat(stateValue(s.value)));
            break;
        case StateKind::LightEnable: // after the lights themselves, below
        case StateKind::Ignored:
            break;
        }
    }
    // Each light touched in this call is sent once, with all of its accumulated fields.
    for (uint32_t index : lightsTouched)
        sm->SetLight(index, m_lights[index]);
    if (materialTouched)
        sm->SetMaterial(m_material);
    // LightEnable runs last, so each light is defined before it is switched on.
    for (const StateAssignment& s : pd.pass->states)
        if (s.kind == StateKind::LightEnable && wanted(s))
            sm->LightEnable(s.index, stateValue(s.value) != 0);
}

gfx::Result Effect::BeginPass(uint32_t index)
{
    // Needs Begin, no pass open, and an index below the technique's pass count.
    if (!m_begun || m_pass >= 0 || index >= m_passes[m_technique->technique].size())
        return gfx::Res::InvalidCall;
    PassData& pd = m_passes[m_technique->technique][index];
    // Choosing again makes a shader array follow its index parameter's value at this moment.
    pd.vertex = choose(pd.vertexChoice);
    pd.pixel = choose(pd.pixelChoice);
    applyPassStates(pd, false);
    // Pass states go first, then the program's own sampler states and all its constants. Those
    // therefore win over any pass state aimed at the same sampler unit.
    for (const Program* prog : {pd.vertex, pd.pixel}) {
        if (!prog)
            continue;
        for (const CompiledShader::Sampler& s : prog->compiled.samplers)
            applySampler(s.sampler, m_parsed->parameters[s.parameter]);
        uploadConstants(*prog, false);
    }
    // All parameters are now clean, so the next CommitChanges sends only changes made after this
    // pass began.
    std::fill(m_dirty.begin(), m_dirty.end(), false);
    m_pass = static_cast<int32_t>(index);
    return gfx::Res::Ok;
}

gfx::Result Effect::CommitChanges()
{
    if (!m_begun || m_pass < 0)
        return gfx::Res::InvalidCall;
    const PassData& pd = m_passes[m_technique->technique][static_cast<size_t>(m_pass)];
    // Programs are not chosen again here, so a changed index parameter takes effect only at the
    // next BeginPass.
    applyPassStates(pd, true);
    for (const Program* prog : {pd.vertex, pd.pixel})
        if (prog)
            uploadConstants(*prog, true);
    // Clears every dirty flag, including flags of parameters this pass does not use.
    std::fill(m_dirty.begin(), m_dirty.end(), false);
    return gfx::Res::Ok;
}

gfx::Result Effect::EndPass()
{
    if (!m_begun || m_pass < 0)
        return gfx::Res::InvalidCall;
    // Closes the pass without undoing any state it sent.
    m_pass = -1;
    return gfx::Res::Ok;
}

gfx::Result Effect::End()
{
    if (!m_begun)
        return gfx::Res::InvalidCall;
    // Also closes a pass left open, and sends nothing to the device.
    m_begun = false;
    m_pass = -1;
    return gfx::Res::Ok;
}

} // namespace fendrel::fx
