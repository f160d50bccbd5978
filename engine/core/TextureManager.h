// TextureManager: the engine's textures by name, process-wide.
//
// Made on first use of Instance(); Engine's teardown destroys it (Destroy)
// before the Core, so that every texture is released while the device
// exists. Existing() asks without making one: for objects that may outlive
// the engine (render targets destroyed after teardown).
#pragma once

#include <cstdint>

#include "engine/core/RessourceManager.h"

namespace molvar {

class ITexture;

class TextureManager : public RessourceManager {
public:
    static TextureManager& Instance();
    // Null when none exists.
    static TextureManager* Existing();
    // Deletes the manager and every texture it holds. Safe to repeat.
    static void Destroy();

    // True when the name is present already, or was loaded now. A name
    // ending in ".dds" (any letter case) whose file is a cube map becomes a
    // CubeTexture; a missing ".dds" file, or a cube that cannot be loaded,
    // is not kept. Any other name becomes a Texture, which is preloaded and
    // kept even when its file cannot be loaded (false then; a later Load of
    // the texture may still succeed).
    bool Load(const char* name) override;
    // A blank A8R8G8B8 texture of one level, preloaded and registered; false
    // when the name is taken.
    bool CreateBlank(const char* name, std::uint32_t width, std::uint32_t height);

    // Get as a texture (null for an unknown name, after Get's error line).
    ITexture* GetTexture(const char* name);

private:
    TextureManager() = default;
    ~TextureManager() override = default;
};

}  // namespace molvar
