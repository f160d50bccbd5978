// Track evaluation: the fixed points, the blends, and the cached segment walk
// against a fresh search.
#include "engine/scene/AnimationController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/engine/scene/SceneFileSamples.h"

using namespace molvar;

namespace {

TEST(AnimationController, FixedPointsAndBlends)
{
    AnimationControllerFloat track;
    float value = -7.0f;
    // With no keys, Evaluate returns false and leaves value untouched, which the -7 sentinel
    // shows.
    EXPECT_FALSE(track.Evaluate(1.0f, value)) << "no keys";
    EXPECT_EQ(value, -7.0f);

    // With a single key, the same value comes out before, at and after the key's time.
    track.Read({{1.0f, 10.0f}});
    for (float t : {0.0f, 1.0f, 5.0f}) {
        ASSERT_TRUE(track.Evaluate(t, value));
        EXPECT_EQ(value, 10.0f) << "one key at " << t;
    }

    track.Read({{1.0f, 10.0f}, {2.0f, 20.0f}, {4.0f, 0.0f}});
    struct Case {
        float time, expected;
    };
    // Times outside the keys clamp to the end values, and times in between are linear. For
    // example, 1.5 is halfway from 10 to 20, giving 15. Likewise 3 is halfway from 20 at time 2 to
    // 0 at time 4, giving 10.
    for (const Case& c : {Case{0.5f, 10.0f}, Case{1.0f, 10.0f}, Case{1.5f, 15.0f}, Case{2.0f, 20.0f}, Case{3.0f, 10.0f},
                          Case{4.0f, 0.0f}, Case{9.0f, 0.0f}}) {
        ASSERT_TRUE(track.Evaluate(c.time, value));
        EXPECT_FLOAT_EQ(value, c.expected) << "t = " << c.time;
    }

    // Negative times leave float and vector targets alone, not transforms.
    value = -7.0f;
    // A negative time returns false here and leaves the sentinel.
    EXPECT_FALSE(track.Evaluate(-0.5f, value));
    EXPECT_EQ(value, -7.0f);
    AnimationControllerVec vec;
    vec.Read({{0.0f, {1, 2, 3}}, {2.0f, {3, 2, 1}}});
    std::array<float, 3> v{9, 9, 9};
    EXPECT_FALSE(vec.Evaluate(-1.0f, v));
    EXPECT_EQ(v, (std::array<float, 3>{9, 9, 9}));
    ASSERT_TRUE(vec.Evaluate(0.5f, v));
    // Time 0.5 is a quarter of the way from 0 to 2, so the first entry is 1 + 0.25 × (3 − 1) =
    // 1.5.
    EXPECT_EQ(v, (std::array<float, 3>{1.5f, 2.0f, 2.5f}));

    AnimationControllerTM tm;
    tm.Read(test::Track(2, 0.0f));
    Matrix16 m{};
    // Unlike float and vector tracks, a transform track evaluates a negative time, giving the
    // first key's matrix.
    ASSERT_TRUE(tm.Evaluate(-1.0f, m));
    EXPECT_EQ(m, tm.GetKeys().front().m_tValue);
    ASSERT_TRUE(tm.Evaluate(0.25f, m));
    const Matrix16& a = tm.GetKeys()[0].m_tValue;
    const Matrix16& b = tm.GetKeys()[1].m_tValue;
    for (int k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ(m[k], (a[k] + b[k]) / 2) << "entry " << k;
    // Writing the keys back reproduces the input track exactly.
    EXPECT_EQ(tm.Write(), test::Track(2, 0.0f)) << "keys and the flag byte written back";
}

TEST(AnimationController, TheCachedWalkEqualsAFreshSearch)
{
    std::mt19937 random(5);
    std::vector<AnimationKey<float>> keys;
    float time = -3.0f;
    // The 200 keys have strictly increasing times, each 0.01 to 1 after the previous one, starting
    // above −3.
    for (int k = 0; k < 200; ++k) {
        time += std::uniform_real_distribution<float>(0.01f, 1.0f)(random);
        keys.push_back({time, std::uniform_real_distribution<float>(-5, 5)(random)});
    }
    // A single controller serves every time, so its cached segment carries over between calls.
    // Each fresh controller starts with no cache.
    AnimationController<float> cached(false);
    cached.SetKeys(keys);
    // Times reach beyond both the first and the last key, so clamping is exercised too.
    std::uniform_real_distribution<float> anywhere(-5.0f, time + 2.0f), step(-0.5f, 1.0f);
    float t = 0.0f;
    for (int i = 0; i < 10000; ++i) {
        // Mostly small steps forward and back, sometimes a jump.
        t = (i % 10 == 0) ? anywhere(random) : std::clamp(t + step(random), -5.0f, time + 2.0f);
        float got = 0.0f;
        ASSERT_TRUE(cached.Evaluate(t, got));
        AnimationController<float> fresh(false);
        fresh.SetKeys(keys);
        float expected = 0.0f;
        ASSERT_TRUE(fresh.Evaluate(t, expected));
        ASSERT_EQ(got, expected) << "t = " << t;
        // Strictly inside the keys, the cached segment i must satisfy keys[i].m_fTime ≤ t <
        // keys[i+1].m_fTime.
        if (t > keys.front().m_fTime && t < keys.back().m_fTime) {
            const std::size_t segment = cached.GetCachedSegment();
            ASSERT_LE(keys[segment].m_fTime, t);
            ASSERT_LT(t, keys[segment + 1].m_fTime);
        }
    }
}

}  // namespace
