// The timeline modifier's own target "<TIMELINE_RT> " is public: it can be
// found by name while the modifier lives, and a new size replaces it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Modifier/Misc/TimeLineModifier.h"
#include "bkcode/DemoSys/BKDemoHost.h"
#include "engine/core/RenderTarget.h"
#include "engine/fx/PublicRenderTargets.h"

namespace {

using namespace Brakko::DemoSys;
using molvar::PublicRenderTargets;

// The host gives the modifier one timeline, m_CFirst, through IBKTimeLineHost. Its plugin factory
// is passed to CBKDemoHost.
class TimeLineHost : public CBKDemoHost, public IBKTimeLineHost {
public:
    TimeLineHost() : CBKDemoHost(&m_CBuiltIn) { m_aTimeLines.Add(&m_CFirst); }
    CBKArray<CBKTimeLine*>& GetTimeLines() override { return m_aTimeLines; }

    CBKPluginFactory m_CBuiltIn;
    CBKTimeLine m_CFirst;
    CBKArray<CBKTimeLine*> m_aTimeLines;
};

TEST(TimeLineTarget, IsPublicWhileTheModifierLives)
{
    const char* name = CTimeLineModifier::kRenderTargetName;
    ASSERT_STREQ(name, "<TIMELINE_RT> ");
    TimeLineHost host;
    auto modifier = std::make_unique<CTimeLineModifier>();
    EXPECT_EQ(PublicRenderTargets::Instance().Find(name), nullptr);

    // Setting the host is what creates and publishes the target, since Find gave null before this
    // call.
    modifier->SetHost(&host);
    molvar::RenderTarget* target = PublicRenderTargets::Instance().Find(name);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target, modifier->GetRenderTarget());
    EXPECT_EQ(PublicRenderTargets::Instance().Find("<TIMELINE_RT>"), nullptr) << "the blank is part of the name";
    // Before any Size change, the target is 32 wide.
    EXPECT_EQ(target->GetWidth(), 32u);

    // The new size replaces the target rather than adding one: exactly one target stays listed,
    // and that target is 64 by 64.
    modifier->GetParamByName(CBKString("Size"))->SetFromString("64x64");
    ASSERT_EQ(PublicRenderTargets::Instance().GetTargets().GetSize(), 1u);
    target = PublicRenderTargets::Instance().Find(name);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetWidth(), 64u);
    EXPECT_EQ(target->GetHeight(), 64u);

    // Destroying the modifier unregisters its target.
    modifier.reset();
    EXPECT_EQ(PublicRenderTargets::Instance().Find(name), nullptr);
}

}  // namespace
