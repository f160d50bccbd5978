// `fendrel-scene info`: a scene file's records in words, read through the
// engine's scene file layer (no device).
#pragma once

#include <ostream>

#include "engine/scene/SceneFile.h"

namespace fendrel::scene {

// Writes the summary of a scene that was read.
void PrintSceneInfo(const molvar::SceneFile& scene, std::ostream& out);

}  // namespace fendrel::scene
