// Sine and the two noise controllers: values at chosen times, worked out by
// hand from the formulas, on float, int and unsigned int targets.
#include <set>

#include "ControllerTestSupport.h"

namespace ControllerTest {
namespace {

// One sampled check. params are name and value text pairs set on a fresh controller, and kind
// picks the float, int or unsigned target. expected is a double so it can hold unsigned results up
// to 4294967295.
struct WaveCase {
    const char* note;
    std::vector<std::pair<const char*, const char*>> params;
    EKind kind;
    int time;
    double expected;
};

// Each case gets its own controller from make, so parameters never carry over from one case to the
// next. The controller is handed back with Release once its sample has been checked, and the
// failure note names the case, the kind and the time.
void RunCases(IController& (*make)(), const std::vector<WaveCase>& cases)
{
    for (const WaveCase& c : cases) {
        IController& controller = make();
        SetParams(controller, c.params);
        ExpectSample(Sample(controller, c.kind, c.time), c.kind, c.expected,
                     std::string(c.note) + " (" + KindName(c.kind) + ", t=" + std::to_string(c.time) + ")");
        controller.Release();
    }
}

// Allocates with new and returns a reference, to fit the factory signature RunCases takes; the
// controller is handed back through Release.
template <class C>
IController& Make()
{
    return *new C();
}

TEST(Sine, ValuesFollowTheFormula)
{
    // With default parameters one period spans 1000 time units: t=250 gives sin(pi/2) = 1 and
    // t=750 gives -1. With Amplitude 4 and Min Value 10 the trough is -4 + 10 = 6, and Min Value
    // 20 lifts the -10 trough to 10.
    RunCases(&Make<CSineController>,
             {
                 {"quarter period", {}, EKind::eFloat, 250, 1.0},
                 {"start", {}, EKind::eFloat, 0, 0.0},
                 {"phase 90", {{"Phase", "90"}}, EKind::eFloat, 0, 1.0},
                 {"frequency 2", {{"Frequency", "2"}}, EKind::eFloat, 125, 1.0},
                 {"amplitude and minimum", {{"Amplitude", "4"}, {"Min Value", "10"}}, EKind::eFloat, 750, 6.0},
                 // sin(pi/4) * 10 = 7.07: truncated
                 {"eighth period", {{"Amplitude", "10"}}, EKind::eInt, 125, 7.0},
                 {"trough", {{"Amplitude", "10"}}, EKind::eInt, 750, -10.0},
                 // -7.07 truncates toward zero
                 {"negative truncates up", {{"Amplitude", "10"}}, EKind::eInt, 625, -7.0},
                 // -10 taken as a 64-bit integer, low 32 bits
                 {"unsigned wraps", {{"Amplitude", "10"}}, EKind::eUInt, 750, 4294967286.0},
                 {"unsigned above zero", {{"Amplitude", "10"}, {"Min Value", "20"}}, EKind::eUInt, 750, 10.0},
             });
}

TEST(Sine, PiIsTheSinglePrecisionConstant)
{
    // sin(3.1415927f) = -(3.1415927410... - pi) = -8.742278e-8, not ~1e-16.
    CSineController sine;
    Target<CBKFloat> target;
    sine.AttachTo(&target.param);
    // t=500 is half a period, so the angle is pi and the result shows which pi constant is used.
    // The 1e-13 tolerance separates the float-constant result from one near 1e-16.
    Eval(sine, 500);
    EXPECT_NEAR(target.value.Get(), -8.742278e-8, 1e-13);
}

TEST(NoiseTable, IsAPermutationStartingAsPublished)
{
    // 256 distinct entries spanning 0 to 255 make the table a permutation of every byte value.
    std::set<int> values(std::begin(g_aNoisePermutation), std::end(g_aNoisePermutation));
    EXPECT_EQ(values.size(), 256u);
    EXPECT_EQ(*values.begin(), 0);
    EXPECT_EQ(*values.rbegin(), 255);
    const int start[] = {151, 160, 137, 91, 90, 15, 131, 13, 201, 95};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(g_aNoisePermutation[i], start[i]) << i;
    EXPECT_EQ(g_aNoisePermutation[255], 180);
}

TEST(IncoherentNoise, StepsThroughTheTable)
{
    // The table index is the step count trunc(t * Frequency / 1000) masked to 8 bits. t=999 stays
    // at step 0, t=2500 is step 2, Frequency 2 at t=500 reaches step 1, and t=256000 is step 256,
    // which masks back to 0.
    RunCases(&Make<CNoiseController>,
             {
                 {"first step", {}, EKind::eFloat, 0, 151.0 / 255},
                 {"end of first step", {}, EKind::eFloat, 999, 151.0 / 255},
                 {"second step", {}, EKind::eFloat, 1000, 160.0 / 255},
                 {"third step", {}, EKind::eFloat, 2500, 137.0 / 255},
                 {"faster", {{"Frequency", "2"}}, EKind::eFloat, 500, 160.0 / 255},
                 {"index wraps at 256", {}, EKind::eFloat, 256000, 151.0 / 255},
                 // trunc(-1) = -1: low 8 bits 255
                 {"before zero", {}, EKind::eFloat, -1000, 180.0 / 255},
                 {"just before zero truncates to 0", {}, EKind::eFloat, -1, 151.0 / 255},
                 // 151/255 * 100 = 59.2
                 {"int", {{"Amplitude", "100"}}, EKind::eInt, 0, 59.0},
                 // 59.2 - 100 = -40.8 -> -40 -> 2^32 - 40
                 {"unsigned", {{"Amplitude", "100"}, {"Min Value", "-100"}}, EKind::eUInt, 0, 4294967256.0},
             });
}

TEST(PerlinNoise, BlendsNeighboursWithTheSmoothStep)
{
    // Between lattice points the value is P[i] + (P[i+1] - P[i]) * s with s = f*f*(3 - 2f). At
    // t=1500, f = 0.5 gives s = 0.5, so the value goes from 160 halfway toward 137 and lands on
    // 148.5.
    RunCases(&Make<CPerlinNoiseController>,
             {
                 {"on a lattice point", {}, EKind::eFloat, 0, 151.0 / 255},
                 // f = 0.5, s = 0.5
                 {"half way", {}, EKind::eFloat, 500, 155.5 / 255},
                 // f = 0.25, s = 0.0625 * 2.5 = 0.15625: 151 + 9 * 0.15625
                 {"quarter way", {}, EKind::eFloat, 250, 152.40625 / 255},
                 {"next lattice point", {}, EKind::eFloat, 1000, 160.0 / 255},
                 {"falling", {}, EKind::eFloat, 1500, 148.5 / 255},
                 // P[255] = 180 blends into P[0] = 151
                 {"neighbour wraps", {}, EKind::eFloat, 255500, 165.5 / 255},
                 // 155.5/255 * 100 = 60.98
                 {"int", {{"Amplitude", "100"}}, EKind::eInt, 500, 60.0},
                 // 60.98 - 70 = -9.02 -> -9 -> 2^32 - 9
                 {"unsigned", {{"Amplitude", "100"}, {"Min Value", "-70"}}, EKind::eUInt, 500, 4294967287.0},
             });
}

}  // namespace
}  // namespace ControllerTest
