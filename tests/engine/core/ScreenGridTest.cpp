// The Core's screen grid drawn textured on a real off-screen device: it
// covers its target in whole steps, and every pixel shows the texel a model
// of the grid's texture coordinates picks. Counts a grid cannot have throw.
#include "engine/core/ScreenGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bkcode/common/BKException.h"
#include "tests/engine/core/CoreOnDevice.h"

namespace {

using molvar::Core;
using molvar::ScreenGrid;
using molvar::test::CoreOnDevice;
namespace gfx = fendrel::gfx;

// The read-back pixels are compared with these 24-bit values directly, without the alpha byte that
// the clear and the texture fill add.
constexpr std::uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;
// The texture is square, and column kTextureEdge / 2 = 4 is where red turns to blue.
constexpr std::uint32_t kTextureEdge = 8;

// Red in the left half, blue in the right.
gfx::Texture* HalvesTexture(Core& core)
{
    gfx::Texture* texture = core.CreateTexture(kTextureEdge, kTextureEdge, 1, gfx::Fmt::A8R8G8B8);
    gfx::LockedRect locked{};
    // If creating or locking fails, the texture comes back unfilled or null, and the caller's
    // ASSERT_NE only catches null.
    if (!texture || texture->LockRect(0, &locked, nullptr, 0) != gfx::Res::Ok)
        return texture;
    for (std::uint32_t y = 0; y < kTextureEdge; ++y) {
        // Rows are addressed through the pitch in bytes, which may be wider than kTextureEdge * 4.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.bits) + y * locked.pitch);
        for (std::uint32_t x = 0; x < kTextureEdge; ++x)
            row[x] = 0xFF000000u | (x < kTextureEdge / 2 ? kRed : kBlue);
    }
    texture->UnlockRect(0);
    return texture;
}

TEST(ScreenGrid, DrawnTexturedItCoversItsTargetWithTheTexelsOfItsCoordinates)
{
    // Five vertices per side make 4 x 4 cells on both targets.
    constexpr std::uint32_t kWidth = 48, kHeight = 30, kCount = 5;
    CoreOnDevice on(kWidth, kHeight);
    ASSERT_TRUE(on.Started()) << on.errors;
    Core& core = on.core;
    gfx::Ref<gfx::Texture> texture(HalvesTexture(core));
    ASSERT_NE(texture, nullptr);
    // Slot 0 is the back buffer, as the target switches below show, so a created slot must be at
    // least 1.
    const int slot = core.BKCreateRenderTargetSlot(40, 24, false);
    ASSERT_GE(slot, 1);

    // A slot of -1 selects the back buffer. The expected steps are each size divided by kCount -
    // 1, rounded down: 40 / 4 = 10 and 24 / 4 = 6 exactly, and 48 / 4 = 12 and 30 / 4 = 7.
    struct Case {
        const char* name;
        int slot;
        std::uint32_t width, height, stepX, stepY;
    };
    // The back buffer's 30 rows take steps of 7: the grid ends at row 28.
    const Case cases[] = {{"render texture", slot, 40, 24, 10, 6}, {"back buffer", -1, kWidth, kHeight, 12, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenGrid grid = core.CreateGrid(kCount, c.slot);
        EXPECT_EQ(grid.GetStepX(), c.stepX);
        EXPECT_EQ(grid.GetStepY(), c.stepY);
        // Each cell takes six indices (two triangles), so 6 * 4 * 4 = 96.
        EXPECT_EQ(grid.GetIndexCount(), 6u * 4 * 4);

        ASSERT_EQ(core.BKBeginRender(false), gfx::Res::Ok);
        ASSERT_EQ(core.BKSetRenderTarget(c.slot < 0 ? 0 : c.slot, false), gfx::Res::Ok);
        // Green marks every pixel the grid leaves untouched.
        ASSERT_EQ(core.BKClear(gfx::ClearFlags::Target, 0xFF000000u | kGreen, 1.0f), gfx::Res::Ok);
        molvar::test::SetFlatColourStates(core);
        core.SetTextureStageState(0, gfx::TSS::ColorArg1, gfx::TA::Texture);
        // Point sampling with clamping makes each pixel show exactly one texel, so no pixel mixes
        // red and blue.
        core.SetSamplerState(0, gfx::SAMP::MinFilter, gfx::Filter::Point);
        core.SetSamplerState(0, gfx::SAMP::MagFilter, gfx::Filter::Point);
        core.SetSamplerState(0, gfx::SAMP::MipFilter, gfx::Filter::None);
        core.SetSamplerState(0, gfx::SAMP::AddressU, gfx::Address::Clamp);
        core.SetSamplerState(0, gfx::SAMP::AddressV, gfx::Address::Clamp);
        ASSERT_EQ(core.SetTexture(0, texture.get()), gfx::Res::Ok);
        ASSERT_EQ(grid.Draw(), gfx::Res::Ok);
        ASSERT_EQ(core.BKSetRenderTarget(0, false), gfx::Res::Ok);
        core.BKEndRender(nullptr, false);

        const std::vector<std::uint32_t> pixels = c.slot < 0
                                                      ? molvar::test::ReadBackBuffer(core)
                                                      : molvar::test::ReadTexture(core, core.GetTargetTexture(slot));
        ASSERT_EQ(pixels.size(), std::size_t(c.width) * c.height);
        // Pixel centres lie on whole coordinates, so the grid's outer edges
        // run through the centres of its first and last rows and columns:
        // those pixels are left out. u runs from 0 at the first column to
        // (count - 1) / count at the last.
        const std::uint32_t coveredWidth = c.stepX * (kCount - 1), coveredHeight = c.stepY * (kCount - 1);
        int wrong = 0, uncovered = 0, checked = 0;
        for (std::uint32_t y = 0; y < c.height; ++y) {
            for (std::uint32_t x = 0; x < c.width; ++x) {
                const std::uint32_t pixel = pixels[std::size_t(y) * c.width + x];
                // Nothing is drawn beyond the last whole step. On the back buffer, row 29 lies
                // past coveredHeight = 28 and must stay green.
                if (x > coveredWidth || y > coveredHeight) {
                    uncovered += pixel != kGreen;
                    continue;
                }
                if (x == 0 || y == 0 || x == coveredWidth || y == coveredHeight)
                    continue;
                // This is the model's texel column. For the render texture, x = 20 gives 20 / 40 *
                // 4 / 5 * 8 = 3.2 (red), and x = 25 gives exactly 4.0.
                const double texel = double(x) / coveredWidth * (kCount - 1) / kCount * kTextureEdge;
                // Within 0.6 texel of the red-blue edge, point sampling may round either way, so
                // those pixels are not judged; x = 25 above is one of them.
                if (std::fabs(texel - kTextureEdge / 2) < 0.6)
                    continue;
                ++checked;
                wrong += pixel != (texel < kTextureEdge / 2 ? kRed : kBlue);
            }
        }
        // The skips must leave at least two thirds of the covered area checked.
        EXPECT_GT(checked, int(coveredWidth * coveredHeight * 2 / 3));
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(uncovered, 0) << "beyond the last whole step";
    }
    EXPECT_EQ(on.errors, "");
}

TEST(ScreenGrid, ACountWithoutCellsOrBeyond16BitIndicesThrows)
{
    CoreOnDevice on(32, 20);
    ASSERT_TRUE(on.Started()) << on.errors;
    // Counts 0 and 1 give no cell, and kMaxCount + 1 goes past what 16-bit indices can address.
    for (const std::uint32_t count : {0u, 1u, ScreenGrid::kMaxCount + 1}) {
        SCOPED_TRACE(count);
        try {
            on.core.CreateGrid(count);
            ADD_FAILURE() << "no exception";
        } catch (const Brakko::Data::Exceptions::CBKException& e) {
            EXPECT_EQ(std::string(e.GetMessage()),
                      "Grid of " + std::to_string(count) + " vertices per side not possible (CreateGrid(..))");
        }
    }
    // The largest count still builds, with 65536 vertices, as many as there are distinct 16-bit
    // index values.
    EXPECT_EQ(on.core.CreateGrid(ScreenGrid::kMaxCount).GetVertexCount(), 65536u);
}

}  // namespace
