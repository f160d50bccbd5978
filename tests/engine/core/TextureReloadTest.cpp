// Textures loaded while live reload is on come back in place when their file
// changes: the same object (so every material and slot pointing at it), the
// new image; a file that no longer decodes keeps the old one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/Texture.h"
#include "engine/core/TextureManager.h"
#include "io/BKLiveReload.h"
#include "io/BKStreamDispatcher.h"
#include "tests/engine/core/TextureTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Brakko::DemoSys::CBKLiveReload;
using Brakko::DemoSys::CBKStreamDispatcher;

const fs::path kModels = "/usr/share/assimp/models";
const fs::path kSmall = kModels / "glTF2/BoxTextured-glTF/CesiumLogoFlat.png";    // 211 x 211
const fs::path kLarge = kModels / "glTF2/ClearCoat-glTF/PartialCoating_Alpha.png";  // 256 x 256

TEST(TextureReload, ChangedFileReplacesThePixelsOfTheSameTexture)
{
    if (!fs::exists(kSmall) || !fs::exists(kLarge))
        GTEST_SKIP() << kModels << " is absent (assimp-testmodels)";
    molvar::test::SingletonCoreOnDevice device(64, 40);
    ASSERT_TRUE(device.Started());
    const fs::path dir = fs::temp_directory_path() / ("fendrel_texture_reload_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "picture.png";
    fs::copy_file(kSmall, file);

    CBKStreamDispatcher::Instance().Init(nullptr, CBKStreamDispatcher::eFileSystem, 0);
    ASSERT_TRUE(CBKLiveReload::Instance().Enable(std::chrono::milliseconds(0)));
    molvar::TextureManager& textures = molvar::TextureManager::Instance();
    ASSERT_TRUE(textures.Load(file.c_str()));
    auto* texture = dynamic_cast<molvar::ITexture*>(textures.Find(file.c_str()));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 211u);
    const auto* before = texture->GetDeviceTexture();

    fs::copy_file(kLarge, file, fs::copy_options::overwrite_existing);
    auto reloads = CBKLiveReload::Instance().ReloadChanged();
    ASSERT_EQ(reloads.size(), 1u);
    EXPECT_TRUE(reloads[0].succeeded) << reloads[0].error;
    EXPECT_EQ(textures.Find(file.c_str()), texture);
    EXPECT_EQ(texture->GetWidth(), 256u);
    EXPECT_NE(texture->GetDeviceTexture(), nullptr);
    EXPECT_NE(texture->GetDeviceTexture(), before);

    // Half a file, as an editor might leave it for a moment: the old image stays.
    const auto* good = texture->GetDeviceTexture();
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "\x89PNG\r\n\x1a\n";
    reloads = CBKLiveReload::Instance().ReloadChanged();
    ASSERT_EQ(reloads.size(), 1u);
    EXPECT_FALSE(reloads[0].succeeded);
    EXPECT_NE(reloads[0].error.find("picture.png"), std::string::npos) << reloads[0].error;
    EXPECT_EQ(texture->GetDeviceTexture(), good);
    EXPECT_TRUE(texture->IsLoaded());

    CBKLiveReload::Instance().Disable();
    fs::remove_all(dir);
}

}  // namespace
