// The keyframe controllers: hold, linear and Catmull-Rom values between and
// around their keys, key making, and the editing operations on the keys.
#include <cmath>

#include "ControllerTestSupport.h"

namespace ControllerTest {
namespace {

using Keys = std::vector<std::pair<int, const char*>>;

void AddKeys(CBKKeyFrameable& keys, const Keys& list)
{
    for (const auto& [time, text] : list) keys.AddKeyFrame(time, text);
}

// Evaluates one controller attached to a target of the kind at the times in
// order (the key cursor carries over, as in playback).
struct KeyCase {
    const char* note;
    EKind kind;
    Keys keys;
    std::vector<std::pair<int, double>> samples;
    std::vector<std::pair<const char*, const char*>> params = {};
};

template <class C, class Obj>
void RunKeyCase(const KeyCase& c)
{
    C controller;
    SetParams(controller, c.params);
    Target<Obj> target;
    controller.AttachTo(&target.param);
    AddKeys(controller, c.keys);
    for (const auto& [time, expected] : c.samples) {
        Eval(controller, time);
        ExpectSample(static_cast<double>(target.value.Get()), c.kind, expected,
                     std::string(c.note) + " t=" + std::to_string(time));
    }
}

template <class C>
void RunKeyCases(const std::vector<KeyCase>& cases)
{
    for (const KeyCase& c : cases) {
        switch (c.kind) {
            case EKind::eFloat: RunKeyCase<C, CBKFloat>(c); break;
            case EKind::eInt: RunKeyCase<C, CBKInt>(c); break;
            case EKind::eUInt: RunKeyCase<C, CBKUInt>(c); break;
        }
    }
}

TEST(HoldController, HoldsTheKeyFoundForTheTime)
{
    RunKeyCases<CHoldValueController>({
        {"steps",
         EKind::eInt,
         {{100, "1"}, {200, "2"}, {300, "3"}},
         // A key takes over just after its own time; before the first key the first holds.
         {{0, 1}, {100, 1}, {150, 1}, {250, 2}, {300, 2}, {301, 3}, {5000, 3}, {150, 1}, {-50, 1}}},
        {"one key", EKind::eFloat, {{500, "2.5"}}, {{0, 2.5}, {500, 2.5}, {900, 2.5}}},
        {"unsigned", EKind::eUInt, {{0, "4294967295"}, {10, "7"}}, {{5, 4294967295.0}, {11, 7}}},
    });
}

TEST(HoldController, DrivesBooleansAndEnumerations)
{
    CHoldValueController hold;
    Target<CBKBool> flag;
    hold.AttachTo(&flag.param);
    AddKeys(hold, {{0, "false"}, {100, "true"}});
    Eval(hold, 150);
    EXPECT_TRUE(flag.value.Get());
    Eval(hold, 50);
    EXPECT_FALSE(flag.value.Get());

    // Enumeration keys are made from the target, so they know its items.
    CHoldValueController choose;
    Target<CBKEnum> mode;
    mode.value.AddItem(0, "Off");
    mode.value.AddItem(1, "Half");
    mode.value.AddItem(2, "Full");
    choose.AttachTo(&mode.param);
    AddKeys(choose, {{0, "Full"}, {100, "Half"}});
    Eval(choose, 50);
    EXPECT_EQ(mode.value.GetKey(), 2);
    Eval(choose, 150);
    EXPECT_STREQ(mode.value.ToString(), "Half");
    EXPECT_EQ(ErrorOf([&] { choose.AddKeyFrame(200, "Double"); }).find("Couldn't create enum"), 0u);
    EXPECT_EQ(choose.GetKeyFrameCount(), 2u);
}

TEST(HoldController, StrictUpdatingWritesEveryFrameOtherwiseOnlyChanges)
{
    for (bool strict : {true, false}) {
        CHoldValueController hold;
        hold.GetParamByName("Strict Updating")->SetFromString(strict ? "true" : "false");
        Target<CBKInt> target;
        hold.AttachTo(&target.param);
        AddKeys(hold, {{0, "5"}, {100, "6"}});
        Eval(hold, 10);
        Eval(hold, 20);
        Eval(hold, 30);
        EXPECT_EQ(target.value.Get(), 5);
        EXPECT_EQ(target.notifications, strict ? 3 : 1) << strict;
        target.value = 9;  // changed from outside: written back either way
        Eval(hold, 40);
        EXPECT_EQ(target.value.Get(), 5);
        EXPECT_EQ(target.notifications, strict ? 4 : 2) << strict;
        Eval(hold, 150);
        EXPECT_EQ(target.value.Get(), 6);
        EXPECT_EQ(target.notifications, strict ? 5 : 3) << strict;
    }
}

TEST(KeyFrameControllers, LeaveTheTargetAloneWithoutKeysOrWithAnotherType)
{
    CHoldValueController hold;
    CLinearInterpolatorController linear;
    CCatmullRomController spline;
    for (IController* controller : std::initializer_list<IController*>{&hold, &linear, &spline}) {
        const std::string name = controller->GetTypeName()->c_str();
        CBKKeyFrameable& keys = *controller->GetKeyFrameable();
        EXPECT_EQ(ErrorOf([&] { keys.AddKeyFrame(0, "1"); }), "Couldn't create keyframe!") << name;

        Target<CBKInt> target;
        target.value = 3;
        controller->AttachTo(&target.param);
        Eval(*controller, 10);
        EXPECT_EQ(target.value.Get(), 3) << name;
        EXPECT_EQ(target.notifications, 0) << name;

        // Keys made for the int target are not written into a float target.
        AddKeys(keys, {{0, "1"}, {100, "2"}});
        Target<CBKFloat> other;
        other.value = 0.5f;
        controller->AttachTo(&other.param);
        for (int time : {-10, 50, 200}) Eval(*controller, time);
        EXPECT_EQ(other.value.Get(), 0.5f) << name;

        // A type the controller does not drive.
        Target<CBKWord> unsupported;
        unsupported.value = static_cast<unsigned short>(4);
        controller->AttachTo(&unsupported.param);
        AddKeys(keys, {{50, "8"}});
        for (int time : {-10, 50, 200}) Eval(*controller, time);
        EXPECT_EQ(unsupported.value.Get(), 4) << name;
        EXPECT_EQ(unsupported.notifications, 0) << name;
    }
}

TEST(LinearInterpolator, InterpolatesBetweenKeys)
{
    RunKeyCases<CLinearInterpolatorController>({
        // The float product 10 * 0.7f rounds to 7.
        {"int", EKind::eInt, {{0, "0"}, {100, "10"}},
         {{-5, 0}, {0, 0}, {30, 3}, {70, 7}, {99, 9}, {100, 10}, {150, 10}, {50, 5}}},
        // The difference is signed: (0 - 10) * f.
        {"unsigned falling", EKind::eUInt, {{0, "10"}, {100, "0"}}, {{50, 5}, {25, 8}, {75, 3}}},
        // Beyond 2^31 apart: the difference is still taken whole.
        {"unsigned wide", EKind::eUInt, {{0, "0"}, {100, "4000000000"}}, {{50, 2000000000.0}}},
        {"float", EKind::eFloat, {{0, "0"}, {100, "1"}, {300, "-1"}}, {{25, 0.25}, {200, 0.0}, {250, -0.5}}},
        {"one key", EKind::eFloat, {{50, "4"}}, {{0, 4}, {50, 4}, {100, 4}}},
        // The newer key of equal time comes first: it holds before, the older one from then on.
        {"all keys at one time", EKind::eInt, {{50, "1"}, {50, "2"}}, {{0, 2}, {50, 1}, {60, 1}}},
    });
}

TEST(LinearInterpolator, InterpolatesColourComponents)
{
    CLinearInterpolatorController linear;
    Target<Color> target;
    linear.AttachTo(&target.param);
    AddKeys(linear, {{0, "4278190080"}, {100, "16711935"}});  // opaque black, then clear magenta
    Eval(linear, 50);
    EXPECT_FLOAT_EQ(target.value.GetR(), 0.5f);
    EXPECT_FLOAT_EQ(target.value.GetG(), 0.0f);
    EXPECT_FLOAT_EQ(target.value.GetB(), 0.5f);
    EXPECT_FLOAT_EQ(target.value.GetA(), 0.5f);
    // The packed value follows the components (trunc(0.5 * 255) = 0x7F each).
    EXPECT_EQ(target.value.GetPacked(), 0x7F7F007Fu);
    EXPECT_EQ(target.notifications, 1);
    Eval(linear, 100);
    EXPECT_EQ(target.value.GetPacked(), 0x00FF00FFu);
}

TEST(LinearInterpolator, KeysOfEqualTimeNeverDivideByZero)
{
    // Playing at 150 leaves the cursor on the key at 100; a new key at 100
    // goes before it, so the key found for t = 100 is followed by a key of
    // the same time.
    CLinearInterpolatorController linear;
    Target<CBKFloat> target;
    linear.AttachTo(&target.param);
    AddKeys(linear, {{0, "0"}, {100, "10"}, {200, "20"}});
    Eval(linear, 150);
    EXPECT_FLOAT_EQ(target.value.Get(), 15.0f);
    linear.AddKeyFrame(100, "50");
    Eval(linear, 100);
    EXPECT_FALSE(std::isnan(target.value.Get()));
    EXPECT_FLOAT_EQ(target.value.Get(), 50.0f);
    Eval(linear, 150);
    EXPECT_FLOAT_EQ(target.value.Get(), 15.0f);
}

TEST(CatmullRom, FollowsTheSplineWithRepeatedEnds)
{
    RunKeyCases<CCatmullRomController>({
        // Evenly spaced points on a line stay on it inside the list.
        {"line", EKind::eFloat, {{0, "0"}, {100, "10"}, {200, "20"}, {300, "30"}},
         // At 50 the first key repeats: 10 * 0.5625 + 20 * -0.0625.
         {{150, 15.0}, {50, 4.375}, {-1, 0.0}, {300, 30.0}, {400, 30.0}}},
        // Two keys: both outer points repeat, f = 0.25 gives 10 * (0.2265625 - 0.0234375).
        {"two keys", EKind::eFloat, {{0, "0"}, {100, "10"}}, {{50, 5.0}, {25, 2.03125}}},
        {"two keys int", EKind::eInt, {{0, "0"}, {100, "10"}}, {{25, 2}}},
        // Tension 1: s = 0, the Hermite curve with flat tangents: 10 * (3f^2 - 2f^3).
        {"tension one", EKind::eFloat, {{0, "0"}, {100, "10"}}, {{25, 1.5625}}, {{"Tension", "1"}}},
        // The spline dips below a flat start before a rise: -62.5.
        {"overshoot int", EKind::eInt, {{0, "0"}, {100, "0"}, {200, "1000"}, {300, "1000"}}, {{50, -62}, {150, 500}}},
        {"overshoot unsigned", EKind::eUInt, {{0, "0"}, {100, "0"}, {200, "1000"}, {300, "1000"}},
         {{50, 4294967234.0}}},
    });
}

TEST(KeyFrameControllers, KeyEditingAsTheCommandsUseIt)
{
    CHoldValueController hold;
    CLinearInterpolatorController linear;
    CCatmullRomController spline;
    for (IController* controller : std::initializer_list<IController*>{&hold, &linear, &spline}) {
        const std::string name = controller->GetTypeName()->c_str();
        ASSERT_TRUE(controller->IsKeyFrameable()) << name;
        CBKKeyFrameable& keys = *controller->GetKeyFrameable();
        Target<CBKInt> target;
        controller->AttachTo(&target.param);
        keys.AddKeyFrame(100, "10");
        keys.AddKeyFrame(0, "5");
        EXPECT_STREQ(keys.GetKeyFramesText().c_str(), "0;5;100;10;") << name;
        keys.UpdateKeyFrame(0, 200, "7");  // moves behind the other key
        EXPECT_STREQ(keys.GetKeyFramesText().c_str(), "100;10;200;7;") << name;
        Eval(*controller, 300);
        EXPECT_EQ(target.value.Get(), 7) << name;
        keys.RemoveKeyFrameAt(1);
        EXPECT_EQ(ErrorOf([&] { keys.RemoveKeyFrameAt(1); }), "Index out of bounds") << name;
        Eval(*controller, 300);
        EXPECT_EQ(target.value.Get(), 10) << name;
    }
}

}  // namespace
}  // namespace ControllerTest
