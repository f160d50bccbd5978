// The beat generator: beat arithmetic, shapes, offsets, patterns, the
// integer rules, and a beat of no length.
#include "ControllerTestSupport.h"

namespace ControllerTest {
namespace {

// A case gives the parameters set by name, the kind of target, and (time, value) samples taken
// from one controller in order.
struct SynchCase {
    const char* note;
    std::vector<std::pair<const char*, const char*>> params;
    EKind kind;
    std::vector<std::pair<int, double>> samples;  // (time, value)
};

TEST(Syncher, BeatsShapesAndPatterns)
{
    // The beat is Metrum Length over Beat, and phase counts from Metrum Offset. With an offset of
    // 100, t = 150 is 50 ms into a 250 ms beat, giving 0.2. With a 300 ms metrum of three beats, t
    // = 150 is halfway through a 100 ms beat. In the pattern row, 1600 / 250 = 6 falls on digit 6
    // mod 4 = 2 of "1020", so the value is 2.
    const std::vector<SynchCase> cases = {
        // 1000 ms metrum, 4 beats: 250 ms per beat.
        {"ramp up", {{"Type", "Ramp Up"}}, EKind::eFloat,
         {{0, 0.0}, {50, 0.2}, {100, 0.4}, {150, 0.6}, {200, 0.8}, {250, 0.0}, {300, 0.2}, {1050, 0.2}}},
        {"hold", {{"Amplify", "3"}, {"Min Value", "1"}}, EKind::eFloat, {{0, 4.0}, {123, 4.0}, {999, 4.0}}},
        {"ramp down", {{"Type", "Ramp Down"}}, EKind::eFloat, {{50, -0.2}, {200, -0.8}}},
        {"ramp up reverse", {{"Type", "Ramp Up Reverse"}}, EKind::eFloat, {{0, 1.0}, {50, 0.8}}},
        {"ramp down reverse", {{"Type", "Ramp Down Reverse"}}, EKind::eFloat, {{0, -1.0}, {50, -0.8}}},
        {"offset", {{"Type", "Ramp Up"}, {"Metrum Offset", "100"}}, EKind::eFloat,
         {{50, 0.0}, {100, 0.0}, {150, 0.2}, {-20, 0.0}}},
        {"before zero", {{"Type", "Ramp Up"}}, EKind::eFloat, {{-100, 0.0}}},
        {"three beats of 100", {{"Type", "Ramp Up"}, {"Metrum Length", "300"}, {"Beat", "3"}}, EKind::eFloat,
         {{50, 0.5}, {150, 0.5}, {299, 0.99}}},
        // Of every four beats: x1, x0, x2, x0.
        {"pattern", {{"Advanced Synching", "true"}, {"Beat Pattern (130024..)", "1020"}}, EKind::eFloat,
         {{0, 1.0}, {250, 0.0}, {500, 2.0}, {750, 0.0}, {1000, 1.0}, {1600, 2.0}}},
        {"pattern with a ramp", {{"Type", "Ramp Up"}, {"Advanced Synching", "true"}, {"Beat Pattern (130024..)", "13"}},
         EKind::eFloat, {{50, 0.2}, {300, 0.6}}},
        {"pattern while switched off", {{"Beat Pattern (130024..)", "0"}}, EKind::eFloat, {{0, 1.0}}},
        // int: trunc(x * Amplify) + trunc(Min Value) = trunc(2.6) + trunc(2.7) = 4, not trunc(5.3).
        {"int sums truncated parts", {{"Type", "Ramp Up"}, {"Amplify", "13"}, {"Min Value", "2.7"}}, EKind::eInt,
         {{50, 4.0}}},
        {"int below zero", {{"Type", "Ramp Down"}, {"Amplify", "10"}}, EKind::eInt, {{150, -6.0}}},
        // -2 as a 64-bit integer, low 32 bits
        {"unsigned wraps", {{"Type", "Ramp Down"}, {"Amplify", "10"}}, EKind::eUInt, {{50, 4294967294.0}}},
        {"unsigned", {{"Type", "Ramp Up"}, {"Amplify", "10"}, {"Min Value", "5"}}, EKind::eUInt, {{100, 9.0}}},
        // A beat of no length writes Min Value alone.
        {"metrum shorter than the beats", {{"Metrum Length", "3"}, {"Min Value", "2.5"}}, EKind::eFloat,
         {{0, 2.5}, {700, 2.5}}},
        {"no beats", {{"Beat", "0"}, {"Min Value", "-3.5"}}, EKind::eInt, {{10, -3.0}}},
    };
    // Each case starts from a fresh controller. Within a case the controller is kept, but every
    // sample is written into a fresh target that Sample attaches and detaches.
    for (const SynchCase& c : cases) {
        CSynchController synch;
        SetParams(synch, c.params);
        for (const auto& [time, expected] : c.samples)
            ExpectSample(Sample(synch, c.kind, time), c.kind, expected,
                         std::string(c.note) + " t=" + std::to_string(time));
    }
}

TEST(Syncher, PatternTextTakesDigitsOnly)
{
    CSynchController synch;
    CBKParam* pattern = synch.GetParamByName("Beat Pattern (130024..)");
    // Six digits give a pattern of six entries, the last being 4.
    pattern->SetFromString("130024");
    EXPECT_EQ(synch.GetPattern().GetSize(), 6u);
    EXPECT_EQ(synch.GetPattern()[5], 4);
    // A sign, a decimal point and a space are rejected just like a letter, since only digits are
    // accepted.
    for (const char* text : {"12a3", "12 3", "1.5", "-1"}) {
        EXPECT_EQ(ErrorOf([&] { pattern->SetFromString(text); }), "Only numbers are allowed!") << text;
    }
    // The digits before the bad character are kept.
    ErrorOf([&] { pattern->SetFromString("12a3"); });
    // Parsing stops at the bad character without clearing what came before, so "12a3" leaves the
    // entries 1 and 2.
    ASSERT_EQ(synch.GetPattern().GetSize(), 2u);
    EXPECT_EQ(synch.GetPattern()[0], 1);
    EXPECT_EQ(synch.GetPattern()[1], 2);
    // Empty text is accepted and clears the pattern.
    pattern->SetFromString("");
    EXPECT_TRUE(synch.GetPattern().IsEmpty());
}

TEST(Syncher, WritesNothingUntilAttachedAndNotifiesEveryWrite)
{
    CSynchController synch;
    Eval(synch, 100);  // not attached: nothing to do
    Target<CBKFloat> target;
    target.value = 7.0f;
    synch.AttachTo(&target.param);
    Eval(synch, 100);
    Eval(synch, 200);
    // With default parameters the held output is 1, yet both writes are notified: each evaluation
    // writes and notifies whether or not the value changed.
    EXPECT_EQ(target.value.Get(), 1.0f);
    EXPECT_EQ(target.notifications, 2);

    // A word target is not among the types the beat generator drives, so it keeps 9 and gets no
    // notification.
    Target<CBKWord> unsupported;
    unsupported.value = static_cast<unsigned short>(9);
    synch.AttachTo(&unsupported.param);
    Eval(synch, 100);
    EXPECT_EQ(unsupported.value.Get(), 9);
    EXPECT_EQ(unsupported.notifications, 0);
}

}  // namespace
}  // namespace ControllerTest
