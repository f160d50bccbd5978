// Effects: an effect file loaded, compiled and ready to draw with.
//
// Create() preprocesses and parses the file, compiles every vertex and
// pixel program its passes use, and (with a device) creates the device's
// shader objects. Parameters, annotations, techniques and passes are reached
// through opaque handles, which stay valid as long as the effect.
//
// Drawing follows the usual sequence: SetTechnique, Begin, then per pass
// BeginPass, CommitChanges after parameter changes, draw, EndPass; End.
// Every state a pass sets (render, sampler and texture-stage states,
// textures, programs and program constants, transforms, lights, material,
// FVF and N-patch mode) goes through the StateManager: the caller's when one
// is set, otherwise straight to the device. States whose value is a
// parameter are sent again by CommitChanges when that parameter changed.
// Lights and the material are kept whole in the effect: a pass that sets
// one field of light n sends SetLight(n) with the record built so far
// (starting from the device's default light). Nothing is saved or restored
// around Begin/End.
//
// Threads: an effect belongs to the device's thread.
#pragma once

#include "platform/fx/EffectParser.h"
#include "platform/fx/EffectTypes.h"
#include "platform/fx/Preprocessor.h"
#include "platform/gfx/GfxTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fendrel::gfx {
class Device;
class BaseTexture;
class VertexShader;
class PixelShader;
} // namespace fendrel::gfx

namespace fendrel::fx {

struct CompiledShader;

// Opaque reference to a parameter, annotation, technique or pass.
using Handle = const struct EffectNode*;

// Receives every state an effect sets.
class StateManager {
public:
    virtual ~StateManager() = default;
    virtual void SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual void SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) = 0;
    virtual void SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;
    virtual void SetTexture(uint32_t stage, gfx::BaseTexture* texture) = 0;
    virtual void SetVertexShader(gfx::VertexShader* shader) = 0;
    virtual void SetPixelShader(gfx::PixelShader* shader) = 0;
    virtual void SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t registers) = 0;
    virtual void SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t registers) = 0;
    // Fixed-function states. They do nothing unless overridden, so managers
    // written for programmable passes only need not implement them.
    virtual void SetTransform(uint32_t /*state*/, const gfx::Matrix& /*matrix*/) {}
    virtual void SetLight(uint32_t /*index*/, const gfx::Light& /*light*/) {}
    virtual void LightEnable(uint32_t /*index*/, bool /*enable*/) {}
    virtual void SetMaterial(const gfx::Material& /*material*/) {}
    virtual void SetFVF(uint32_t /*fvf*/) {}
    virtual void SetNPatchMode(float /*segments*/) {}
};

class Effect {
public:
    // Creates an effect from source text. device may be null: the effect
    // then compiles and reflects but binds no shader objects. messages
    // receives errors and warnings ("file(line): error: ..."). Returns null
    // on failure. flags are accepted for compatibility.
    static std::unique_ptr<Effect> Create(gfx::Device* device, const void* source, size_t size,
                                          const std::vector<Macro>& macros, IncludeHandler* includes,
                                          uint32_t flags, std::string& messages,
                                          const std::string& sourceName = "memory");
    ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    // --- parameters and annotations ----------------------------------------
    uint32_t GetParameterCount() const { return static_cast<uint32_t>(m_parameters.size()); }
    // parent null: top-level parameter; a struct: its member.
    Handle GetParameter(Handle parent, uint32_t index) const;
    Handle GetParameterByName(Handle parent, const char* name) const;
    Handle GetParameterBySemantic(Handle parent, const char* semantic) const; // case-insensitive
    Handle GetParameterElement(Handle array, uint32_t index) const;
    gfx::Result GetParameterDesc(Handle parameter, ParameterDesc* desc) const;
    // object: a parameter, technique or pass.
    Handle GetAnnotation(Handle object, uint32_t index) const;
    Handle GetAnnotationByName(Handle object, const char* name) const;

    // Values. Numeric values are 4 bytes per component (BOOL as 32-bit 0/1),
    // matrices row by row. GetValue/SetValue move min(bytes, size) bytes.
    gfx::Result GetValue(Handle parameter, void* data, uint32_t bytes) const;
    gfx::Result SetValue(Handle parameter, const void* data, uint32_t bytes);
    gfx::Result GetBool(Handle parameter, bool* value) const;
    gfx::Result SetBool(Handle parameter, bool value);
    gfx::Result GetInt(Handle parameter, int32_t* value) const;
    gfx::Result SetInt(Handle parameter, int32_t value);
    gfx::Result GetFloat(Handle parameter, float* value) const;
    gfx::Result SetFloat(Handle parameter, float value);
    // Vectors: up to 4 floats of the parameter (x, y, z, w).
    gfx::Result GetVector(Handle parameter, float* xyzw) const;
    gfx::Result SetVector(Handle parameter, const float* xyzw);
    // Matrices: 16 floats, row-major 4x4 with row vectors; a smaller matrix
    // takes its top-left part.
    gfx::Result GetMatrix(Handle parameter, float* m16) const;
    gfx::Result SetMatrix(Handle parameter, const float* m16);
    gfx::Result GetString(Handle parameter, const char** value) const;
    // GetTexture adds a reference to the returned texture (may be null).
    gfx::Result GetTexture(Handle parameter, gfx::BaseTexture** texture) const;
    gfx::Result SetTexture(Handle parameter, gfx::BaseTexture* texture);

    // --- techniques and passes ------------------------------------------
    uint32_t GetTechniqueCount() const { return static_cast<uint32_t>(m_techniques.size()); }
    Handle GetTechnique(uint32_t index) const;
    Handle GetTechniqueByName(const char* name) const;
    gfx::Result GetTechniqueDesc(Handle technique, TechniqueDesc* desc) const;
    Handle GetPass(Handle technique, uint32_t index) const;
    Handle GetPassByName(Handle technique, const char* name) const;
    gfx::Result GetPassDesc(Handle pass, PassDesc* desc) const;
    // Input semantics of the pass's vertex program, in attribute order.
    // count: room in semantics on entry, number written (or needed) on exit.
    gfx::Result GetVertexShaderInputSemantics(Handle pass, Semantic* semantics, uint32_t* count) const;
    gfx::Result SetTechnique(Handle technique);
    Handle GetCurrentTechnique() const;
    // A technique whose passes did not parse or compile is kept (its errors
    // went to Create's messages) but is not valid: Fail here, and Begin
    // refuses it. Create fails only when no technique is valid; the current
    // technique starts as the first valid one.
    gfx::Result ValidateTechnique(Handle technique) const;
    // The first valid technique after `after` (null: from the start), or null.
    Handle FindNextValidTechnique(Handle after) const;

    // --- drawing -----------------------------------------------------------
    gfx::Result Begin(uint32_t* passes, uint32_t flags);
    gfx::Result BeginPass(uint32_t pass);
    gfx::Result CommitChanges();
    gfx::Result EndPass();
    gfx::Result End();
    void SetStateManager(StateManager* manager) { m_stateManager = manager; }
    StateManager* GetStateManager() const { return m_stateManager; }

    // Forgets the compiled programs shared by all effects (benchmarks of
    // cold loads, tests).
    static void ClearProgramCache();

    // Compiler output of Create (warnings), for the log.
    const std::string& GetCompilerOutput() const { return m_compilerOutput; }
    const ParsedEffect& GetParsed() const { return *m_parsed; }
    gfx::Device* GetDevice() const { return m_device; }

private:
    Effect() = default;
    struct Program;
    struct PassChoice;
    struct PassData;

    bool build(std::string& messages);
    EffectNode* addNode(const Variable* var, uint32_t root, uint32_t offset, bool annotation);
    const Variable* nodeVariable(Handle h, bool writable) const;
    uint8_t* valuePointer(Handle h) const;
    uint32_t stateValue(const StateValue& v) const;
    bool stateFloats(const StateValue& v, uint32_t count, float* out) const;
    bool parameterDirty(const std::string& name) const;
    void applyPassStates(const PassData& pd, bool onlyChanged);
    void applySampler(uint32_t unit, const Variable& sampler);
    void uploadConstants(const Program& program, bool onlyDirty);
    gfx::BaseTexture* textureOf(const std::string& parameter) const;
    Program* program(const ShaderCall& call, bool vertex, std::string& messages);
    bool buildPassShader(PassData& pd, const StateAssignment& s, std::string& errors);
    Program* choose(const PassChoice& choice) const;

    gfx::Device* m_device = nullptr;
    StateManager* m_stateManager = nullptr;
    std::unique_ptr<StateManager> m_deviceStates;
    std::unique_ptr<ParsedEffect> m_parsed;
    std::string m_compilerOutput;

    std::vector<std::unique_ptr<EffectNode>> m_nodes;
    std::vector<EffectNode*> m_parameters; // top-level, in order
    std::vector<EffectNode*> m_techniques;
    mutable std::map<std::pair<const EffectNode*, uint32_t>, std::unique_ptr<EffectNode>> m_elements;
    std::vector<std::vector<uint8_t>> m_values;             // per top-level parameter
    std::vector<std::vector<gfx::BaseTexture*>> m_textures; // per top-level parameter (textures only)
    std::vector<bool> m_dirty;                              // per top-level parameter

    std::vector<std::unique_ptr<Program>> m_programs;
    std::vector<std::vector<PassData>> m_passes; // per technique
    std::vector<bool> m_techniqueValid;          // per technique
    std::vector<float> m_scratch;

    std::map<uint32_t, gfx::Light> m_lights; // by light index, as passes built them
    gfx::Material m_material{};

    EffectNode* m_technique = nullptr;
    bool m_begun = false;
    int32_t m_pass = -1;
};

} // namespace fendrel::fx
