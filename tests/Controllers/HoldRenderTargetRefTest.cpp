// "Hold Controller" on a render-target reference: keys name public targets,
// the parameter takes the target of the key found for the time, and no
// parameter or key is left pointing at a target that was destroyed.
#include <memory>

#include "ControllerTestSupport.h"
#include "engine/core/RenderTarget.h"
#include "engine/fx/RenderTargetRef.h"

namespace ControllerTest {
namespace {

using Brakko::Data::CBKAny;
using molvar::RenderTarget;
using molvar::Data::CBKRenderTargetRef;

std::unique_ptr<RenderTarget> PublicTarget(const char* name)
{
    return std::make_unique<RenderTarget>(name, 32, 32, false, true);
}

// A hold controller on a reference parameter, with keys "A" at 100 and "B" at 200.
struct HoldOnRef {
    explicit HoldOnRef(bool strict)
    {
        hold.m_CStrictUpdating = strict;
        hold.AttachTo(&target.param);
        hold.AddKeyFrame(100, "A");
        hold.AddKeyFrame(200, "B");
    }
    const CBKRenderTargetRef& Value() const { return target.value; }

    CHoldValueController hold;
    Target<CBKRenderTargetRef> target;
};

TEST(HoldRenderTargetRef, TakesTheTargetOfTheKeyForTheTime)
{
    auto a = PublicTarget("A");
    auto b = PublicTarget("B");
    HoldOnRef fixture(true);
    EXPECT_STREQ(fixture.hold.GetKeyFrame(0).second->ToString(), "A");  // as gckf lists it

    const struct {
        int time;
        const char* name;
        RenderTarget* target;
    } samples[] = {{0, "A", a.get()},    {100, "A", a.get()},  {150, "A", a.get()}, {200, "A", a.get()},
                   {201, "B", b.get()},  {9000, "B", b.get()}, {-5, "A", a.get()},  {250, "B", b.get()}};
    for (const auto& s : samples) {
        Eval(fixture.hold, s.time);
        EXPECT_STREQ(fixture.Value().ToString(), s.name) << "t=" << s.time;
        EXPECT_EQ(fixture.Value().GetTarget(), s.target) << "t=" << s.time;
    }
    CBKAny value = fixture.Value().GetValue();
    EXPECT_EQ(*Brakko::Data::any_cast<RenderTarget*>(&value), b.get());
}

TEST(HoldRenderTargetRef, StrictUpdatingWritesEveryFrameOtherwiseOnlyChanges)
{
    for (bool strict : {true, false}) {
        // Resolved keys, and keys whose names no target carries (yet): the
        // names alone still tell the keys apart.
        for (bool withTargets : {true, false}) {
            std::unique_ptr<RenderTarget> a, b;
            if (withTargets) {
                a = PublicTarget("A");
                b = PublicTarget("B");
            }
            HoldOnRef fixture(strict);
            const std::string note = std::string(strict ? "strict" : "lazy") + (withTargets ? ", targets" : ", none");
            for (int time : {50, 100, 150, 300, 400, 120})
                Eval(fixture.hold, time);
            EXPECT_STREQ(fixture.Value().ToString(), "A") << note;
            EXPECT_EQ(fixture.Value().GetTarget(), a.get()) << note;
            // Six frames; without strict updating only the changes A, B, A.
            EXPECT_EQ(fixture.target.notifications, strict ? 6 : 3) << note;
        }
    }
}

TEST(HoldRenderTargetRef, KeysFindTargetsRegisteredAfterThem)
{
    HoldOnRef fixture(false);
    Eval(fixture.hold, 300);
    EXPECT_STREQ(fixture.Value().ToString(), "B");
    EXPECT_EQ(fixture.Value().GetTarget(), nullptr);
    EXPECT_EQ(fixture.target.notifications, 1);

    auto b = PublicTarget("B");
    Eval(fixture.hold, 301);
    EXPECT_EQ(fixture.Value().GetTarget(), b.get());
    EXPECT_EQ(fixture.target.notifications, 2);
}

TEST(HoldRenderTargetRef, ADestroyedTargetLeavesNoDanglingPointer)
{
    for (bool strict : {true, false}) {
        auto a = PublicTarget("A");
        HoldOnRef fixture(strict);
        Eval(fixture.hold, 150);
        ASSERT_EQ(fixture.Value().GetTarget(), a.get());

        // The parameter and the key forget the target; the name stays.
        a.reset();
        EXPECT_EQ(fixture.Value().GetTarget(), nullptr);
        EXPECT_STREQ(fixture.Value().ToString(), "A");
        EXPECT_EQ(static_cast<CBKRenderTargetRef*>(fixture.hold.GetKeyFrame(0).second)->GetTarget(), nullptr);
        Eval(fixture.hold, 160);
        EXPECT_EQ(fixture.Value().GetTarget(), nullptr);

        // A new target under the name is taken at the next frame.
        auto again = PublicTarget("A");
        Eval(fixture.hold, 170);
        EXPECT_EQ(fixture.Value().GetTarget(), again.get()) << (strict ? "strict" : "lazy");
    }
}

}  // namespace
}  // namespace ControllerTest
