// The timeline modifier: play types, parameters, its place in the host's
// timeline list, the render-target seam and its factory.
#include "Modifier/Misc/TimeLineModifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Modifier/BuiltInModifiers.h"
#include "bkcode/DemoSys/BKDemoHost.h"
#include "bkcode/common/BKException.h"
#include "engine/core/Core.h"
#include "engine/core/Engine.h"
#include "engine/core/RenderTarget.h"
#include "engine/core/RenderTargetStack.h"
#include "tests/bkcode/DemoSys/DemoSysTestSupport.h"
#include "tests/bkcode/DemoSys/TimeLineProbe.h"

namespace TimeLineTest {
namespace {

using Brakko::Data::Exceptions::CBKException;

// A demo host that is also a timeline host. It starts with one timeline, m_CFirst, at index 0, and
// timeline modifiers add theirs after it.
class TimeLineHost : public CBKDemoHost, public IBKTimeLineHost {
public:
    TimeLineHost() : CBKDemoHost(&m_CBuiltIn) { m_aTimeLines.Add(&m_CFirst); }
    CBKArray<CBKTimeLine*>& GetTimeLines() override { return m_aTimeLines; }

    CBKPluginFactory m_CBuiltIn;
    CBKTimeLine m_CFirst;
    CBKArray<CBKTimeLine*> m_aTimeLines;
};

// Records the render-target calls around the nested render.
class RecordingTimeLineModifier : public CTimeLineModifier {
public:
    std::string events;

protected:
    // Keeps the real target creation and records only the size. Push and pop are recorded without
    // touching the target stack, and push returns true so the nested render goes ahead.
    void CreateRenderTarget(int width, int height) override
    {
        CTimeLineModifier::CreateRenderTarget(width, height);
        events += "create" + std::to_string(width) + "x" + std::to_string(height) + " ";
    }
    bool PushRenderTarget() override
    {
        events += "push ";
        return true;
    }
    void PopRenderTarget() override { events += "pop "; }
};

void Set(CTimeLineModifier& modifier, const char* name, const char* value)
{
    modifier.GetParamByName(CBKString(name))->SetFromString(value);
}

// The local time a play type gives, or "-" when nothing plays.
std::string Local(int type, unsigned s, unsigned e, long long d, long long span = 0)
{
    // p is only read when LocalTime reports something to play.
    int p = 0;
    return CTimeLineModifier::LocalTime(type, s, e, d, span, p) ? std::to_string(p) : "-";
}

// Each row is a play type, item start S, end E, time d into the parent item, and for Stretch the
// span. Loop gives S + d mod (E - S): 1000 + 2500 mod 1000 = 1500. RevLoop counts down from E - 1:
// 1999 - 500 = 1499. PingPong alternates laps, so d = 1200 is in the backward second lap, 999 -
// 200 = 799, and d = 2200 is forward again, 200.
TEST(TimeLinePlayTypes, LocalTimes)
{
    using M = CTimeLineModifier;
    struct Case {
        int type;
        unsigned s, e;
        long long d, span;
        const char* expected;
    };
    // Stretch maps 0..span onto S..E-1: 500 of 1000 gives 50 of 0..100, and a span of 0 stays at
    // S. In the large rows, 4,000,000,000,000 mod 3 is 1, so RevLoop over 0..3 gives 2 - 1 = 1.
    const Case cases[] = {
        {M::eOnce, 1000, 2000, 0, 0, "1000"},
        {M::eOnce, 1000, 2000, 999, 0, "1999"},
        {M::eOnce, 1000, 2000, 1000, 0, "-"},  // beyond E - S: nothing
        {M::eLoop, 1000, 2000, 999, 0, "1999"},
        {M::eLoop, 1000, 2000, 1000, 0, "1000"},
        {M::eLoop, 1000, 2000, 2500, 0, "1500"},
        {M::eRevLoop, 1000, 2000, 0, 0, "1999"},
        {M::eRevLoop, 1000, 2000, 999, 0, "1000"},
        {M::eRevLoop, 1000, 2000, 1000, 0, "1999"},
        {M::eRevLoop, 1000, 2000, 2500, 0, "1499"},
        {M::ePingPong, 0, 1000, 999, 0, "999"},
        {M::ePingPong, 0, 1000, 1000, 0, "999"},  // the second lap plays backwards
        {M::ePingPong, 0, 1000, 1200, 0, "799"},
        {M::ePingPong, 0, 1000, 1999, 0, "0"},
        {M::ePingPong, 0, 1000, 2200, 0, "200"},
        {M::eStretch, 0, 101, 500, 1000, "50"},  // item 0..1001
        {M::eStretch, 0, 101, 0, 1000, "0"},
        {M::eStretch, 0, 101, 1000, 1000, "100"},
        {M::eStretch, 200, 300, 7, 0, "200"},  // a one-millisecond item plays the start
        // End not after start: nothing for any type.
        {M::eLoop, 2000, 2000, 10, 0, "-"},
        {M::eStretch, 3000, 2000, 10, 100, "-"},
        // Late times cost one division, not a lap count of subtractions.
        {M::eLoop, 0, 1, 4'000'000'000'000LL, 0, "0"},
        {M::ePingPong, 0, 2, 4'000'000'000'001LL, 0, "1"},
        {M::eRevLoop, 0, 3, 4'000'000'000'000LL, 0, "1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Local(c.type, c.s, c.e, c.d, c.span), c.expected)
            << "type " << c.type << " S=" << c.s << " E=" << c.e << " d=" << c.d;
}

// The parameters appear in the block's description as records ending in ';', grouped under
// "General" and "Rendertarget Handling". The defaults are 0 to 5000, Once, 32x32 and no render to
// texture.
TEST(TimeLineModifier, Parameters)
{
    CTimeLineModifier modifier;
    EXPECT_STREQ(modifier.GetTypeName()->c_str(), "Misc\\TimeLine");
    const std::string described = modifier.GetParamBlock()->Describe().c_str();
    for (const char* record : {"Starting Time;", "End Time;", "Play-Type;", "Size;", "Render To Texture;"})
        EXPECT_NE(described.find(record), std::string::npos) << record;
    EXPECT_STREQ(modifier.GetParamBlock()->Get(0)->GetName(), "General");
    EXPECT_STREQ(modifier.GetParamBlock()->Get(1)->GetName(), "Rendertarget Handling");
    EXPECT_EQ(modifier.m_CStartTime.Get(), 0u);
    EXPECT_EQ(modifier.m_CEndTime.Get(), 5000u);
    EXPECT_STREQ(modifier.m_CPlayType.ToString(), "Once");
    EXPECT_STREQ(modifier.m_CSize.ToString(), "32x32");
    EXPECT_FALSE(modifier.m_CRenderToTexture.Get());
    EXPECT_EQ(modifier.GetTargetWidth(), -1) << "no target before the host";
}

// SetHost appends the modifier's timeline to the host's list at index 1, after m_CFirst. The new
// timeline starts at 0 and takes timeline 0's length, 4500 - 500 = 4000. SetHost also creates the
// default 32x32 target.
TEST(TimeLineModifier, JoinsTheHostsTimelineListAndLeavesItWhenDestroyed)
{
    TimeLineHost host;
    host.m_CFirst.GetInterval().Set(500, 4500);
    auto modifier = std::make_unique<CTimeLineModifier>();
    modifier->SetHost(&host);
    ASSERT_EQ(host.m_aTimeLines.GetSize(), 2u);
    EXPECT_EQ(host.m_aTimeLines[1], &modifier->GetTimeLine());
    EXPECT_EQ(modifier->GetTimeLineIndex(), 1);
    EXPECT_EQ(modifier->GetTimeLine().GetInterval().GetStart(), 0);
    EXPECT_EQ(modifier->GetTimeLine().GetInterval().GetLength(), 4000) << "timeline 0's length";
    EXPECT_EQ(modifier->GetTargetWidth(), 32);
    EXPECT_EQ(modifier->GetTargetHeight(), 32);

    auto second = std::make_unique<CTimeLineModifier>();
    second->SetHost(&host);
    EXPECT_EQ(second->GetTimeLineIndex(), 2);
    // Destroying the first modifier removes its timeline from the list, so the second's moves down
    // to index 1.
    modifier.reset();
    ASSERT_EQ(host.m_aTimeLines.GetSize(), 2u);
    EXPECT_EQ(host.m_aTimeLines[1], &second->GetTimeLine());
}

// A host that is not a timeline host, and one with an empty list, both make SetHost throw "Index
// out of bounds", and the empty list gains nothing.
TEST(TimeLineModifier, HostWithoutTimelinesIsRefused)
{
    CBKPluginFactory builtIn;
    CBKDemoHost plainHost(&builtIn);
    TimeLineHost emptyHost;
    emptyHost.m_aTimeLines.RemoveAll();
    for (CBKDemoHost* host : {static_cast<CBKDemoHost*>(&plainHost), static_cast<CBKDemoHost*>(&emptyHost)}) {
        CTimeLineModifier modifier;
        std::string message = "(nothing thrown)";
        try {
            modifier.SetHost(host);
        } catch (const CBKException& e) {
            message = e.GetMessage();
        }
        EXPECT_EQ(message, "Index out of bounds");
    }
    EXPECT_TRUE(emptyHost.m_aTimeLines.IsEmpty());
}

// SetHost creates the 32x32 target, and each Size change recreates it. Without a device,
// "Screenresolution" gives 0x0.
TEST(TimeLineModifier, SizeRecreatesTheTargetAndRenderToTextureWrapsTheNestedRender)
{
    TimeLineHost host;
    RecordingTimeLineModifier modifier;
    modifier.SetHost(&host);
    Set(modifier, "Size", "8x8");
    Set(modifier, "Size", "1024x1024");
    Set(modifier, "Size", "Screenresolution");
    EXPECT_EQ(modifier.events, "create32x32 create8x8 create1024x1024 create0x0 ");
    modifier.events.clear();

    ProbeComplex inner("Inner");
    modifier.GetTimeLine().SetSlotCount(1);
    modifier.GetTimeLine().AddItem(0, &inner.complex, 0, 10000);
    // Render To Texture only takes effect in Process, where push and pop wrap the nested render at
    // time 100.
    Set(modifier, "Render To Texture", "true");
    EXPECT_EQ(modifier.events, "") << "no immediate effect";
    const int time = 100;
    modifier.Process(&time);
    EXPECT_EQ(modifier.events, "push pop ");
    EXPECT_EQ(Trace(), "Inner@100");
    // Turned off, Process renders the nested timeline without push or pop.
    Set(modifier, "Render To Texture", "false");
    modifier.events.clear();
    modifier.Process(&time);
    EXPECT_EQ(modifier.events, "");
    EXPECT_EQ(Trace(), "Inner@100");
}

// Without a device the Core gives the target no slot. Setting it would throw
// in the middle of the demo: instead nothing is pushed, the nested timeline
// plays into the current target, and the error log says so once per target,
// not once per frame.
TEST(TimeLineModifier, TargetWithoutASlotIsNotPushedAndIsReportedOncePerTarget)
{
    TimeLineHost host;
    CTimeLineModifier modifier;
    modifier.SetName(CBKString("Part"));
    modifier.SetHost(&host);
    // Without a device the target's slot is -1.
    ASSERT_EQ(modifier.GetRenderTarget()->GetSlot(), -1);
    ProbeComplex inner("Inner");
    modifier.GetTimeLine().SetSlotCount(1);
    modifier.GetTimeLine().AddItem(0, &inner.complex, 0, 10000);
    Set(modifier, "Render To Texture", "true");

    // The error line names the type, the modifier name and the target. Three frames log it once,
    // nothing stays on the target stack, and the nested timeline still plays at each time.
    DemoSysTest::LogCapture errors(Brakko::Common::CBKLog::eError);
    const std::string line =
        "Misc\\TimeLine 'Part': render target '<TIMELINE_RT> ' has no slot; the nested "
        "timeline draws into the current target.\r\n";
    for (const int time : {100, 116, 133}) {
        ASSERT_NO_THROW(modifier.Process(&time));
        EXPECT_EQ(Trace(), "Inner@" + std::to_string(time));
    }
    EXPECT_EQ(molvar::RenderTargetStack::Instance().GetSize(), 0u);
    EXPECT_EQ(errors.text(), line);

    // A new size makes a new target, which is reported again on its first frame.
    Set(modifier, "Size", "64x64");
    const int time = 150;
    modifier.Process(&time);
    EXPECT_EQ(errors.text(), line + line) << "a new target is reported again";
}

// Records which target slot is current each time it is processed.
class TargetProbe : public CBKModifier<TargetProbe> {
public:
    IAnimatable* GetAnimatable() override { return nullptr; }
    // Records the Core's current target index on each Process.
    void Process(const int*) override { slots.push_back(molvar::Core::Instance().GetCurrentTargetIndex()); }
    std::vector<int> slots;
};

// On a device: "Screenresolution" makes the target as large as the back
// buffer, the nested timeline plays with the target current, and the back
// buffer is current again afterwards.
TEST(TimeLineModifier, OnADeviceTheNestedTimelinePlaysIntoItsTarget)
{
    molvar::Engine engine;
    molvar::Engine::SSetting setting;
    setting.m_iWidth = 200;
    setting.m_iHeight = 150;
    setting.m_bWindowed = true;
    setting.m_iMultisampling = 0;
    std::string error;
    // Both enumeration and initialisation must succeed; either failure skips the test with the
    // error text.
    if (!engine.Enumerate(true, setting.m_iWidth, setting.m_iHeight, error) ||
        !engine.Init(nullptr, setting, false, error))
        GTEST_SKIP() << "no off-screen device: " << error;

    TimeLineHost host;
    CTimeLineModifier modifier;
    modifier.SetHost(&host);
    // "Screenresolution" takes the 200x150 back buffer size, and on a device the target gets a
    // real slot above 0.
    Set(modifier, "Size", "Screenresolution");
    const molvar::RenderTarget* target = modifier.GetRenderTarget();
    EXPECT_EQ(target->GetWidth(), 200u);
    EXPECT_EQ(target->GetHeight(), 150u);
    ASSERT_GT(target->GetSlot(), 0);

    TargetProbe probe;
    CBKComplex inner(CBKString("Inner"));
    inner.AddVertex(&probe);
    modifier.GetTimeLine().SetSlotCount(1);
    modifier.GetTimeLine().AddItem(0, &inner, 0, 10000);
    Set(modifier, "Render To Texture", "true");
    // With render to texture on, the probe sees the target's slot, and the back buffer (0) is
    // current again after Process. With it off the probe sees 0. The target stack is empty at the
    // end.
    engine.BeginFrame();
    const int time = 100;
    modifier.Process(&time);
    EXPECT_EQ(molvar::Core::Instance().GetCurrentTargetIndex(), 0);
    Set(modifier, "Render To Texture", "false");
    modifier.Process(&time);
    engine.EndFrame();
    EXPECT_EQ(probe.slots, std::vector<int>({target->GetSlot(), 0}));
    EXPECT_EQ(molvar::RenderTargetStack::Instance().GetSize(), 0u);
}

// Through a parent timeline: the parent's item is the render context, the
// nested timeline renders at the local time.
TEST(TimeLineModifier, PlaysItsTimelineInsideTheParentItem)
{
    TimeLineHost host;
    CBKTimeLine& parent = host.m_CFirst;
    CTimeLineModifier modifier;
    modifier.SetHost(&host);
    CBKComplex outer(CBKString("Outer"));
    outer.AddVertex(&modifier);
    parent.SetSlotCount(1);
    // The parent item 1000..2001 gives d = t - 1000 and a Stretch span of 1000, like the 0..1001
    // case in LocalTimes.
    parent.AddItem(0, &outer, 1000, 2001);

    ProbeComplex early("Early"), late("Late");
    CBKTimeLine& nested = modifier.GetTimeLine();
    nested.SetSlotCount(1);
    nested.AddItem(0, &early.complex, 0, 300);
    nested.AddItem(0, &late.complex, 300, 1000);
    Set(modifier, "Starting Time", "200");
    Set(modifier, "End Time", "600");

    struct Case {
        const char* type;
        int t;
        const char* trace;
    };
    // With Start 200 and End 600 the lap length is 400. Loop at 1450 is 200 + 450 mod 400 = 250,
    // Early since that is before 300. PingPong at 1850 is in the third lap, forward, also 250.
    // Stretch at 1500 is 200 + 500 * 399 / 1000 = 399, which is Late.
    const Case cases[] = {
        {"Once", 1000, "Early@200"},   {"Once", 1399, "Late@599"},   {"Once", 1400, ""},
        {"Loop", 1450, "Early@250"},   {"RevLoop", 1000, "Late@599"}, {"RevLoop", 1450, "Late@549"},
        {"PingPong", 1450, "Late@549"}, {"PingPong", 1850, "Early@250"}, {"Stretch", 1000, "Early@200"}, {"Stretch", 2000, "Late@599"},
        {"Stretch", 1500, "Late@399"}, {"Loop", 2001, ""},  // the parent item is over
    };
    for (const Case& c : cases) {
        Set(modifier, "Play-Type", c.type);
        Calls().clear();
        parent.Render(c.t, false);
        EXPECT_EQ(Trace(), c.trace) << c.type << " at " << c.t;
    }
}

// The modifier's own timeline holds a complex that contains the modifier. Process renders the
// probe once at 10 and does not enter the modifier again.
TEST(TimeLineModifier, ATimelineThatContainsItsOwnModifierDoesNotRecurse)
{
    TimeLineHost host;
    CTimeLineModifier modifier;
    modifier.SetHost(&host);
    Probe probe("P");
    CBKComplex loop(CBKString("Loop"));
    loop.AddVertex(&modifier);
    loop.AddVertex(&probe);
    modifier.GetTimeLine().SetSlotCount(1);
    modifier.GetTimeLine().AddItem(0, &loop, 0, 10000);
    Calls().clear();
    const int time = 10;
    modifier.Process(&time);
    EXPECT_EQ(Trace(), "P@10");
}

// The timeline modifier's factory sits at table position 1 and makes a modifier entity typed
// "Misc\TimeLine", released after the checks.
TEST(TimeLineModifier, FactoryAtItsTablePosition)
{
    CPluginFactory table;
    RegisterBuiltInModifiers(table);
    ASSERT_TRUE(table.HasModifier(eTimeLineModifier));
    IEntityFactory* factory = table.GetModifierFactory(1);  // listed after the tune at position 0
    ASSERT_NE(factory, nullptr);
    IEntity* entity = factory->CreateEntity();
    EXPECT_STREQ(entity->GetTypeName()->c_str(), "Misc\\TimeLine");
    EXPECT_TRUE(entity->IsModifier());
    entity->Release();
}

}  // namespace
}  // namespace TimeLineTest
