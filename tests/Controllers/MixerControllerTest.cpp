// The int and float mixers: operands, weights and operations.
#include "ControllerTestSupport.h"

namespace ControllerTest {
namespace {

// One row of the table: the parameters set by name on both mixers, then the result expected from
// the int mixer, compared exactly, and from the float mixer, compared with a tolerance that grows
// with its size.
struct MixCase {
    const char* note;
    std::vector<std::pair<const char*, const char*>> params;
    double expectedInt;
    double expectedFloat;
};

TEST(Mixer, OperandsWeightsAndOperations)
{
    // Int and float results differ only where truncation or integer division applies. In div, 0.5
    // * 10 = 5 over 0.5 * 20 = 10 gives 0 in the int mixer and 0.5 in the float one. Likewise -15
    // over 4 gives -3 against -3.75.
    const std::vector<MixCase> cases = {
        {"defaults pass Src1", {{"Src1", "7"}, {"Src2", "3"}}, 7, 7},
        // a' = 0.5 * 10, b' = 0.5 * 20
        {"add", {{"Weight", "0.5"}, {"Src1", "10"}, {"Src2", "20"}}, 15, 15},
        {"sub", {{"Weight", "0.5"}, {"Src1", "10"}, {"Src2", "20"}, {"Mixing Op", "Sub"}}, -5, -5},
        {"mul", {{"Weight", "0.5"}, {"Src1", "10"}, {"Src2", "20"}, {"Mixing Op", "Mul"}}, 50, 50},
        {"div", {{"Weight", "0.5"}, {"Src1", "10"}, {"Src2", "20"}, {"Mixing Op", "Div"}}, 0, 0.5},
        {"div rounds toward zero", {{"Weight", "0.5"}, {"Src1", "-30"}, {"Src2", "8"}, {"Mixing Op", "Div"}}, -3, -3.75},
        {"div by zero", {{"Weight", "0.5"}, {"Src1", "10"}, {"Src2 Op", "Zero"}, {"Mixing Op", "Div"}}, 0, 0},
        {"min", {{"Weight", "0.5"}, {"Src1", "10"}, {"Src2", "20"}, {"Mixing Op", "Min"}}, 5, 5},
        {"max", {{"Weight", "0.5"}, {"Src1", "10"}, {"Src2", "20"}, {"Mixing Op", "Max"}}, 10, 10},
        // The int mixer truncates each scaled operand: 0.75 * 1 -> 0.
        {"one", {{"Weight", "0.25"}, {"Src1 Op", "One"}, {"Src2 Op", "Zero"}}, 0, 0.75},
        // Src2 Op DstVal swapped in for the first operand.
        {"swapped", {{"Src1 Op", "DstVal"}, {"Src2", "4"}}, 4, 4},
        // Weight as an operand: truncated to 0 in the int mixer; 0.6 * 0.4 = 0.24.
        {"weight operand", {{"Weight", "0.4"}, {"Src1 Op", "Weight"}, {"Src2 Op", "Zero"}}, 0, 0.6f * 0.4f},
        {"weight one takes Src2", {{"Weight", "1"}, {"Src1", "3"}, {"Src2", "9"}}, 9, 9},
        // 50000 * 50000 does not fit in 32 bits: it wraps.
        {"int overflow wraps",
         {{"Weight", "0.5"}, {"Src1", "100000"}, {"Src2", "100000"}, {"Mixing Op", "Mul"}},
         -1794967296.0, 2.5e9},
    };
    for (const MixCase& c : cases) {
        CIntMixerController intMixer;
        CFloatMixerController floatMixer;
        SetParams(intMixer, c.params);
        SetParams(floatMixer, c.params);
        // The int mixer is sampled at time 0 and the float mixer at 12345, and every row expects
        // the same result at both times.
        ExpectSample(Sample(intMixer, EKind::eInt, 0), EKind::eInt, c.expectedInt, c.note);
        const double mixed = Sample(floatMixer, EKind::eFloat, 12345);
        // An absolute 1e-6 is finer than a float can resolve near 2.5e9, where neighbouring floats
        // are 256 apart, so the tolerance is scaled: 1e-6 * (1 + 2.5e9) is about 2500.
        EXPECT_NEAR(mixed, c.expectedFloat, 1e-6 * (1.0 + std::abs(c.expectedFloat))) << c.note;
    }
}

TEST(Mixer, WritesOnlyItsOwnValueTypeAndNotifies)
{
    CIntMixerController mixer;
    SetParams(mixer, {{"Src1", "4"}});
    Target<CBKFloat> wrongType;
    wrongType.value = 1.5f;
    mixer.AttachTo(&wrongType.param);
    Eval(mixer, 0);
    EXPECT_EQ(wrongType.value.Get(), 1.5f);
    EXPECT_EQ(wrongType.notifications, 0);

    Target<CBKInt> target;
    mixer.AttachTo(&target.param);
    Eval(mixer, 0);
    Eval(mixer, 1000);
    // The value 4 is written and notified at both times: each evaluation notifies, even when the
    // value stays the same.
    EXPECT_EQ(target.value.Get(), 4);
    EXPECT_EQ(target.notifications, 2);
}

}  // namespace
}  // namespace ControllerTest
