/*
 * Keeps the engine's built-in shaders in a singleton made on first use. Startup walks the built-in
 * table, composes each row's GLSL from embedded files plus the row's defines, creates the programs
 * and registers each shader under its vertex name. Effects are registered from their embedded text
 * alone. The vector owns the shaders while the name map only points into it. Lookups go through
 * the map and log each unknown name once.
 */
#include "engine/core/ShaderManager.h"

#include <cstring>
#include <string>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "engine/core/Core.h"
#include "engine/core/Texture.h"
#include "engine/core/shaders/EmbeddedShaders.h"

namespace molvar {

using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;

namespace {

// A raw pointer, set by Instance and cleared by Destroy. Existing reads it without creating a
// manager.
ShaderManager* s_pInstance = nullptr;

// One row of the built-in table: the vertex program's name, the pixel
// program's (null for a vertex-only row), the family file and the variant's
// #defines, separated by spaces.
struct SBuiltInRow {
    const char* m_szVertexName;
    const char* m_szPixelName;
    const char* m_szFamily;
    const char* m_szDefines;
};

// In registration order.
constexpr SBuiltInRow kBuiltInRows[] = {
    {"bump_specular.vsh", "bump_specular.psh", "bump.glsl", "BUMP_SPECULAR"},
    {"amb_diffuse_3_lights_no_tex.vsh", nullptr, "lit.glsl", "LIGHT_COUNT=3 NO_TEXCOORD"},
    {"amb_diffuse_1_light.vsh", nullptr, "lit.glsl", "LIGHT_COUNT=1"},
    {"amb_diffuse.vsh", nullptr, "lit.glsl", ""},
    {"amb_diffuse_skinned.vsh", nullptr, "lit.glsl", "SKINNED"},
    {"amb_diffuse_perpixel.vsh", "amb_diffuse_perpixel.psh", "perpixel.glsl", ""},
    {"blur20.vsh", "blur20.psh", "filter.glsl", "EIGHT_TAPS"},
    {"amb_diffuse_5_lights.vsh", nullptr, "lit.glsl", "LIGHT_COUNT=5"},
    {"envmap_specular.vsh", "envmap_specular.psh", "envmap.glsl", "ENV_SPECULAR"},
    {"fake_bump_env_diffuse.vsh", "fake_bump_env_diffuse.psh", "bump.glsl", "FAKE_BUMP_ENV"},
    {"amb_diffuse_4_lights.vsh", nullptr, "lit.glsl", "LIGHT_COUNT=4"},
    {"specular.vsh", "specular.psh", "highlight.glsl", ""},
    {"amb_diffuse_2_lights.vsh", nullptr, "lit.glsl", "LIGHT_COUNT=2"},
    {"amb_diffuse_3_lights.vsh", nullptr, "lit.glsl", "LIGHT_COUNT=3"},
    {"bump_diffuse.vsh", "bump_diffuse.psh", "bump.glsl", "BUMP_DIFFUSE"},
    {"envmap.vsh", "envmap.psh", "envmap.glsl", "ENV_PLAIN"},
    {"diffuse.vsh", "diffuse.psh", "diffuse.glsl", ""},
    {"alphamap.vsh", "alphamap.psh", "lit.glsl", "ALPHAMAP"},
    {"bump_diffuse_specular.vsh", "bump_diffuse_specular.psh", "bump.glsl", "BUMP_DIFFUSE_SPECULAR"},
    {"bump.vsh", "bump.psh", "bump.glsl", "BUMP_PLAIN"},
    {"shadowvolume.vsh", nullptr, "shadowvolume.glsl", ""},
    {"amb_diffuse_5_lights_no_tex.vsh", nullptr, "lit.glsl", "LIGHT_COUNT=5 NO_TEXCOORD"},
    {"diffuse_specular.vsh", nullptr, "diffuse.glsl", "DIFFUSE_SPECULAR"},
    {"amb_diffuse_1_light_no_tex.vsh", nullptr, "lit.glsl", "LIGHT_COUNT=1 NO_TEXCOORD"},
    {"bump_env.vsh", "bump_env.psh", "bump.glsl", "BUMP_ENV"},
    {"alphamap_notex.vsh", "alphamap_notex.psh", "lit.glsl", "ALPHAMAP NO_TEX_COLOR"},
    {"ambient.vsh", "ambient.psh", "ambient.glsl", ""},
    {"glare.vsh", "glare.psh", "filter.glsl", "FILTER_GLARE"},
    {"amb_diffuse_2_lights_no_tex.vsh", nullptr, "lit.glsl", "LIGHT_COUNT=2 NO_TEXCOORD"},
    {"envmap_diffuse_specular.vsh", nullptr, "envmap.glsl", "ENV_DIFFUSE_SPECULAR"},
    {"blur.vsh", "blur.psh", "filter.glsl", "FILTER_BLUR"},
    {"envmap_diffuse.vsh", "envmap_diffuse.psh", "envmap.glsl", "ENV_DIFFUSE"},
    {"amb_diffuse_perpixel_tex.vsh", "amb_diffuse_perpixel_tex.psh", "perpixel.glsl", "TEXTURED"},
    {"amb_diffuse_4_lights_no_tex.vsh", nullptr, "lit.glsl", "LIGHT_COUNT=4 NO_TEXCOORD"},
};

// Effect files, embedded under their own names.
constexpr const char* kBuiltInEffects[] = {"StdMatFX.fx"};

const char* EmbeddedFile(const char* name)
{
    // Searches the embedded table linearly for the exact name. An unknown name yields an empty
    // text, so a missing family file composes a program with only the header, the defines and the
    // common helpers.
    for (std::size_t k = 0; k < kEmbeddedShaderFileCount; ++k)
        if (std::strcmp(kEmbeddedShaderFiles[k].m_szName, name) == 0)
            return kEmbeddedShaderFiles[k].m_szText;
    return "";
}

// "#version", the stage, the variant's defines ("NAME" or "NAME=value"),
// the shared helpers, the family.
std::string ComposeProgram(const SBuiltInRow& row, bool vertex)
{
    std::string text = "#version 450 core\n";
    text += vertex ? "#define VERTEX_STAGE\n" : "#define PIXEL_STAGE\n";
    // The defines are split at spaces, and the first '=' in each becomes a space. "LIGHT_COUNT=3
    // NO_TEXCOORD" gives "#define LIGHT_COUNT 3" and "#define NO_TEXCOORD". An empty string adds
    // no define, and doubled spaces give empty tokens, which are skipped.
    const std::string defines = row.m_szDefines;
    std::size_t start = 0;
    while (start < defines.size()) {
        std::size_t end = defines.find(' ', start);
        if (end == std::string::npos)
            end = defines.size();
        std::string define = defines.substr(start, end - start);
        const std::size_t equals = define.find('=');
        if (equals != std::string::npos)
            define[equals] = ' ';
        if (!define.empty())
            text += "#define " + define + "\n";
        start = end + 1;
    }
    // The shared helpers are placed before the family source, so the family text can refer to
    // them.
    text += EmbeddedFile("common.glsl");
    text += EmbeddedFile(row.m_szFamily);
    return text;
}

}  // namespace

ShaderManager& ShaderManager::Instance()
{
    if (!s_pInstance)
        s_pInstance = new ShaderManager();
    return *s_pInstance;
}

ShaderManager* ShaderManager::Existing() { return s_pInstance; }

void ShaderManager::Destroy()
{
    ShaderManager* manager = s_pInstance;
    s_pInstance = nullptr;
    delete manager;
}

void ShaderManager::Startup()
{
    for (const SBuiltInRow& row : kBuiltInRows) {
        const char* pixelName = row.m_szPixelName ? row.m_szPixelName : "";
        // A vertex-only row gets an empty pixel name and empty code, which the Shader constructor
        // turns into no pixel program.
        std::string pixelCode = row.m_szPixelName ? ComposeProgram(row, false) : std::string();
        std::unique_ptr<Shader> shader;
        // Only the "blur.vsh" row becomes a BlurShader, whose SetConstants uploads the blur
        // constants. Every other row becomes a plain Shader.
        if (std::strcmp(row.m_szVertexName, "blur.vsh") == 0)
            shader = std::make_unique<BlurShader>(row.m_szVertexName, ComposeProgram(row, true), pixelName,
                                                  std::move(pixelCode));
        else
            shader = std::make_unique<Shader>(row.m_szVertexName, ComposeProgram(row, true), pixelName,
                                              std::move(pixelCode));
        // The result of Create is not checked, so a shader whose program failed is registered all
        // the same.
        shader->Create();
        Register(std::move(shader));
    }
    for (const char* name : kBuiltInEffects)
        m_aEffects.push_back(std::make_unique<fx::FXShader>(name, EmbeddedFile(name)));
    // Runs after the shaders and effects are registered, so if it throws those stay registered.
    RegisterNormalizationCubeMap();
    Core::Instance().BKSetShaderConstantDefaults();
}

bool ShaderManager::Register(std::unique_ptr<Shader> shader)
{
    if (!shader)
        return false;
    // The map takes the raw pointer before the vector takes ownership. On a duplicate name the
    // early return lets the unique_ptr delete the new shader, along with any device programs it
    // already created.
    if (!m_CShadersByName.Insert(shader->GetVertexName(), shader.get())) {
        CBKLog::Write(CBKLog::Instance().ErrorLog(),
                      "[molvar][shadermanager]: Double registered shader detected, using originally registered one. "
                      "Check the code, this should not happen\n");
        return false;
    }
    m_aShaders.push_back(std::move(shader));
    return true;
}

Shader* ShaderManager::GetShader(const char* name)
{
    const CBKString key(name ? name : "");
    if (Shader** stored = m_CShadersByName.Find(key))
        return *stored;
    // Insert succeeds only for a name not yet in the map, as Register also relies on, so each
    // unknown name is logged once. A null name is looked up and reported as the empty name.
    if (m_CReportedUnknown.Insert(key, true)) {
        CBKLog::OutputStream& log = CBKLog::Instance().ErrorLog();
        CBKLog::Write(log, "[molvar][shadermanager]: Couldn't find requested shader ");
        CBKLog::Write(log, key.c_str());
        CBKLog::Write(log, "\r\n");
    }
    return nullptr;
}

Shader* ShaderManager::GetDiffuseShader(int lightCount)
{
    static const char* const kByLightCount[] = {"amb_diffuse_1_light.vsh", "amb_diffuse_2_lights.vsh",
                                                "amb_diffuse_3_lights.vsh", "amb_diffuse_4_lights.vsh",
                                                "amb_diffuse_5_lights.vsh"};
    // Zero lights has no diffuse variant, so the caller gets null and nothing is logged.
    if (lightCount == 0)
        return nullptr;
    if (lightCount < 0 || lightCount > 5)
        throw Brakko::Data::Exceptions::CBKException("[molvar][shadermanager]: Unknown diffuse shader requested...");
    // A lightCount of 3 picks index 2, "amb_diffuse_3_lights.vsh".
    return GetShader(kByLightCount[lightCount - 1]);
}

fx::FXShader* ShaderManager::GetEffect(const char* name)
{
    const CBKString key(name ? name : "");
    // Scans in registration order and returns the first effect whose name compares equal.
    for (const auto& effect : m_aEffects)
        if (effect->GetName() == key)
            return effect.get();
    return nullptr;
}

}  // namespace molvar
