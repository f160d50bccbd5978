// The Core's vertex stream pool on a real off-screen device: meshes drawn
// from it through BKDrawIndexed (pixels read back) after the static set
// grew and after dynamic ranges were rewritten, the counters of those draws,
// and allocations that fail without changing the set.
#include "engine/core/VertexStreamPool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/core/CoreOnDevice.h"

namespace {

using molvar::Core;
using molvar::EStreamSet;
using molvar::VertexStreamPool;
using molvar::test::CoreOnDevice;
using molvar::test::MismatchesIn;
namespace gfx = fendrel::gfx;

constexpr std::uint32_t kWidth = 64, kHeight = 40;
constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// A rectangle in clip space (y up) as four positions, in the order the
// indices below draw as two triangles.
std::array<float, 12> Quad(float left, float bottom, float right, float top)
{
    return {left, top, 0.5f, right, top, 0.5f, left, bottom, 0.5f, right, bottom, 0.5f};
}
constexpr std::uint16_t kQuadIndices[] = {0, 1, 2, 2, 1, 3};

// The quarters of the back buffer, in clip space and in pixels.
struct Quarter {
    std::array<float, 12> positions;
    std::uint32_t left, top;  // pixels, kWidth / 2 x kHeight / 2
};
const Quarter kTopLeft{Quad(-1, 0, 0, 1), 0, 0}, kTopRight{Quad(0, 0, 1, 1), kWidth / 2, 0},
    kBottomLeft{Quad(-1, -1, 0, 0), 0, kHeight / 2}, kBottomRight{Quad(0, -1, 1, 0), kWidth / 2, kHeight / 2};

// Pixels of the quarter, less a margin of two, that are not rgb.
int QuarterMismatches(const std::vector<std::uint32_t>& pixels, const Quarter& quarter, std::uint32_t rgb)
{
    return MismatchesIn(pixels, kWidth, quarter.left + 2, quarter.top + 2, quarter.left + kWidth / 2 - 2,
                        quarter.top + kHeight / 2 - 2, rgb);
}

// Draws pool meshes of positions and colours with identity transforms,
// unlit, through the Core.
class PoolDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(on.Started()) << on.errors;
        const gfx::VertexElement elements[] = {
            {molvar::eStreamPosition, 0, gfx::DeclType::Float3, gfx::DeclMethod::Default, gfx::DeclUsage::Position, 0},
            {molvar::eStreamColor, 0, gfx::DeclType::Color, gfx::DeclMethod::Default, gfx::DeclUsage::Color, 0},
            gfx::DeclEnd};
        gfx::VertexDeclaration* declaration = nullptr;
        ASSERT_EQ(on.Device().CreateVertexDeclaration(elements, &declaration), gfx::Res::Ok);
        m_pDeclaration.reset(declaration);
        gfx::IndexBuffer* indices = nullptr;
        ASSERT_EQ(on.Device().CreateIndexBuffer(sizeof kQuadIndices, gfx::Usage::WriteOnly, gfx::Fmt::Index16,
                                                gfx::Pool::Default, &indices),
                  gfx::Res::Ok);
        m_pIndices.reset(indices);
        void* data = nullptr;
        ASSERT_EQ(indices->Lock(0, 0, &data, 0), gfx::Res::Ok);
        std::memcpy(data, kQuadIndices, sizeof kQuadIndices);
        indices->Unlock();
    }
    void TearDown() override
    {
        core.Forget(m_pIndices.get());
        m_pIndices.reset();
    }

    int StoreStatic(const Quarter& quarter, std::uint32_t rgb)
    {
        const std::array<std::uint32_t, 4> colors{0xFF000000u | rgb, 0xFF000000u | rgb, 0xFF000000u | rgb,
                                                  0xFF000000u | rgb};
        const void* data[VertexStreamPool::kStreamCount] = {};
        data[molvar::eStreamPosition] = quarter.positions.data();
        data[molvar::eStreamColor] = colors.data();
        std::uint32_t stride = 0;
        const int first = core.BKAllocStatic(4, data, &stride);
        EXPECT_EQ(stride, 16u);
        return first;
    }
    // Writes four vertices at first of the dynamic set, with the flags of
    // each lock.
    void WriteDynamic(int first, const Quarter& quarter, std::uint32_t rgb, std::uint32_t flags)
    {
        void* data = nullptr;
        ASSERT_TRUE(core.BKLockStream(molvar::eStreamPosition, std::uint32_t(first) * 12, 48, &data, flags,
                                      EStreamSet::eDynamic));
        std::memcpy(data, quarter.positions.data(), 48);
        ASSERT_TRUE(core.BKUnlockStream(molvar::eStreamPosition, EStreamSet::eDynamic));
        ASSERT_TRUE(
            core.BKLockStream(molvar::eStreamColor, std::uint32_t(first) * 4, 16, &data, flags, EStreamSet::eDynamic));
        for (int i = 0; i < 4; ++i)
            static_cast<std::uint32_t*>(data)[i] = 0xFF000000u | rgb;
        ASSERT_TRUE(core.BKUnlockStream(molvar::eStreamColor, EStreamSet::eDynamic));
    }
    void BeginDrawing()
    {
        core.SetClearColor(0xFF000000u);
        ASSERT_EQ(core.BKBeginRender(true), gfx::Res::Ok);
        molvar::test::SetFlatColourStates(core);
        ASSERT_EQ(core.SetVertexDeclaration(m_pDeclaration.get()), gfx::Res::Ok);
        core.SetIndices(m_pIndices.get());
    }
    gfx::Result DrawQuad(int first) { return core.BKDrawIndexed(first, 4, 0, 2, 0); }

    CoreOnDevice on{kWidth, kHeight};
    Core& core = on.core;
    gfx::Ref<gfx::VertexDeclaration> m_pDeclaration;
    gfx::Ref<gfx::IndexBuffer> m_pIndices;
};

TEST_F(PoolDrawing, MeshesStoredBeforeTheStaticSetGrewAndDynamicRangesRewrittenDrawRight)
{
    VertexStreamPool& pool = *core.GetVertexStreamPool();
    EXPECT_EQ(pool.GetCapacity(EStreamSet::eStatic), VertexStreamPool::kInitialCapacity);
    const int first = StoreStatic(kTopLeft, kRed);
    ASSERT_EQ(first, 0);

    // A mesh larger than what is left doubles the static set.
    gfx::VertexBuffer* before = pool.GetBuffer(EStreamSet::eStatic, molvar::eStreamPosition);
    const std::vector<float> filler(70000 * 3, 0.0f);
    const void* fillerData[VertexStreamPool::kStreamCount] = {filler.data()};
    ASSERT_EQ(core.BKAllocStatic(70000, fillerData, nullptr), 4);
    EXPECT_EQ(pool.GetCapacity(EStreamSet::eStatic), 2 * VertexStreamPool::kInitialCapacity);
    EXPECT_NE(pool.GetBuffer(EStreamSet::eStatic, molvar::eStreamPosition), before);
    EXPECT_EQ(pool.GetCapacity(EStreamSet::eDynamic), VertexStreamPool::kInitialCapacity) << "a capacity per set";
    const int second = StoreStatic(kTopRight, kBlue);
    ASSERT_EQ(second, 70004);

    // Two meshes share the dynamic buffers: the second one's write, even
    // asking for a discard, leaves the first one's range alone.
    std::uint32_t stride = 0;
    const int dynamicFirst = core.BKAllocDynamic(4, 1u << molvar::eStreamColor, &stride);
    const int dynamicSecond = core.BKAllocDynamic(4, 1u << molvar::eStreamColor, nullptr);
    EXPECT_EQ(stride, 16u);
    ASSERT_EQ(dynamicFirst, 0);
    ASSERT_EQ(dynamicSecond, 4);
    WriteDynamic(dynamicFirst, kBottomLeft, kGreen, 0);
    WriteDynamic(dynamicSecond, kBottomRight, kWhite, gfx::Lock::Discard);

    BeginDrawing();
    core.BKSelectStreamSet(EStreamSet::eStatic);
    ASSERT_EQ(DrawQuad(first), gfx::Res::Ok);
    // The next mesh of the same set changes no binding.
    const molvar::StateCacheStats afterFirst = core.GetStateCacheStats();
    ASSERT_EQ(DrawQuad(second), gfx::Res::Ok);
    EXPECT_EQ(core.GetStateCacheStats().m_uStreamsSent, afterFirst.m_uStreamsSent);
    EXPECT_EQ(core.GetStateCacheStats().m_uStreamsSkipped, afterFirst.m_uStreamsSkipped + 9);
    core.BKSelectStreamSet(EStreamSet::eDynamic);
    ASSERT_EQ(DrawQuad(dynamicFirst), gfx::Res::Ok);
    EXPECT_EQ(core.GetStateCacheStats().m_uStreamsSent, afterFirst.m_uStreamsSent + 8) << "the other set's buffers";
    ASSERT_EQ(DrawQuad(dynamicSecond), gfx::Res::Ok);
    core.BKEndRender(nullptr, false);

    const std::vector<std::uint32_t> pixels = molvar::test::ReadBackBuffer(core);
    ASSERT_EQ(pixels.size(), std::size_t(kWidth) * kHeight);
    EXPECT_EQ(QuarterMismatches(pixels, kTopLeft, kRed), 0) << "stored before the growth";
    EXPECT_EQ(QuarterMismatches(pixels, kTopRight, kBlue), 0);
    EXPECT_EQ(QuarterMismatches(pixels, kBottomLeft, kGreen), 0) << "the range a later write did not discard";
    EXPECT_EQ(QuarterMismatches(pixels, kBottomRight, kWhite), 0);
    EXPECT_EQ(on.errors, "");
}

// A growth keeps the old buffers when it cannot finish, and the allocation
// hands out nothing; a later one that can grow still finds what was stored.
TEST_F(PoolDrawing, AnAllocationThatCannotGrowTheSetFailsAndLeavesItAsItWas)
{
    VertexStreamPool& pool = *core.GetVertexStreamPool();
    const int first = StoreStatic(kTopLeft, kRed);
    ASSERT_EQ(first, 0);
    gfx::VertexBuffer* buffer = pool.GetBuffer(EStreamSet::eStatic, molvar::eStreamColor);
    const std::vector<float> filler(70000 * 3, 0.0f);
    const void* fillerData[VertexStreamPool::kStreamCount] = {filler.data()};

    // A stream the growth cannot read.
    void* locked = nullptr;
    ASSERT_TRUE(core.BKLockStream(molvar::eStreamColor, 0, 4, &locked, 0, EStreamSet::eStatic));
    on.errors.clear();
    EXPECT_EQ(core.BKAllocStatic(70000, fillerData, nullptr), -1);
    EXPECT_NE(on.errors.find("[molvar][vertexbuffer]: Locking stream 3 failed.\r\n"), std::string::npos) << on.errors;
    EXPECT_EQ(pool.GetUsed(EStreamSet::eStatic), 4u);
    EXPECT_EQ(pool.GetCapacity(EStreamSet::eStatic), VertexStreamPool::kInitialCapacity);
    EXPECT_EQ(pool.GetBuffer(EStreamSet::eStatic, molvar::eStreamColor), buffer);
    ASSERT_TRUE(core.BKUnlockStream(molvar::eStreamColor, EStreamSet::eStatic));

    // More than any buffer can hold.
    on.errors.clear();
    EXPECT_EQ(core.BKAllocDynamic(0xF0000000u, 0, nullptr), -1);
    EXPECT_NE(on.errors.find("[molvar][vertexbuffer]: "), std::string::npos);
    EXPECT_EQ(pool.GetUsed(EStreamSet::eDynamic), 0u);
    EXPECT_EQ(pool.GetCapacity(EStreamSet::eDynamic), VertexStreamPool::kInitialCapacity);

    // Selected before the growth, the set stays bound to its new buffers.
    core.BKSelectStreamSet(EStreamSet::eStatic);
    ASSERT_EQ(core.BKAllocStatic(70000, fillerData, nullptr), 4);
    EXPECT_EQ(core.GetPendingStream(molvar::eStreamColor), pool.GetBuffer(EStreamSet::eStatic, molvar::eStreamColor));
    on.errors.clear();
    BeginDrawing();
    ASSERT_EQ(DrawQuad(first), gfx::Res::Ok);
    core.BKEndRender(nullptr, false);
    const std::vector<std::uint32_t> pixels = molvar::test::ReadBackBuffer(core);
    EXPECT_EQ(QuarterMismatches(pixels, kTopLeft, kRed), 0);
    EXPECT_EQ(QuarterMismatches(pixels, kBottomRight, 0), 0);
    EXPECT_EQ(on.errors, "");
}

}  // namespace
