// Keyframe lists: insertion order, debug-log listing, cursor search, update
// and removal.
#include <gtest/gtest.h>

#include "DemoSysTestSupport.h"
#include "bkcode/common/BKException.h"

namespace DemoSysTest {
namespace {

using Brakko::Data::Exceptions::CBKException;

// Copies the listing into a std::string so EXPECT_EQ compares the text rather than pointers; each
// key appears as "time;value.;" in list order.
std::string Keys(const CBKKeyFrameable& keys) { return keys.GetKeyFramesText().c_str(); }

// Adding 100, then 50, then 100 again shows the sort rule: 50 goes in front of 100, and the second
// 100 goes before the first, so among equal times the newest comes first.
TEST(KeyFrames, InsertKeepsTimeOrderNewestFirstAndLogsTheList)
{
    // Collects the debug-level log so that the listing written after each insertion can be
    // compared line by line.
    LogCapture debug(CBKLog::eDebug);
    TestController keys;
    keys.AddKeyFrame(100, "1");
    keys.AddKeyFrame(50, "2");
    keys.AddKeyFrame(100, "3");
    EXPECT_EQ(Keys(keys), "50;2.;100;3.;100;1.;");
    // The first key into the empty list is logged as a push-back and later ones as inserts; each
    // add is followed by a dump of every key with its index.
    EXPECT_EQ(debug.text(),
              "pushbacking keyframe. new count: 1\r\n"
              "kf 0: 100/1.\r\n"
              "Inserting keyframe. new count: 2\r\n"
              "kf 0: 50/2.\r\n"
              "kf 1: 100/1.\r\n"
              "Inserting keyframe. new count: 3\r\n"
              "kf 0: 50/2.\r\n"
              "kf 1: 100/3.\r\n"
              "kf 2: 100/1.\r\n");
}

TEST(KeyFrames, FindWalksTheCursorBothWays)
{
    TestController keys;
    // Searching an empty list throws instead of returning a key.
    EXPECT_THROW(keys.FindKeyFrame(0), CBKException);
    for (int time : {0, 50, 100}) keys.AddKeyFrame(time, "0");
    struct Case {
        int time;
        int expected;
    };
    // In sequence: forward, far forward, back before the start, back again.
    const Case cases[] = {{75, 50}, {500, 100}, {-10, 0}, {10, 0}, {60, 50}, {100, 50}, {101, 100}, {49, 0}};
    // The cases run in order, so each search starts from where the cursor was left by the one
    // before. The expected values are the last key whose time is below t, or the first key for a
    // time before the start: 100 gives 50 while 101 gives 100.
    for (const Case& c : cases) EXPECT_EQ(keys.FindKeyFrame(c.time).first, c.expected) << "t=" << c.time;
}

TEST(KeyFrames, UpdateMovesAndRemoveFreesTheRightKeyFrame)
{
    TestController keys;
    keys.AddKeyFrame(0, "1");
    keys.AddKeyFrame(100, "2");
    keys.AddKeyFrame(100, "3");  // index 1 now; the older 100 is index 2
    keys.FindKeyFrame(1000);     // cursor on the last key

    keys.UpdateKeyFrame(2, 100, "4");  // same time: value only
    EXPECT_EQ(Keys(keys), "0;1.;100;3.;100;4.;");
    keys.UpdateKeyFrame(2, 50, "5");   // moved by index, not by time
    EXPECT_EQ(Keys(keys), "0;1.;50;5.;100;3.;");
    // Index 3 is one past the three keys, so the update is refused.
    EXPECT_THROW(keys.UpdateKeyFrame(3, 0, "1"), CBKException);

    // Removes 100/3, the last key, which the cursor was resting on.
    keys.RemoveKeyFrameAt(2);
    EXPECT_EQ(keys.FindKeyFrame(1000).first, 50);  // cursor stayed inside the list
    // Removes by time, so this drops the key at 0 and leaves only 50/5.
    keys.RemoveKeyFrame(0);
    keys.RemoveKeyFrame(12345);  // no such time: nothing
    EXPECT_EQ(Keys(keys), "50;5.;");
    try {
        // Only index 0 exists now.
        keys.RemoveKeyFrameAt(1);
        FAIL();
    } catch (const CBKException& e) {
        EXPECT_STREQ(e.GetMessage(), "Index out of bounds");
    }
    EXPECT_THROW(keys.GetKeyFrame(1), CBKException);
}

// CBKKeyFrameable on its own creates no keyframe: AddKeyFrame throws and the count stays zero.
// FindKeyFrame on the empty list then throws with a different message.
TEST(KeyFrames, WithoutAMakerNothingIsCreated)
{
    class Bare : public CBKKeyFrameable {
    } keys;
    try {
        keys.AddKeyFrame(0, "1");
        FAIL();
    } catch (const CBKException& e) {
        EXPECT_STREQ(e.GetMessage(), "Couldn't create keyframe!");
    }
    EXPECT_EQ(keys.GetKeyFrameCount(), 0u);
    try {
        keys.FindKeyFrame(0);
        FAIL();
    } catch (const CBKException& e) {
        EXPECT_STREQ(e.GetMessage(), "No keyframe available!");
    }
}

}  // namespace
}  // namespace DemoSysTest
