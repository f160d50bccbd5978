/*
 * Keeps one process-wide TextureManager, made on demand, and fills the name registry it inherits
 * from RessourceManager with textures. Load returns at once for a known name. For a ".dds" name it
 * reads the file through the stream dispatcher to choose between a CubeTexture loaded from memory
 * and a Texture. Any other name becomes a Texture that Preload loads. Each new texture is released
 * from its unique_ptr and handed to Register as a raw pointer.
 */
#include "engine/core/TextureManager.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKString.h"
#include "engine/core/Texture.h"
#include "io/BKStreamDispatcher.h"

namespace molvar {

namespace {

TextureManager* s_pInstance = nullptr;

// Compares the last four characters without regard to letter case, so a name shorter than four
// characters never matches; name must not be null.
bool EndsWithDds(const char* name)
{
    const std::size_t length = std::strlen(name);
    return length >= 4 && Brakko::Data::BKCompareNoCase(name + length - 4, ".dds") == 0;
}

}  // namespace

TextureManager& TextureManager::Instance()
{
    if (!s_pInstance)
        s_pInstance = new TextureManager();
    return *s_pInstance;
}

TextureManager* TextureManager::Existing() { return s_pInstance; }

void TextureManager::Destroy()
{
    // The pointer is cleared before the delete, so Existing() sees null from then on, and a second
    // Destroy deletes a null pointer, which does nothing.
    TextureManager* manager = s_pInstance;
    s_pInstance = nullptr;
    delete manager;
}

ITexture* TextureManager::GetTexture(const char* name) { return dynamic_cast<ITexture*>(Get(name)); }

bool TextureManager::Load(const char* name)
{
    if (!name)
        return false;
    if (Contains(name))
        return true;
    if (EndsWithDds(name)) {
        // The file decides: a cube map, or a 2D texture like any other image.
        auto& dispatcher = Brakko::DemoSys::CBKStreamDispatcher::Instance();
        try {
            dispatcher.Open(name);
        } catch (Brakko::Data::Exceptions::CBKException&) {
            return false;
        }
        // A missing archive entry opens empty: not kept, as on the file system.
        if (!dispatcher.GetDataAddress() || dispatcher.GetDataSize() <= 0) {
            dispatcher.Close();
            return false;
        }
        const bool cube = IsCubeMapDds(dispatcher.GetDataAddress(), std::size_t(dispatcher.GetDataSize()));
        if (cube) {
            auto texture = std::make_unique<CubeTexture>(name);
            // A cube that fails to load is freed by its unique_ptr and never registered, so a
            // later Load of the name tries the file again.
            const bool loaded = fendrel::gfx::Succeeded(texture->LoadFromFileInMemory(
                dispatcher.GetDataAddress(), std::size_t(dispatcher.GetDataSize())));
            dispatcher.Close();
            if (!loaded)
                return false;
            Register(texture.release(), false);
            return true;
        }
        auto texture = std::make_unique<Texture>(name);
        // The result of the 2D texture's in-memory load is not checked here; Load returns
        // Preload's result, and the texture is registered either way.
        texture->LoadFromFileInMemory(dispatcher.GetDataAddress(), std::size_t(dispatcher.GetDataSize()));
        dispatcher.Close();
        const bool loaded = Preload(*texture);
        Register(texture.release(), false);
        return loaded;
    }
    auto texture = std::make_unique<Texture>(name);
    const bool loaded = Preload(*texture);
    Register(texture.release(), false);
    return loaded;
}

bool TextureManager::CreateBlank(const char* name, std::uint32_t width, std::uint32_t height)
{
    if (!name || Contains(name))
        return false;
    auto texture = std::make_unique<Texture>(name, fendrel::gfx::Fmt::A8R8G8B8, width, height, 1, 0);
    // Preload's result is ignored: once the name is free, CreateBlank returns true.
    Preload(*texture);
    Register(texture.release(), false);
    return true;
}

}  // namespace molvar
