// Contents
// 1. Loading and parsing
// 2. The semantic binder and parameter creation
// 3. Procedural textures
// 4. Drawing: parameters, scene values, transforms, passes
// 5. The binary record
#include "engine/fx/FXMaterial.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "engine/core/BinaryRecord.h"
#include "engine/core/Core.h"
#include "engine/core/EffectStateManager.h"
#include "engine/core/Shader.h"
#include "engine/core/ShaderManager.h"
#include "engine/core/Texture.h"
#include "engine/core/TextureManager.h"
#include "engine/core/VertexDeclarationFactory.h"
#include "engine/fx/MatrixMath.h"
#include "engine/fx/ParamVisitors.h"
#include "io/BKStreamDispatcher.h"
#include "platform/fx/TextureShader.h"

namespace molvar::fx {

namespace gfx = fendrel::gfx;
namespace efx = fendrel::fx;
using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;

namespace {

// Writes the text, then a CR LF pair, to the given log stream, so each message ends its own line.
void LogLine(CBKLog::OutputStream& log, const std::string& text)
{
    CBKLog::Write(log, text.c_str());
    CBKLog::Write(log, "\r\n");
}

// Prefix of every message from the procedural texture set-up, both logged errors and thrown
// exceptions.
const char* kProceduralTag = "[molvar][fx][textureparameter]: ";

// The effect's text: a built-in effect of the shader manager, or the file
// through the dispatcher. A copy: the include handler opens further files
// through the same dispatcher, which would close this one.
std::string ReadEffectSource(const char* source, bool& fromShaderManager)
{
    // A name the shader manager knows wins over a file of the same name. When the dispatcher gives
    // no address or a size of zero or less, the code stays empty and effect creation is handed
    // zero bytes.
    std::string code;
    ShaderManager* shaders = ShaderManager::Existing();
    if (FXShader* builtIn = shaders ? shaders->GetEffect(source) : nullptr) {
        fromShaderManager = true;
        return builtIn->GetCode();
    }
    fromShaderManager = false;
    auto& dispatcher = Brakko::DemoSys::CBKStreamDispatcher::Instance();
    // Copy between Open and Close: the dispatcher's data is not used after Close.
    dispatcher.Open(source);
    if (dispatcher.GetDataAddress() && dispatcher.GetDataSize() > 0)
        code.assign(dispatcher.GetDataAddress(), static_cast<std::size_t>(dispatcher.GetDataSize()));
    dispatcher.Close();
    return code;
}

}  // namespace

// Marks the material as an effect material; nothing is compiled until Load.
FXMaterial::FXMaterial(const char* name) : Material(name) { SetMaterialType(EMaterialType::eFX); }

// Unload drops the generated textures and the declaration, so a destroyed material leaves no
// numbered textures behind.
FXMaterial::~FXMaterial() { Unload(); }

// --- 1. Loading and parsing ----------------------------------------------------

bool FXMaterial::Compiles(const char* path, std::string& messages)
{
    // A null path is treated as an empty name. Read errors come back as messages and false rather
    // than as exceptions. The local include handler keeps the material's own open-file map
    // untouched, and the compiled effect is dropped on return.
    const char* source = path ? path : "";
    bool fromShaderManager = false;
    std::string code;
    try {
        code = ReadEffectSource(source, fromShaderManager);
    } catch (const CBKException& e) {
        messages = e.GetMessage();
        return false;
    }
    D3DXInclude include;
    const auto effect = efx::Effect::Create(Core::Instance().GetDevice(), code.data(), code.size(), {}, &include,
                                            kCompileFlags, messages, source);
    return effect != nullptr;
}

void FXMaterial::Load(const char* path)
{
    // Unloading first keeps a second Load from appending techniques and parameters to those of the
    // first.
    if (IsLoaded())
        Unload();
    const char* source = path ? path : "";
    // Only the base name is kept; Serialize writes it, and Deserialize loads by it.
    m_CFileName = BaseName(source);

    bool fromShaderManager = false;
    const std::string code = ReadEffectSource(source, fromShaderManager);

    std::string messages;
    m_pEffect = efx::Effect::Create(Core::Instance().GetDevice(), code.data(), code.size(), {}, &m_CInclude,
                                    kCompileFlags, messages, source);
    // Compiler messages go to the info log when the effect was still created (warnings) and to the
    // error log when it was not.
    if (!messages.empty())
        LogLine(m_pEffect ? CBKLog::Instance().InfoLog() : CBKLog::Instance().ErrorLog(), messages);
    if (!m_pEffect)
        throw CBKException(
            CBKString::FromFormat("An error occurred while loading file '%s' (from shadermanager: %s). Error: %s",
                                  source, fromShaderManager ? "true" : "false", messages.c_str()));
    // The state manager is set before Parse, so every state the effect sets goes through the
    // Core's cache.
    m_pEffect->SetStateManager(&Core::Instance().GetEffectStateManager());
    m_bLoaded = true;
    Parse();
}

void FXMaterial::Parse()
{
    // Every technique is wrapped in order, so SetTechniqueIndex indexes the effect's own order.
    // The vertex declaration comes from technique 0 only.
    for (std::uint32_t i = 0; i < m_pEffect->GetTechniqueCount(); ++i) {
        const efx::Handle technique = m_pEffect->GetTechnique(i);
        m_aTechniques.push_back(std::make_unique<Technique>(m_pEffect.get(), technique));
        if (i == 0)
            BuildDeclaration(technique);
    }
    // Parameters that Bind consumes are fed from scene values and transforms, not exposed.
    // Unsupported ones are skipped, so m_aParameters holds the rest in effect order, which
    // Deserialize relies on when it matches values by index.
    for (std::uint32_t i = 0; i < m_pEffect->GetParameterCount(); ++i) {
        const efx::Handle handle = m_pEffect->GetParameter(nullptr, i);
        efx::ParameterDesc desc{};
        if (!handle || m_pEffect->GetParameterDesc(handle, &desc) != gfx::Res::Ok)
            continue;
        if (Bind(desc, handle))
            continue;
        std::shared_ptr<FXParameter> parameter = CreateParameter(desc, handle);
        if (!parameter)
            continue;
        parameter->Init(m_pEffect.get(), handle);
        if (efx::IsTextureType(desc.type))
            SetUpProceduralTexture(static_cast<TextureFXParameter&>(*parameter), handle);
        m_aParameters.push_back(std::move(parameter));
    }
}

void FXMaterial::BuildDeclaration(efx::Handle technique)
{
    const efx::Handle pass = m_pEffect->GetPass(technique, 0);
    // count goes in as the array's capacity and comes back as the number found; the min keeps the
    // copy within the 64 entries.
    efx::Semantic semantics[64];
    std::uint32_t count = 64;
    if (!pass || m_pEffect->GetVertexShaderInputSemantics(pass, semantics, &count) != gfx::Res::Ok)
        return;
    VertexDeclarationResult declaration =
        CreateVertexDeclaration(std::vector<efx::Semantic>(semantics, semantics + std::min<std::uint32_t>(count, 64)));
    m_pDeclaration = std::move(declaration.m_pDeclaration);
    // Tells callers the meshes must carry tangents for this declaration.
    m_bNeedsTangents = declaration.m_bNeedsTangents;
    SetVertexDeclaration(m_pDeclaration.get());
}

void FXMaterial::Unload()
{
    // Parameters are detached while m_pEffect still exists; the effect is reset only afterwards.
    for (const std::shared_ptr<FXParameter>& parameter : m_aParameters)
        parameter->Detach();
    m_aParameters.clear();
    m_aTechniques.clear();
    m_pEffect.reset();
    SetVertexDeclaration(nullptr);
    // The Core is told to forget the declaration only while a device exists.
    if (m_pDeclaration && Core::Instance().GetDevice())
        Core::Instance().Forget(m_pDeclaration.get());
    m_pDeclaration.reset();
    m_bNeedsTangents = false;
    // Every load would otherwise add another numbered texture.
    if (TextureManager* textures = TextureManager::Existing()) {
        // Each generated 2D texture has its device texture forgotten by the Core, then is removed
        // from the manager by name. Cube textures are never recorded here and stay registered.
        for (const CBKString& name : m_aGeneratedTextures) {
            if (Ressource* texture = textures->Find(name.c_str()); texture && Core::Instance().GetDevice())
                if (auto* device = static_cast<ITexture*>(texture)->GetDeviceTexture())
                    Core::Instance().Forget(device);
            textures->Remove(name.c_str());
        }
    }
    m_aGeneratedTextures.clear();
    m_CFileName = "";
    m_dwSemanticFlags = 0;
    // Bindings are cleared so a reload rebinds from the new effect alone. The no-technique report
    // flag is reset so the next load can report once again.
    std::fill(std::begin(m_aMatrixHandles), std::end(m_aMatrixHandles), nullptr);
    m_aLightPositions.clear();
    m_aLightColors.clear();
    m_hCamera = nullptr;
    m_hTime = nullptr;
    m_bReportedNoTechnique = false;
    m_bLoaded = false;
    Material::Unload();
}

// An index out of range is refused and leaves the current technique as it was.
bool FXMaterial::SetTechniqueIndex(std::uint32_t index)
{
    if (index >= m_aTechniques.size())
        return false;
    m_dwTechniqueIndex = index;
    return true;
}

// --- 2. The semantic binder and parameter creation -----------------------------

namespace {

// One semantic name and the bit it sets in m_dwSemanticFlags, which is also its slot in
// m_aMatrixHandles.
struct SSemanticBinding {
    const char* m_szSemantic;
    int m_iMatrixBit;  // index of the flag bit; -1 for the others below
};

// Bits come in families of three: a matrix, its inverse, then its inverse transpose (world 0-2,
// view 3-5, projection 6-8, world-view 9-11, world-view-projection 12-14). Aliases share a bit;
// for example WORLDVIEWPROJECTION sets bit 12, the flag 0x1000.
const SSemanticBinding kMatrixBindings[] = {
    {"WORLD", 0},
    {"WORLDI", 1},
    {"WORLDINVERSE", 1},
    {"WORLDIT", 2},
    {"WORLDINVERSETRANSPOSE", 2},
    {"VIEW", 3},
    {"VIEWI", 4},
    {"VIEWINVERSE", 4},
    {"VIEWIT", 5},
    {"VIEWINVERSETRANSPOSE", 5},
    {"PROJECTION", 6},
    {"PROJECTIONI", 7},
    {"PROJECTIONIT", 8},
    {"WORLDVIEW", 9},
    {"WORLDVIEWI", 10},
    {"WORLDVIEWIT", 11},
    {"WORLDVIEWPROJ", 12},
    {"WORLDVIEWPROJECTION", 12},
    {"WORLDVIEWPROJI", 13},
    {"WORLDVIEWPROJIT", 14},
};

// Only a to z change, so the comparison ignores ASCII case only; null gives an empty string.
std::string UpperAscii(const char* text)
{
    std::string upper(text ? text : "");
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

}  // namespace

// True when the semantic is consumed and the parameter must not also become an FXParameter. For
// example, "WorldViewProj" becomes "WORLDVIEWPROJ" and stores the handle at slot 12. A second
// parameter with the same matrix semantic replaces the first handle.
bool FXMaterial::Bind(const efx::ParameterDesc& desc, efx::Handle handle)
{
    if (!desc.semantic || !*desc.semantic)
        return false;
    const std::string semantic = UpperAscii(desc.semantic);
    for (const SSemanticBinding& binding : kMatrixBindings) {
        if (semantic != binding.m_szSemantic)
            continue;
        m_dwSemanticFlags |= 1u << binding.m_iMatrixBit;
        m_aMatrixHandles[binding.m_iMatrixBit] = handle;
        return true;
    }
    if (semantic == "LIGHTCOLOR") {
        // Light colours and positions are kept in declaration order; the n-th handle receives the
        // n-th light.
        m_aLightColors.push_back(handle);
        return true;
    }
    if (semantic == "POSITION") {
        m_aLightPositions.push_back(handle);
        return true;
    }
    // Returns false, so the parameter falls through to CreateParameter like one without a
    // semantic.
    if (semantic == "DIRECTION") {
        CBKLog::Write(CBKLog::Instance().ErrorLog(),
                      "[molvar][fxmaterial] Tried to set directional light, this is not supported yet!\r\n");
        return false;
    }
    if (semantic == "WORLD_CAMERA_POSITION" || semantic == "WORLDCAMERAPOSITION") {
        m_hCamera = handle;
        return true;
    }
    if (semantic == "TIME") {
        m_hTime = handle;
        return true;
    }
    return false;
}

// Null means the parameter is not exposed, and Parse skips it. Matrices and other classes fall to
// default.
std::shared_ptr<FXParameter> FXMaterial::CreateParameter(const efx::ParameterDesc& desc, efx::Handle handle)
{
    const char* name = desc.name ? desc.name : "";
    // Arrays are not exposed: one value object holds one element.
    if (desc.elements > 0)
        return nullptr;
    switch (desc.parameterClass) {
    case efx::ParameterClass::Scalar:
        if (desc.type == efx::ParameterType::Bool)
            return std::make_shared<BoolFXParameter>(name);
        if (desc.type == efx::ParameterType::Int)
            return std::make_shared<IntFXParameter>(name);
        if (desc.type == efx::ParameterType::Float) {
            auto parameter = std::make_shared<FloatFXParameter>(name);
            // The range defaults to 0 to 100. Each bound is replaced only by a float annotation
            // named minVal or maxVal that can be read; the value object gets the text
            // "[low,high]".
            float range[2] = {0.0f, 100.0f};
            const char* annotations[2] = {"minVal", "maxVal"};
            for (int i = 0; i < 2; ++i) {
                efx::ParameterDesc annotationDesc{};
                const efx::Handle annotation = m_pEffect->GetAnnotationByName(handle, annotations[i]);
                float value = 0.0f;
                if (annotation && m_pEffect->GetParameterDesc(annotation, &annotationDesc) == gfx::Res::Ok &&
                    annotationDesc.type == efx::ParameterType::Float &&
                    m_pEffect->GetFloat(annotation, &value) == gfx::Res::Ok)
                    range[i] = value;
            }
            // ToString shares one buffer per type: copy each text at once.
            const std::string low = Brakko::Data::CBKFloat(range[0]).ToString();
            const std::string high = Brakko::Data::CBKFloat(range[1]).ToString();
            const std::string text = "[" + low + "," + high + "]";
            parameter->GetValueObject().SetRange(text.c_str());
            return parameter;
        }
        return nullptr;
    case efx::ParameterClass::Vector:
        // Only single-row float vectors of 2, 3 or 4 components are exposed.
        if (desc.type != efx::ParameterType::Float || desc.rows > 1)
            return nullptr;
        if (desc.columns == 4)
            return std::make_shared<Vector4FXParameter>(name);
        if (desc.columns == 3)
            return std::make_shared<Vector3FXParameter>(name);
        if (desc.columns == 2)
            return std::make_shared<Vector2FXParameter>(name);
        return nullptr;
    case efx::ParameterClass::Object:
        if (efx::IsTextureType(desc.type))
            return std::make_shared<TextureFXParameter>(name);
        return nullptr;
    default: return nullptr;
    }
}

// --- 3. Procedural textures ----------------------------------------------------

namespace {

// Dimensions are texel counts: NaN and negatives give 0 (refused by the
// creation), sizes beyond the device's reach are capped before converting.
std::uint32_t TexelCount(float value)
{
    // Examples: 300.7 gives 300, 20000 gives 16384, and -1 or NaN gives 0.
    if (!(value > 0.0f))
        return 0;
    return static_cast<std::uint32_t>(std::min(value, 16384.0f));
}

}  // namespace

// Only a texture with a string "function" annotation and a ResourceType starting with "2D" or "3D"
// is generated; any other texture parameter is left as it is.
void FXMaterial::SetUpProceduralTexture(TextureFXParameter& parameter, efx::Handle handle)
{
    const char* function = nullptr;
    const efx::Handle functionAnnotation = m_pEffect->GetAnnotationByName(handle, "function");
    if (!functionAnnotation || m_pEffect->GetString(functionAnnotation, &function) != gfx::Res::Ok || !function)
        return;
    const char* resourceType = nullptr;
    const efx::Handle typeAnnotation = m_pEffect->GetAnnotationByName(handle, "ResourceType");
    if (typeAnnotation)
        m_pEffect->GetString(typeAnnotation, &resourceType);
    const std::string type = resourceType ? resourceType : "";
    const bool is2D = type.compare(0, 2, "2D") == 0;
    const bool is3D = !is2D && type.compare(0, 2, "3D") == 0;
    if (!is2D && !is3D)
        return;

    TextureManager& textures = TextureManager::Instance();
    // The parameter's texture name, or its own name when that is empty; 2D textures replace it
    // below.
    CBKString textureName =
        parameter.GetTextureName().GetLength() > 0 ? parameter.GetTextureName() : CBKString(parameter.GetName());
    // An existing cube texture of that name is reused as it is: it is not filled, and the
    // parameter is not bound to it.
    if (is3D && textures.Contains(textureName.c_str()))
        return;

    const efx::Handle dimensions = m_pEffect->GetAnnotationByName(handle, "Dimensions");
    // Once function and type are given, a missing Dimensions annotation is an error that Load
    // passes on.
    if (!dimensions)
        throw CBKException(CBKString(kProceduralTag) + "No dimensions specified for scratch texture");
    float size[4] = {};
    if (m_pEffect->GetVector(dimensions, size) != gfx::Res::Ok)
        throw CBKException(CBKString::FromFormat("%scould not get Dimensions vector for texture %s.", kProceduralTag,
                                                 parameter.GetName()));

    gfx::BaseTexture* deviceTexture = nullptr;
    if (is2D) {
        // A 2D texture is named after its function, taking the first free name; for example, with
        // "noise" taken it becomes "noise2", then "noise3".
        textureName = function;
        for (int n = 2; textures.Contains(textureName.c_str()); ++n)
            textureName = CBKString::FromFormat("%s%d", function, n);
        ITexture* texture = textures.CreateBlank(textureName.c_str(), TexelCount(size[0]), TexelCount(size[1]))
                                ? textures.GetTexture(textureName.c_str())
                                : nullptr;
        deviceTexture = texture ? texture->GetDeviceTexture() : nullptr;
        // Recorded even when no device texture came back, so Unload still removes the manager's
        // entry.
        if (texture)
            m_aGeneratedTextures.push_back(textureName);
        if (!deviceTexture)
            throw CBKException(CBKString::FromFormat("%sunable to create scratch texture %s for texture parameter %s.",
                                                     kProceduralTag, textureName.c_str(), parameter.GetName()));
    } else {
        // A cube texture uses only Dimensions.x as its edge; the manager takes ownership on
        // Register.
        auto cube = std::make_unique<CubeTexture>(textureName.c_str(), TexelCount(size[0]), 1u);
        deviceTexture = cube->GetDeviceTexture();
        textures.Register(cube.release(), false);
    }

    std::string messages;
    std::unique_ptr<efx::TextureShader> shader =
        efx::TextureShader::Compile(m_pEffect->GetParsed(), function, is3D, messages);
    if (!shader) {
        // The material stays usable; the parameter just gets no texture.
        LogLine(CBKLog::Instance().ErrorLog(), std::string(kProceduralTag) + "The texture function '" + function +
                                                   "' of parameter '" + parameter.GetName() +
                                                   "' does not compile: " + messages);
        return;
    }
    std::string error;
    const gfx::Result filled =
        is2D ? shader->Fill(Core::Instance().GetDevice(), static_cast<gfx::Texture*>(deviceTexture), &error)
             : shader->Fill(Core::Instance().GetDevice(), static_cast<gfx::CubeTexture*>(deviceTexture), &error);
    if (gfx::Failed(filled))
        throw CBKException(CBKString(kProceduralTag) + "Texture fill failed.");
    // The parameter gets the texture's final name, then its device texture.
    parameter.SetFromValue(textureName);
    parameter.BindProcedural(deviceTexture);
}

// --- 4. Drawing ------------------------------------------------------------------

void FXMaterial::ApplyParameters()
{
    // The argument is the inverse of m_bCommitByHandle.
    for (const std::shared_ptr<FXParameter>& parameter : m_aParameters)
        parameter->Apply(!m_bCommitByHandle);
}

bool FXMaterial::SelectTechnique()
{
    if (!m_pEffect)
        return false;
    // An index beyond the techniques gives a null handle, handled like a technique the effect
    // lacks.
    const efx::Handle technique =
        m_dwTechniqueIndex < m_aTechniques.size() ? m_aTechniques[m_dwTechniqueIndex]->GetHandle() : nullptr;
    if (!technique) {
        // Reported once per load, so a material drawn every frame does not flood the log.
        if (!m_bReportedNoTechnique) {
            m_bReportedNoTechnique = true;
            LogLine(CBKLog::Instance().ErrorLog(), std::string("[molvar][fxmaterial]: '") + m_CFileName.c_str() +
                                                       "' has no technique to draw with; it draws nothing.");
        }
        return false;
    }
    return m_pEffect->SetTechnique(technique) == gfx::Res::Ok;
}

bool FXMaterial::BeginEffect(std::uint32_t& passCount)
{
    passCount = 0;
    // passCount stays 0 when there is no effect or Begin fails.
    return m_pEffect && m_pEffect->Begin(&passCount, kBeginFlags) == gfx::Res::Ok;
}

void FXMaterial::SetSceneValues(const gfx::Light* lights, std::uint32_t lightCount, const gfx::Vector3& camera,
                                float time)
{
    // Forwards to the pointer overload, which skips the camera when it is null.
    SetSceneValues(lights, lightCount, &camera, time);
}

void FXMaterial::SetSceneValues(const gfx::Light* lights, std::uint32_t lightCount, const gfx::Vector3* camera,
                                float time)
{
    if (!m_pEffect)
        return;
    // A null light array counts as no lights.
    if (!lights)
        lightCount = 0;
    const auto positions = static_cast<std::uint32_t>(m_aLightPositions.size());
    const auto colours = static_cast<std::uint32_t>(m_aLightColors.size());
    // Lights pair with position handles in order; a colour is set only where the effect declares a
    // colour handle with that index.
    for (std::uint32_t i = 0; i < std::min(lightCount, positions); ++i) {
        const gfx::Light& light = lights[i];
        const float position[4] = {light.position.x, light.position.y, light.position.z, 1.0f};
        m_pEffect->SetVector(m_aLightPositions[i], position);
        if (i < colours) {
            const float colour[4] = {light.diffuse.r, light.diffuse.g, light.diffuse.b, light.diffuse.a};
            m_pEffect->SetVector(m_aLightColors[i], colour);
        }
    }
    // Spare position handles repeat the last light's position, but not its colour. For example,
    // with 3 position handles and 1 light, handles 0 to 2 all get light 0. With no lights, none is
    // set.
    if (positions > lightCount && lightCount > 0) {
        const gfx::Light& last = lights[lightCount - 1];
        const float position[4] = {last.position.x, last.position.y, last.position.z, 1.0f};
        for (std::uint32_t i = lightCount - 1; i < positions; ++i)
            m_pEffect->SetVector(m_aLightPositions[i], position);
    }
    if (m_hCamera && camera) {
        // w is 1 so the effect sees a point, not a direction.
        const float position[4] = {camera->x, camera->y, camera->z, 1.0f};
        m_pEffect->SetVector(m_hCamera, position);
    }
    if (m_hTime)
        m_pEffect->SetFloat(m_hTime, time);
}

bool FXMaterial::BeginPass(std::uint32_t pass) { return m_pEffect && m_pEffect->BeginPass(pass) == gfx::Res::Ok; }

void FXMaterial::SetTransforms(const gfx::Matrix& world, const gfx::Matrix& view, const gfx::Matrix& projection)
{
    // Only matrices the effect binds are set. For example, with only WORLDVIEWPROJ (0x1000), the
    // 0x7E00 test passes and world times view is formed. The 0xE00 test fails, and family 12 sets
    // bit 12 alone, with no inversion because bits 13 and 14 are clear.
    const std::uint32_t flags = m_dwSemanticFlags;
    if (!m_pEffect || flags == 0)
        return;
    const auto set = [this](int bit, const gfx::Matrix& matrix) {
        m_pEffect->SetMatrix(m_aMatrixHandles[bit], &matrix.m[0][0]);
    };
    // An inverse and its transpose share one inversion.
    const auto setFamily = [&](int bit, const gfx::Matrix& matrix) {
        if (flags & (1u << bit))
            set(bit, matrix);
        // 3u << (bit + 1) covers the inverse and inverse-transpose bits, so Inverse runs only when
        // one of them is used.
        if (flags & (3u << (bit + 1))) {
            const gfx::Matrix inverse = Inverse(matrix);
            if (flags & (1u << (bit + 1)))
                set(bit + 1, inverse);
            if (flags & (1u << (bit + 2)))
                set(bit + 2, Transposed(inverse));
        }
    };
    if (flags & 0x7)
        setFamily(0, world);
    if (flags & 0x38)
        setFamily(3, view);
    if (flags & 0x1C0)
        setFamily(6, projection);
    if (flags & 0x7E00) {
        // The world-view product is computed once and shared by the world-view and
        // world-view-projection families.
        const gfx::Matrix worldView = world * view;
        if (flags & 0xE00)
            setFamily(9, worldView);
        if (flags & 0x7000)
            setFamily(12, worldView * projection);
    }
}

void FXMaterial::CommitChanges()
{
    // Without an effect nothing is committed.
    if (m_pEffect)
        m_pEffect->CommitChanges();
}

bool FXMaterial::EndPass() { return m_pEffect && m_pEffect->EndPass() == gfx::Res::Ok; }

void FXMaterial::EndEffect()
{
    if (m_pEffect)
        m_pEffect->End();
}

// --- 5. The binary record ----------------------------------------------------------

namespace {

// Largest name length accepted is one less than this, so 1023 bytes.
constexpr std::int32_t kMaxName = 1024;

// A name is an int32 length followed by that many bytes. A negative length or one of 1024 or more
// throws before anything is allocated.
CBKString ReadName(RecordReader& reader, const char* field)
{
    const std::int32_t length = reader.ReadInt32(field);
    if (length < 0 || length >= kMaxName)
        throw CBKException("Encountered too long string during read of fxfile material");
    std::string text(static_cast<std::size_t>(length), '\0');
    for (char& c : text)
        c = static_cast<char>(reader.ReadByte(field));
    return CBKString(text.c_str());
}

}  // namespace

void FXMaterial::Serialize(Brakko::IO::IBKOStream<char>* stream, Brakko::Data::Serialization::CBKSerializationContext*)
{
    // Record: material name, effect base name, parameter count as two bytes with the low byte
    // first, then for each parameter an int32 byte size (non-object parameters only) and the
    // visitor's output.
    RecordWriter writer(*stream);
    writer.WriteString(GetName());
    writer.WriteString(m_CFileName);
    writer.WriteByte(static_cast<std::uint8_t>(m_aParameters.size() & 0xFF));
    writer.WriteByte(static_cast<std::uint8_t>((m_aParameters.size() >> 8) & 0xFF));
    SerializingParamVisitor visitor(*stream);
    for (const std::shared_ptr<FXParameter>& parameter : m_aParameters) {
        if (parameter->GetDesc().parameterClass != efx::ParameterClass::Object)
            writer.WriteInt32(static_cast<std::int32_t>(parameter->GetDesc().bytes));
        parameter->Accept(visitor);
    }
}

void FXMaterial::Deserialize(Brakko::IO::IBKIStream<char>* stream,
                             Brakko::Data::Serialization::CBKSerializationContext*)
{
    // Deserialize loads the effect itself, so it needs an unloaded material.
    if (IsLoaded())
        throw CBKException("Cannot deserialize. The material is already loaded!");
    RecordReader reader(*stream, "[molvar][fxmaterial]: ");
    m_CName = ReadName(reader, "the material name");
    // Only the base name is loaded, resolved through the dispatcher's own search.
    const CBKString file = BaseName(ReadName(reader, "the effect file name").c_str());
    Load(file.c_str());
    const std::uint32_t countLow = reader.ReadByte("the parameter count");
    // The two count bytes are put together low byte first, matching Serialize; for example, bytes
    // 0x2C and 0x01 give 300.
    const std::uint32_t count = countLow | (std::uint32_t(reader.ReadByte("the parameter count")) << 8);
    char buffer[SetParamVisitor::kMaxRecord];
    for (std::uint32_t i = 0; i < count; ++i) {
        // Values are matched to parameters by index. Entries beyond the loaded parameters are
        // still read and dropped, so the stream stays aligned.
        FXParameter* parameter = i < m_aParameters.size() ? m_aParameters[i].get() : nullptr;
        const std::int32_t size = reader.ReadInt32("a parameter's size");
        // Sizes from 0 to kMaxRecord fit the buffer; anything else throws before any byte is
        // copied.
        if (size < 0 || size > static_cast<std::int32_t>(SetParamVisitor::kMaxRecord))
            throw CBKException(CBKString::FromFormat(
                "Error while deserializing fx material '%s', parameter '%s': parameter size is too big!",
                m_CFileName.c_str(), parameter ? parameter->GetName() : "<none>"));
        for (std::int32_t b = 0; b < size; ++b)
            buffer[b] = static_cast<char>(reader.ReadByte("a parameter's value"));
        if (!parameter)
            continue;
        // The visitor sees only the bytes read for this entry.
        SetParamVisitor visitor(buffer, static_cast<std::uint32_t>(size));
        parameter->Accept(visitor);
    }
}

}  // namespace molvar::fx
