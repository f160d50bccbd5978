/*
 * Computes the result r of three wave controllers from their parameters and the demo time in
 * milliseconds: a sine, a table value that jumps once per period, and a smooth blend between
 * neighbouring table values. Each Compute reads only Frequency (the sine also reads Phase) and the
 * given time. The base's Process then scales r by Amplitude and adds Min Value. Both noise kinds
 * reach the shared table through Permutation, so their output repeats every 256 periods.
 */
#include "Controllers/WaveControllers.h"

#include <cmath>

namespace Brakko::DemoSys {

// Read only through Permutation below, which masks the index to 0..255, so every lookup stays
// inside the 256 entries.
const int g_aNoisePermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180,
};

namespace {

// pi as a float, widened: the sine keeps the single-precision constant.
constexpr double kPi = static_cast<double>(3.1415927f);

// The table value at the low 8 bits of i (two's complement for negative i).
inline int Permutation(std::uint64_t i)
{
    return g_aNoisePermutation[i & 0xFF];
}

}  // namespace

// --- Sine ---------------------------------------------------------------------

CSineController::CSineController(IEntityFactory* factory) : CBKWaveController(factory)
{
    // Phase is in degrees, because Compute divides it by 180 and multiplies by pi. It is
    // registered after the base's three parameters.
    m_CPhase = 0;
    m_CPhase.SetRange("[0,360]");
    AddParam(&m_CPhase, "Phase");
}

CBKString* CSineController::GetTypeName()
{
    static CBKString name("Sine");
    return &name;
}

float CSineController::Compute(int time) const
{
    // Worked case: Frequency 1, time 250 and Phase 0 give 2 pi * 250 / 1000 = pi / 2, so r is 1.
    // Phase 90 adds another pi / 2, and r becomes about 0.
    const double angle = 2.0 * kPi * static_cast<double>(m_CFrequency.Get()) * static_cast<double>(time) / 1000.0 +
                         static_cast<double>(m_CPhase.Get()) / 180.0 * kPi;
    return static_cast<float>(std::sin(angle));
}

// --- Incoherent noise ---------------------------------------------------------

CBKString* CNoiseController::GetTypeName()
{
    static CBKString name("Incoherent Noise");
    return &name;
}

float CNoiseController::Compute(int time) const
{
    // Time is in milliseconds, so x counts periods. Frequency 2 at time 1750 gives x = 3.5, and
    // every time within the same whole period maps to the same table index.
    const float x = m_CFrequency.Get() * static_cast<float>(time) / 1000.0f;
    return static_cast<float>(Permutation(static_cast<std::uint64_t>(ControllerValues::TruncToInt64(x)))) / 255.0f;
}

// --- Perlin noise -------------------------------------------------------------

CBKString* CPerlinNoiseController::GetTypeName()
{
    static CBKString name("Perlin Noise");
    return &name;
}

float CPerlinNoiseController::Compute(int time) const
{
    const float x = m_CFrequency.Get() * static_cast<float>(time) / 1000.0f;
    const std::int64_t i = ControllerValues::TruncToInt64(x);
    const float f = x - static_cast<float>(i);
    // Smoothstep weight 3f^2 - 2f^3: f = 0.25 gives 0.15625 and f = 0.5 gives 0.5. Its slope is
    // zero at both ends, so the curve has no kinks at whole periods.
    const float s = f * f * (3.0f - 2.0f * f);
    const float p0 = static_cast<float>(Permutation(static_cast<std::uint64_t>(i)));
    // The index i + 1 is masked as well, so when i is 255 the next value comes from entry 0 and
    // the curve wraps without a jump.
    const float p1 = static_cast<float>(Permutation(static_cast<std::uint64_t>(i) + 1));
    return (p0 + (p1 - p0) * s) / 255.0f;
}

}  // namespace Brakko::DemoSys
