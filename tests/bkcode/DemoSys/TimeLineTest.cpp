// Timelines: interval rules, slot cursors, rendering, editing, reset.
#include <gtest/gtest.h>

#include <functional>

#include "TimeLineProbe.h"
#include "bkcode/DemoSys/BKTimeLine.h"
#include "bkcode/common/BKException.h"

namespace TimeLineTest {
namespace {

using Brakko::Data::Exceptions::CBKException;

std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CBKException& e) {
        return e.GetMessage();
    }
    return "(nothing thrown)";
}

// Index of the active item of a slot at t, -1 for none.
int Active(CBKTimeLine& timeline, size_t slot, int t)
{
    const auto* entry = timeline.FindActive(slot, t);
    if (!entry) return -1;
    const auto& items = timeline.GetSlot(slot).m_aItems;
    return static_cast<int>(entry - &items[0]);
}

TEST(GenInterval, LengthStartAndRefusedValues)
{
    CBKGenInterval<int> interval(100, 300);
    EXPECT_EQ(interval.GetLength(), 200);
    interval.SetLength(50);
    EXPECT_EQ(interval.GetEnd(), 150);
    interval.SetStart(120);  // end stays: still after the start
    EXPECT_EQ(interval.GetEnd(), 150);
    EXPECT_EQ(interval.GetLength(), 30);
    interval.SetStart(400);  // the end is pulled up to the start
    EXPECT_EQ(interval.GetEnd(), 400);
    EXPECT_EQ(interval.GetLength(), 0);

    const char* negative = "Interval's length has been set negative!";
    EXPECT_EQ(MessageOf([&] { interval.SetLength(0); }), negative);
    EXPECT_EQ(MessageOf([&] { interval.SetLength(-5); }), negative);
    EXPECT_EQ(MessageOf([&] { interval.Set(10, 10); }), negative);
    EXPECT_EQ(MessageOf([&] { interval.Set(10, 9); }), negative);
    // Ends beyond the int range are refused instead of wrapping around.
    interval.Set(2'000'000'000, 2'000'000'001);
    EXPECT_EQ(MessageOf([&] { interval.SetLength(200'000'000); }), "Interval's end is out of range!");
    EXPECT_EQ(MessageOf([&] { interval.Set(-2'000'000'000, 2'000'000'000); }), "Interval's end is out of range!");
    // Nothing changed by the refusals.
    EXPECT_EQ(interval.GetStart(), 2'000'000'000);
    EXPECT_EQ(interval.GetEnd(), 2'000'000'001);

    // Half-open: start belongs to it, end does not.
    const CBKGenInterval<int> item(0, 1000);
    EXPECT_FALSE(item.Contains(-1));
    EXPECT_TRUE(item.Contains(0));
    EXPECT_TRUE(item.Contains(999));
    EXPECT_FALSE(item.Contains(1000));
}

TEST(TimeLine, NewAndResetState)
{
    // A new timeline starts silent: the clock it reads is stopped.
    Brakko::DemoSys::CBKManualClock clock;
    clock.Play();
    CBKTimeLine timeline(&clock);
    EXPECT_FALSE(clock.IsRunning());
    EXPECT_EQ(timeline.GetClock(), &clock);
    EXPECT_TRUE(timeline.IsPaused());
    EXPECT_EQ(timeline.GetInterval().GetStart(), 0);
    EXPECT_EQ(timeline.GetInterval().GetEnd(), 10000);
    EXPECT_EQ(timeline.GetSlotCount(), 0u);
    EXPECT_EQ(timeline.GetStoredTime(), 0);

    ProbeComplex a("A");
    timeline.SetSlotCount(3);
    timeline.AddItem(0, &a.complex, 0, 100);
    timeline.AddItem(2, &a.complex, 50, 500);
    timeline.SetPaused(false);
    timeline.GetInterval().Set(100, 200);
    timeline.Reset();
    EXPECT_TRUE(timeline.IsPaused());
    EXPECT_EQ(timeline.GetInterval().GetStart(), 0);
    EXPECT_EQ(timeline.GetInterval().GetEnd(), 10000);
    ASSERT_EQ(timeline.GetSlotCount(), 3u);
    for (size_t s = 0; s < 3; ++s) EXPECT_TRUE(timeline.GetSlot(s).m_aItems.IsEmpty());
    EXPECT_EQ(Active(timeline, 0, 50), -1);
}

// Two items with a gap: every boundary, played forwards, backwards and jumping.
TEST(TimeLine, ActiveItemAtBoundariesInAnyOrderOfTimes)
{
    ProbeComplex a("A"), b("B");
    CBKTimeLine timeline;
    timeline.SetSlotCount(1);
    timeline.AddItem(0, &b.complex, 2000, 3000);
    timeline.AddItem(0, &a.complex, 0, 1000);  // sorted in front

    struct Case {
        int t;
        int item;
    };
    const std::vector<Case> cases = {{-1, -1},  {0, 0},     {999, 0},  {1000, -1}, {1500, -1},
                                     {1999, -1}, {2000, 1}, {2999, 1}, {3000, -1}, {50000, -1}};
    for (const Case& c : cases) EXPECT_EQ(Active(timeline, 0, c.t), c.item) << "forwards, t=" << c.t;
    for (auto it = cases.rbegin(); it != cases.rend(); ++it)
        EXPECT_EQ(Active(timeline, 0, it->t), it->item) << "backwards, t=" << it->t;
    const int jumps[][2] = {{2500, 1}, {500, 0}, {3500, -1}, {1500, -1}, {0, 0}, {2000, 1}, {-10, -1}, {999, 0}};
    for (const auto& jump : jumps) EXPECT_EQ(Active(timeline, 0, jump[0]), jump[1]) << "jump, t=" << jump[0];
}

TEST(TimeLine, CursorStepsForwardAndRestartsWhenTimeGoesBack)
{
    ProbeComplex a("A");
    CBKTimeLine timeline;
    timeline.SetSlotCount(1);
    for (int i = 0; i < 5; ++i) timeline.AddItem(0, &a.complex, i * 100, i * 100 + 50);
    EXPECT_EQ(Active(timeline, 0, 320), 3);
    EXPECT_EQ(timeline.GetSlot(0).m_uCursor, 3u);
    EXPECT_EQ(Active(timeline, 0, 370), -1);  // in the gap: the cursor stays
    EXPECT_EQ(timeline.GetSlot(0).m_uCursor, 3u);
    EXPECT_EQ(Active(timeline, 0, 110), 1);  // before the cursor item: from item 0
    EXPECT_EQ(timeline.GetSlot(0).m_uCursor, 1u);
}

// Overlapping items: the newest of equal starts comes first; an item the
// cursor rests on wins while it contains the time.
TEST(TimeLine, OverlappingItems)
{
    ProbeComplex a("A"), b("B"), c("C");
    CBKTimeLine timeline;
    timeline.SetSlotCount(1);
    timeline.AddItem(0, &a.complex, 0, 5000);
    timeline.AddItem(0, &b.complex, 1000, 2000);
    timeline.AddItem(0, &c.complex, 1000, 1500);
    const auto& items = timeline.GetSlot(0).m_aItems;
    ASSERT_EQ(items.GetSize(), 3u);
    EXPECT_EQ(items[1].m_pComplex, &c.complex) << "newest of equal starts first";
    EXPECT_EQ(items[2].m_pComplex, &b.complex);

    EXPECT_EQ(Active(timeline, 0, 1200), 0) << "the long item holds the cursor";
    EXPECT_EQ(Active(timeline, 0, 4000), 0);
    timeline.Render(1200, false);
    EXPECT_EQ(Trace(), "A@1200");
}

TEST(TimeLine, RenderRunsOneItemPerSlotWithItsIntervalAsContext)
{
    ProbeComplex a("A"), b("B"), c("C");
    CBKTimeLine timeline;
    timeline.SetSlotCount(3);
    timeline.AddItem(0, &a.complex, 0, 1000);
    timeline.AddItem(0, &b.complex, 2000, 3000);
    timeline.AddItem(2, &c.complex, 500, 2500);
    Calls().clear();

    timeline.Render(1500, false);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].item, &timeline.GetSlot(2).m_aItems[0].m_CInterval);
    EXPECT_EQ(Trace(), "C@1500") << "nothing from slot 0 in its gap";
    timeline.Render(2499, true);
    EXPECT_EQ(Trace(), "B@2499 C@2499") << "slots in order";
    timeline.Render(2500, false);
    EXPECT_EQ(Trace(), "B@2500");

    // The stored current time at or beyond the end renders nothing.
    timeline.SetCurrentTime(10000);
    timeline.Render(2500, false);
    EXPECT_EQ(Trace(), "");
    timeline.SetCurrentTime(9999);
    timeline.Render(2500, false);
    EXPECT_EQ(Trace(), "B@2500");
}

// Editing a slot the cursor points into: every lookup afterwards is exact.
TEST(TimeLine, EditsWhileTheCursorPointsIntoTheSlot)
{
    ProbeComplex a("A"), b("B"), c("C"), d("D");
    CBKTimeLine timeline;
    timeline.SetSlotCount(2);
    timeline.AddItem(0, &a.complex, 0, 1000);
    timeline.AddItem(0, &b.complex, 2000, 3000);
    timeline.AddItem(0, &c.complex, 4000, 5000);

    timeline.Render(4500, false);
    EXPECT_EQ(Trace(), "C@4500");
    // Inserting before the cursor item shifts it.
    timeline.AddItem(0, &d.complex, 3000, 3900);
    timeline.Render(4600, false);
    EXPECT_EQ(Trace(), "C@4600");
    timeline.Render(3100, false);
    EXPECT_EQ(Trace(), "D@3100");

    // Erasing the item under the cursor, and the last item (cursor beyond the end).
    timeline.EraseItem(0, 2);  // D
    timeline.Render(3100, false);
    EXPECT_EQ(Trace(), "");
    timeline.Render(4700, false);
    EXPECT_EQ(Trace(), "C@4700");
    timeline.EraseItem(0, 2);  // C, the cursor item
    timeline.Render(4700, false);
    EXPECT_EQ(Trace(), "");
    timeline.Render(2100, false);
    EXPECT_EQ(Trace(), "B@2100");

    // Update: new interval in the same slot, then a move to another slot.
    timeline.UpdateItem(0, 1, 0, -300, -100);  // B now in front of A
    EXPECT_EQ(timeline.GetSlot(0).m_aItems[0].m_pComplex, &b.complex);
    timeline.Render(2100, false);
    EXPECT_EQ(Trace(), "");
    timeline.Render(-200, false);
    EXPECT_EQ(Trace(), "B@-200");
    timeline.UpdateItem(0, 0, 1, 6000, 7000);
    EXPECT_EQ(timeline.GetSlot(0).m_aItems.GetSize(), 1u);
    timeline.Render(150, false);
    EXPECT_EQ(Trace(), "A@150");
    timeline.Render(6500, false);
    EXPECT_EQ(Trace(), "B@6500");

    // Replace: both slots now name the survivor.
    timeline.ReplaceComplex(&b.complex, &a.complex);
    timeline.Render(6600, false);
    EXPECT_EQ(Trace(), "A@6600");
}

TEST(TimeLine, RefusedEditsChangeNothing)
{
    ProbeComplex a("A");
    CBKTimeLine timeline;
    timeline.SetSlotCount(2);
    timeline.AddItem(0, &a.complex, 0, 1000);
    const char* bounds = "Index out of bounds";
    EXPECT_EQ(MessageOf([&] { timeline.AddItem(2, &a.complex, 0, 10); }), bounds);
    EXPECT_EQ(MessageOf([&] { timeline.EraseItem(0, 1); }), bounds);
    EXPECT_EQ(MessageOf([&] { timeline.EraseItem(5, 0); }), bounds);
    EXPECT_EQ(MessageOf([&] { timeline.UpdateItem(0, 1, 0, 0, 10); }), bounds);
    EXPECT_EQ(MessageOf([&] { timeline.UpdateItem(0, 0, 2, 0, 10); }), bounds);
    EXPECT_EQ(MessageOf([&] { timeline.UpdateItem(0, 0, 1, 500, 500); }), "Interval's length has been set negative!");
    EXPECT_EQ(MessageOf([&] { timeline.AddItem(1, &a.complex, 10, 5); }), "Interval's length has been set negative!");
    EXPECT_EQ(MessageOf([&] { timeline.FindActive(2, 0); }), bounds);
    ASSERT_EQ(timeline.GetSlot(0).m_aItems.GetSize(), 1u);
    EXPECT_EQ(timeline.GetSlot(0).m_aItems[0].m_CInterval.GetEnd(), 1000);
    EXPECT_TRUE(timeline.GetSlot(1).m_aItems.IsEmpty());

    // Fewer slots drop the items of the removed ones.
    timeline.AddItem(1, &a.complex, 0, 10);
    timeline.SetSlotCount(1);
    EXPECT_EQ(timeline.GetSlotCount(), 1u);
    timeline.SetSlotCount(2);
    EXPECT_TRUE(timeline.GetSlot(1).m_aItems.IsEmpty());
}

}  // namespace
}  // namespace TimeLineTest
