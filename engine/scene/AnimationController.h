// Key-framed tracks: AnimationControllerFloat, AnimationControllerVec and
// AnimationControllerTM (4x4 transforms), evaluated at a time in seconds.
//
// Evaluation: no keys leave the target unchanged, and so does a negative
// time on float and vector tracks. One key, or a time at or before the
// first key, gives the first key; at or after the last, the last key;
// otherwise the keys around t blend linearly, a matrix entry by entry (no
// rotation interpolation). Each track remembers the segment it found last
// and walks from there, so playback that moves forward a little each frame
// costs a step or two. Keys must be in ascending time order, as files hold
// them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/scene/SceneFile.h"

namespace molvar {

template <class Value>
struct AnimationKey {
    float m_fTime = 0.0f;
    Value m_tValue{};
};

template <class Value>
class AnimationController {
public:
    using Key = AnimationKey<Value>;

    // keepBeforeZero: a negative time leaves the target unchanged.
    explicit AnimationController(bool keepBeforeZero) : m_bKeepBeforeZero(keepBeforeZero) {}

    void SetKeys(std::vector<Key> keys)
    {
        m_aKeys = std::move(keys);
        m_uSegment = 0;
    }
    const std::vector<Key>& GetKeys() const { return m_aKeys; }
    std::size_t GetKeyCount() const { return m_aKeys.size(); }

    // Writes the value at t into target; false when it stays unchanged.
    bool Evaluate(float t, Value& target)
    {
        if (m_aKeys.empty() || (m_bKeepBeforeZero && t < 0.0f))
            return false;
        if (m_aKeys.size() == 1 || t <= m_aKeys.front().m_fTime) {
            target = m_aKeys.front().m_tValue;
            return true;
        }
        if (t >= m_aKeys.back().m_fTime) {
            target = m_aKeys.back().m_tValue;
            return true;
        }
        // From here keys[0].time < t < keys[last].time, so the walk stops
        // inside the array.
        std::size_t i = std::min(m_uSegment, m_aKeys.size() - 2);
        while (i > 0 && t < m_aKeys[i].m_fTime)
            --i;
        while (i + 2 < m_aKeys.size() && t >= m_aKeys[i + 1].m_fTime)
            ++i;
        m_uSegment = i;
        const Key& a = m_aKeys[i];
        const Key& b = m_aKeys[i + 1];
        const float s = (t - a.m_fTime) / (b.m_fTime - a.m_fTime);
        target = Blend(a.m_tValue, b.m_tValue, s);
        return true;
    }

    // The segment the last evaluation between two keys used.
    std::size_t GetCachedSegment() const { return m_uSegment; }

private:
    static float Blend(float a, float b, float s) { return a + (b - a) * s; }
    template <std::size_t N>
    static std::array<float, N> Blend(const std::array<float, N>& a, const std::array<float, N>& b, float s)
    {
        std::array<float, N> out;
        for (std::size_t k = 0; k < N; ++k)
            out[k] = a[k] + (b[k] - a[k]) * s;
        return out;
    }

    std::vector<Key> m_aKeys;
    std::size_t m_uSegment = 0;
    bool m_bKeepBeforeZero;
};

class AnimationControllerFloat : public AnimationController<float> {
public:
    AnimationControllerFloat() : AnimationController<float>(true) {}
    void Read(const std::vector<FloatKey>& keys);
    std::vector<FloatKey> Write() const;
};

class AnimationControllerVec : public AnimationController<std::array<float, 3>> {
public:
    AnimationControllerVec() : AnimationController<std::array<float, 3>>(true) {}
    void Read(const std::vector<VectorKey>& keys);
    std::vector<VectorKey> Write() const;
};

class AnimationControllerTM : public AnimationController<Matrix16> {
public:
    AnimationControllerTM() : AnimationController<Matrix16>(false) {}
    // The record's flag byte is kept and written back, not interpreted.
    void Read(const TransformTrackRecord& record);
    TransformTrackRecord Write() const;
    std::uint8_t GetFlag() const { return m_byFlag; }

private:
    std::uint8_t m_byFlag = 0;
};

}  // namespace molvar
