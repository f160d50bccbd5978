// `fendrel-scene convert`: a model that assimp reads becomes a scene file,
// written through the engine's scene writer.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/scene/SceneFile.h"

namespace fendrel::scene {

struct ConvertOptions {
    std::filesystem::path m_CModel;
    std::filesystem::path m_COutput;
    bool m_bPacked = true;
    bool m_bPlainNormals = false;
    std::vector<std::filesystem::path> m_aTexturePaths;
};

// The assimp post-processing the converter asks for; tests compare against
// assimp under the same flags.
unsigned ConverterImportFlags();

// Builds the scene; warnings go to `warnings`, one line each. Returns false
// with assimp's message in `error` when the model cannot be read.
bool ConvertModel(const ConvertOptions& options, molvar::SceneFile& scene, std::vector<std::string>& warnings,
                  std::string& error);

}  // namespace fendrel::scene
