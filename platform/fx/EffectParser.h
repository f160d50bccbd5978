// The effect-file parser: turns preprocessed effect text into the effect's
// structure (parameters, annotations, defaults, samplers, techniques, passes,
// state assignments, functions) and into plain shader text for the shader
// compiler, with everything the shader compiler does not understand blanked
// out so that line numbers stay the same.
#pragma once

#include "platform/fx/EffectTypes.h"
#include "platform/fx/Preprocessor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fendrel::fx {

// `compile profile Function(args)` in a pass or shader variable.
struct ShaderCall {
    std::string profile;           // "vs_2_0", "ps_3_0", "tx_1_0", ...
    std::string function;
    std::vector<std::string> args; // argument expressions, as text
    uint32_t line = 0;             // output line of the compile expression
    // Set when the shader cannot be built (an asm block): a pass that uses
    // it is not valid, and says this ("file(line): ...").
    std::string error;
};

enum class StateKind : uint32_t {
    Render,       // index unused
    TextureStage, // index = stage
    Sampler,      // index = sampler
    Texture,      // Texture[index] = <texture parameter>
    SamplerObject, // Sampler[index] = <sampler parameter>
    VertexShader,
    PixelShader,
    Light,        // one field (LightField) of light index
    LightEnable,  // index = light
    Material,     // one field (MaterialField) of the material
    Transform,    // state = transform number, world and texture ones plus index
    FVF,
    NPatchMode,   // float segments
    Ignored,      // a state this implementation accepts but does not apply
};

namespace LightField {
enum : uint32_t { Type, Diffuse, Specular, Ambient, Position, Direction, Range, Falloff, Attenuation0,
                  Attenuation1, Attenuation2, Theta, Phi };
}
namespace MaterialField {
enum : uint32_t { Diffuse, Ambient, Specular, Emissive, Power };
}

// Whether a state takes several floats (a colour, a vector or a matrix)
// rather than one number, and how many at most.
uint32_t StateFloatCount(StateKind kind, uint32_t state);

struct StateValue {
    enum class Kind { Constant, Parameter, Shader, Null } kind = Kind::Constant;
    uint32_t constant = 0;     // Direct3D value (floats as their bits)
    std::vector<float> floats; // Constant of a state that takes several floats
    std::string parameter;     // Parameter: referenced parameter name
    int32_t element = -1;      // Parameter: <name[2]> refers to element 2
    std::string indexParameter;  // Parameter: <name[Index]>, chosen by an int parameter
    ShaderCall shader;         // Shader
    bool isFloat = false;      // the state takes a float
};

struct StateAssignment {
    StateKind kind = StateKind::Render;
    std::string name; // as written
    uint32_t state = 0; // Direct3D state number
    uint32_t index = 0;
    StateValue value;
    uint32_t line = 0;
};

// A parameter, struct member or annotation.
struct Variable {
    std::string name;
    std::string semantic;
    ParameterClass parameterClass = ParameterClass::Scalar;
    ParameterType type = ParameterType::Void;
    uint32_t rows = 1;
    uint32_t columns = 1;
    uint32_t elements = 0;
    uint32_t flags = 0;
    bool rowMajor = false;
    std::string typeName;               // as written in the shader text ("float4", a struct name, ...)
    std::vector<Variable> members;      // struct members (one element's worth)
    std::vector<Variable> annotations;
    std::vector<uint8_t> value;         // numeric value, 4 bytes per component, row by row
    std::vector<std::string> strings;   // string values, one per element
    std::vector<StateAssignment> samplerStates; // sampler_state block
    ShaderCall shader;                  // VertexShader/PixelShader variables
    std::vector<ShaderCall> shaders;    // ... and arrays of them, one per element
    bool hasShader = false;
    uint32_t line = 0;

    uint32_t ComponentCount() const; // numeric components of one element
    uint32_t ByteSize() const;       // bytes of the whole value
};

struct FunctionParam {
    std::string direction;  // "in", "out", "inout" (empty = in)
    bool isUniform = false;
    std::string modifiers;  // interpolation modifiers etc., as text
    std::string type;       // type as written
    std::string name;
    std::string arraySuffix; // "[4]" or empty
    std::string semantic;
};

struct Function {
    std::string name;
    std::string returnType;
    std::string returnSemantic;
    std::vector<FunctionParam> params;
    uint32_t line = 0;
    size_t bodyBegin = 0, bodyEnd = 0; // offsets of the body in the text
};

struct StructMember {
    std::string modifiers;
    std::string type;
    std::string name;
    std::string arraySuffix;
    std::string semantic;
};

struct StructDef {
    std::string name;
    std::vector<StructMember> members;
};

struct Pass {
    std::string name;
    std::vector<Variable> annotations;
    std::vector<StateAssignment> states;
    uint32_t line = 0;
};

struct Technique {
    std::string name;
    // Why the technique cannot be used ("file(line): error: ..."), empty when
    // it parsed; such a technique is kept but not valid.
    std::string error;
    std::vector<Variable> annotations;
    std::vector<Pass> passes;
    uint32_t line = 0;
};

struct ParsedEffect {
    PreprocessedSource source;
    std::string shaderText;           // plain shader text, same lines as source.text
    std::vector<Variable> parameters; // top-level parameters, in order
    std::vector<Technique> techniques;
    std::vector<Function> functions;
    std::vector<StructDef> structs;
    // Second names of untyped samplers that one function reads as another
    // kind than the rest (texCUBE here, tex2D there): the name in the
    // shader text, and the parameter it stands for.
    std::vector<std::pair<std::string, uint32_t>> samplerAliases;

    const Function* FindFunction(const std::string& name) const;
    const StructDef* FindStruct(const std::string& name) const;
    const Variable* FindParameter(const std::string& name) const;
};

// Parses preprocessed text. Errors and warnings are appended to messages in
// the form "file(line): error: ..." / "file(line): warning: ...".
bool ParseEffect(PreprocessedSource source, ParsedEffect& out, std::string& messages);

// Preprocesses and parses in one go.
bool ParseEffectSource(const std::string& text, const std::string& name, const std::vector<Macro>& macros,
                       IncludeHandler* includes, ParsedEffect& out, std::string& messages);

// State name look-up (case-insensitive): fills kind, state number and whether
// it takes a float. Returns false for names this implementation does not know.
bool LookUpState(const std::string& name, StateKind& kind, uint32_t& state, bool& isFloat);
// Value name look-up for a state (case-insensitive, "D3DBLEND_"-style prefixes
// allowed). Returns false when the name means nothing for that state.
bool LookUpStateValue(StateKind kind, uint32_t state, const std::string& name, uint32_t& value);

} // namespace fendrel::fx
