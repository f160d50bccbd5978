// Render targets on a real off-screen device: unique names and the render
// textures registered under them, re-creation, setting a target without a
// slot, and the render-target stack redirecting drawing (read back from both
// textures and the back buffer), also when a stacked target is destroyed.
#include "engine/core/RenderTarget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "engine/core/Core.h"
#include "engine/core/RenderTargetStack.h"
#include "engine/core/Texture.h"
#include "engine/core/TextureManager.h"
#include "tests/bkcode/common/TestSupport.h"
#include "tests/engine/core/CoreOnDevice.h"
#include "tests/engine/core/TextureTestSupport.h"

namespace {

namespace gfx = fendrel::gfx;
using Brakko::Common::CBKLog;
using Brakko::Data::Exceptions::CBKException;
using molvar::Core;
using molvar::RenderTarget;
using molvar::RenderTargetStack;
using molvar::TextureManager;

// Size of the device's back buffer; the back-buffer checks below use kWidth as the row length and
// kHeight as the bottom edge of the region expected to stay black.
constexpr std::uint32_t kWidth = 64, kHeight = 40;

// Returns the message of the CBKException that Set(true) throws, or "" when Set returns without
// throwing, so a test can compare the whole error text in one expectation.
std::string SetError(RenderTarget& target)
{
    try {
        target.Set(true);
    } catch (const CBKException& e) {
        return e.GetMessage();
    }
    return "";
}

// Without a started Core on a device, a target gets no slot (-1) and no texture, and Set and Push
// both refuse it.
TEST(RenderTargetWithoutDevice, KeepsItsNameAndCannotBeSet)
{
    std::string errors;
    FoundationTest::ErrorLogCapture capture(&errors);
    RenderTarget a("rt", 16, 16, false, false);
    // Without a device the clashing name is kept as "rt", unlike the fixture's test below, where
    // the second "rt" becomes "rt2".
    RenderTarget b("rt", 16, 16, true, false);
    EXPECT_EQ(a.GetSlot(), -1);
    EXPECT_STREQ(b.GetName().c_str(), "rt");
    EXPECT_EQ(a.GetTexture(), nullptr);
    EXPECT_EQ(SetError(a), "[molvar][rendertarget]: Rendertarget not initalized. Not set.");
    // Nothing was pushed.
    EXPECT_THROW(RenderTargetStack::Instance().Push(&a, true), CBKException);
    // A failed Push leaves the stack empty, so later tests start from size 0.
    EXPECT_EQ(RenderTargetStack::Instance().GetSize(), 0u);
}

// Starts the singleton Core on a kWidth x kHeight device and sends the info log into m_CInfo, so
// tests can assert on rename messages.
class RenderTargets : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_CCore.Started());
        CBKLog& logs = CBKLog::Instance();
        // Closing the info stream before installing the factory makes the following Get build its
        // stream from the capture factory; clearing m_CInfo then drops whatever was written while
        // the stream opened.
        logs.Close(CBKLog::eInfo);
        logs.SetFactory(CBKLog::eInfo,
                        [this] { return CBKLog::StreamPtr(new FoundationTest::CaptureStream(&m_CInfo)); });
        logs.Get(CBKLog::eInfo);
        m_CInfo.clear();
    }
    void TearDown() override
    {
        // The factory's lambda captures this and writes into m_CInfo, which dies with the fixture,
        // so the stream is closed and the factory removed before the next test logs.
        CBKLog::Instance().Close(CBKLog::eInfo);
        CBKLog::Instance().SetFactory(CBKLog::eInfo, nullptr);
    }

    std::string m_CInfo;
    molvar::test::SingletonCoreOnDevice m_CCore{kWidth, kHeight};
};

// The names asserted below show that "RT" clashes with "rt" although the case differs, and that it
// takes the suffix 3 rather than 2.
TEST_F(RenderTargets, TakeUniqueNamesAndRegisterTheirTexturesUnderThem)
{
    Core& core = Core::Instance();
    auto first = std::make_unique<RenderTarget>("rt", 16, 8, false, false);
    RenderTarget second("rt", 16, 8, true, false);
    RenderTarget third("RT", 4, 4, false, false);
    EXPECT_STREQ(first->GetName().c_str(), "rt");
    EXPECT_STREQ(second.GetName().c_str(), "rt2");
    EXPECT_STREQ(third.GetName().c_str(), "RT3");
    EXPECT_NE(m_CInfo.find("[molvar][rendertarget]: Changed name of rt to rt2\r\n"), std::string::npos) << m_CInfo;
    EXPECT_NE(m_CInfo.find("[molvar][rendertarget]: Changed name of rt to RT3\r\n"), std::string::npos) << m_CInfo;

    for (RenderTarget* target : {first.get(), &second, &third}) {
        SCOPED_TRACE(target->GetName().c_str());
        // Slot 0 is the back buffer (the current target index returns to 0 once the stack is
        // empty), so every target's slot is at least 1.
        ASSERT_GE(target->GetSlot(), 1);
        molvar::RenderTexture* texture = target->GetTexture();
        ASSERT_NE(texture, nullptr);
        // The render texture is registered under the target's final name, "rt2" rather than "rt"
        // for the second target, and wraps the same device texture as the Core's slot.
        EXPECT_EQ(TextureManager::Instance().Find(target->GetName().c_str()), texture);
        EXPECT_EQ(texture->GetTexture(), core.GetTargetTexture(target->GetSlot()));
        EXPECT_TRUE(texture->Load());
        EXPECT_EQ(texture->GetWidth(), target->GetWidth());
    }
    EXPECT_TRUE(second.HasDepth());
    EXPECT_TRUE(core.GetTargetSlot(second.GetSlot())->m_bHasDepth);

    // Re-created at another size under the same name, in a new slot texture.
    second.Resize(32, 32);
    EXPECT_STREQ(second.GetName().c_str(), "rt2");
    ASSERT_NE(second.GetTexture(), nullptr);
    EXPECT_EQ(second.GetTexture()->GetWidth(), 32u);
    EXPECT_EQ(second.GetTexture()->GetTexture(), core.GetTargetTexture(second.GetSlot()));

    // A destroyed target frees its slot and its name.
    const int slot = first->GetSlot();
    first.reset();
    EXPECT_EQ(core.GetTargetSlot(slot), nullptr);
    EXPECT_EQ(TextureManager::Instance().Find("rt"), nullptr);
    // With the first target destroyed, "rt" is free again and is taken without a suffix.
    RenderTarget again("rt", 8, 8, false, false);
    EXPECT_STREQ(again.GetName().c_str(), "rt");
}

// Trace: outer is cleared red and its left half is painted blue; inner is cleared green and its
// top half yellow; popping back to outer does not clear it, so the blue survives next to the red
// top right and the white bottom right; the last pop returns to the back buffer, cleared black,
// which gets a cyan 10 x 10 corner.
TEST_F(RenderTargets, TheStackRedirectsDrawingAndPoppingDoesNotClear)
{
    using molvar::test::FillRect;
    using molvar::test::MismatchesIn;
    using molvar::test::ReadBackBuffer;
    using molvar::test::ReadTexture;
    Core& core = Core::Instance();
    RenderTarget outer("outer", 16, 16, true, false);
    RenderTarget inner("inner", 16, 16, false, false);
    outer.SetClearColor(0xFFFF0000u);
    inner.SetClearColor(0xFF00FF00u);
    core.SetClearColor(0xFF000000u);
    RenderTargetStack& stack = RenderTargetStack::Instance();

    core.BKBeginRender(true);
    stack.Push(&outer, true);
    FillRect(core, 0, 0, 8, 16, 0xFF0000FFu);  // left half blue
    stack.Push(&inner, true);
    EXPECT_EQ(stack.GetTop(), &inner);
    FillRect(core, 0, 0, 16, 8, 0xFFFFFF00u);  // top half yellow
    stack.Pop();
    EXPECT_EQ(core.GetCurrentTargetIndex(), outer.GetSlot());
    FillRect(core, 8, 8, 16, 16, 0xFFFFFFFFu);  // bottom right white
    stack.Pop();
    EXPECT_EQ(core.GetCurrentTargetIndex(), 0);
    FillRect(core, 0, 0, 10, 10, 0xFF00FFFFu);
    core.BKEndRender(nullptr, false);
    // Each push only borrows the target's clear colour, so the Core's black clear colour is back
    // after the pops.
    EXPECT_EQ(core.GetClearColor(), 0xFF000000u) << "each target's own clear colour is only borrowed";
    EXPECT_EQ(stack.GetSize(), 0u);

    const std::vector<std::uint32_t> outerPixels = ReadTexture(core, outer.GetTexture()->GetTexture());
    ASSERT_EQ(outerPixels.size(), 256u);
    // MismatchesIn compares 0xRRGGBB only, so the alpha byte of the filled colours is not checked.
    EXPECT_EQ(MismatchesIn(outerPixels, 16, 0, 0, 8, 16, 0x0000FF), 0);
    EXPECT_EQ(MismatchesIn(outerPixels, 16, 8, 0, 16, 8, 0xFF0000), 0);
    EXPECT_EQ(MismatchesIn(outerPixels, 16, 8, 8, 16, 16, 0xFFFFFF), 0);
    const std::vector<std::uint32_t> innerPixels = ReadTexture(core, inner.GetTexture()->GetTexture());
    ASSERT_EQ(innerPixels.size(), 256u);
    EXPECT_EQ(MismatchesIn(innerPixels, 16, 0, 0, 16, 8, 0xFFFF00), 0);
    EXPECT_EQ(MismatchesIn(innerPixels, 16, 0, 8, 16, 16, 0x00FF00), 0);
    const std::vector<std::uint32_t> back = ReadBackBuffer(core);
    EXPECT_EQ(MismatchesIn(back, kWidth, 0, 0, 10, 10, 0x00FFFF), 0);
    EXPECT_EQ(MismatchesIn(back, kWidth, 10, 0, kWidth, kHeight, 0x000000), 0);

    // After drawing went elsewhere, Restore makes the top current again,
    // cleared when asked; popping the empty stack throws.
    core.BKBeginRender(false);
    stack.Push(&outer, false);
    core.BKSetRenderTarget(0, false);
    stack.Restore(true);
    EXPECT_EQ(core.GetCurrentTargetIndex(), outer.GetSlot());
    core.BKEndRender(nullptr, false);
    // The whole texture is red, so the Restore(true) clear covered the blue and white drawn in the
    // first frame.
    EXPECT_EQ(MismatchesIn(ReadTexture(core, outer.GetTexture()->GetTexture()), 16, 0, 0, 16, 16, 0xFF0000), 0);
    stack.Pop();
    // The only entry is gone, so this second Pop meets an empty stack.
    EXPECT_THROW(stack.Pop(), CBKException);
}

// The stack holds outer, middle, inner and middle again (four entries); inner is destroyed below
// the top, then middle while it is current, then outer in a later frame.
TEST_F(RenderTargets, ADestroyedTargetLeavesTheStackAsIfPopped)
{
    using molvar::test::FillRect;
    using molvar::test::MismatchesIn;
    using molvar::test::ReadBackBuffer;
    using molvar::test::ReadTexture;
    Core& core = Core::Instance();
    RenderTargetStack& stack = RenderTargetStack::Instance();
    auto outer = std::make_unique<RenderTarget>("outer", 16, 16, false, false);
    auto middle = std::make_unique<RenderTarget>("middle", 16, 16, false, false);
    // Inner gets no clear colour of its own, since it is destroyed before anything is read from
    // it.
    auto inner = std::make_unique<RenderTarget>("inner", 16, 16, false, false);
    outer->SetClearColor(0xFFFF0000u);
    core.SetClearColor(0xFF000000u);

    core.BKBeginRender(true);
    // This cyan goes to the back buffer before any push; it is expected again after the second
    // frame, which begins with BKBeginRender(false).
    FillRect(core, 0, 0, 4, 4, 0xFF00FFFFu);
    stack.Push(outer.get(), true);
    FillRect(core, 0, 0, 8, 16, 0xFF0000FFu);
    stack.Push(middle.get(), true);
    stack.Push(inner.get(), true);
    stack.Push(middle.get(), false);

    // Below the top: drawing stays where it is.
    inner.reset();
    EXPECT_EQ(stack.GetSize(), 3u);
    EXPECT_EQ(stack.GetTop(), middle.get());
    EXPECT_EQ(core.GetCurrentTargetIndex(), middle->GetSlot());

    // The current target, stacked twice: both entries go and the target
    // below becomes current without being cleared.
    middle.reset();
    ASSERT_EQ(stack.GetSize(), 1u);
    EXPECT_EQ(stack.GetTop(), outer.get());
    EXPECT_EQ(core.GetCurrentTargetIndex(), outer->GetSlot());
    // Outer was cleared red when it was pushed, but this white right half and the earlier blue
    // left half cover it completely.
    FillRect(core, 8, 0, 16, 16, 0xFFFFFFFFu);
    core.BKEndRender(nullptr, false);
    const std::vector<std::uint32_t> outerPixels = ReadTexture(core, outer->GetTexture()->GetTexture());
    ASSERT_EQ(outerPixels.size(), 256u);
    EXPECT_EQ(MismatchesIn(outerPixels, 16, 0, 0, 8, 16, 0x0000FF), 0);
    EXPECT_EQ(MismatchesIn(outerPixels, 16, 8, 0, 16, 16, 0xFFFFFF), 0);

    // The last one: the back buffer, not cleared either.
    core.BKBeginRender(false);
    // Destroying the last stacked target returns drawing to slot 0, and the back buffer keeps the
    // first frame's cyan corner.
    outer.reset();
    EXPECT_EQ(stack.GetSize(), 0u);
    EXPECT_EQ(core.GetCurrentTargetIndex(), 0);
    FillRect(core, 4, 0, 8, 4, 0xFFFFFF00u);
    core.BKEndRender(nullptr, false);
    const std::vector<std::uint32_t> back = ReadBackBuffer(core);
    EXPECT_EQ(MismatchesIn(back, kWidth, 0, 0, 4, 4, 0x00FFFF), 0);
    EXPECT_EQ(MismatchesIn(back, kWidth, 4, 0, 8, 4, 0xFFFF00), 0);
    // Destroying outer also removed its entry, so the stack is already empty here.
    EXPECT_THROW(stack.Pop(), CBKException);
}

}  // namespace
