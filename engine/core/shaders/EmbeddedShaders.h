// The GLSL family sources of this folder, compiled into the player by
// engine/core/CMakeLists.txt: one entry per file, named by its file name.
#pragma once

#include <cstddef>

namespace molvar {

struct EmbeddedShaderFile {
    const char* m_szName;
    const char* m_szText;
};

extern const EmbeddedShaderFile kEmbeddedShaderFiles[];
extern const std::size_t kEmbeddedShaderFileCount;

}  // namespace molvar
