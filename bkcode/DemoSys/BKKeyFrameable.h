#pragma once
// CBKKeyFrameable: the keyframe list of a keyframe-able controller, kept in
// ascending time order, with a cursor that makes the per-frame search of a
// forward-playing demo a constant number of steps.
//
// The list owns the value objects of its keyframes: removing or replacing a
// keyframe frees its value.

#include <functional>
#include <utility>

#include "Data/IObject.h"
#include "bkcode/common/BKArray.h"
#include "bkcode/common/BKString.h"

namespace Brakko::DemoSys {

class CBKKeyFrameable {
public:
    // (time in milliseconds, value)
    using KeyFrame = std::pair<int, Data::IObject*>;
    // Builds a keyframe from a time and a value text; the value is new.
    using KeyFrameMaker = std::function<KeyFrame(int time, const char* text)>;

    CBKKeyFrameable() = default;
    virtual ~CBKKeyFrameable();

    CBKKeyFrameable(const CBKKeyFrameable&) = delete;
    CBKKeyFrameable& operator=(const CBKKeyFrameable&) = delete;

    void SetKeyFrameMaker(KeyFrameMaker maker) { m_fnMaker = std::move(maker); }

    size_t GetKeyFrameCount() const { return m_aKeyFrames.GetSize(); }
    // Throws "Index out of bounds" at or beyond the count.
    const KeyFrame& GetKeyFrame(size_t index) const { return m_aKeyFrames[index]; }

    // Throws "Couldn't create keyframe!" without a maker. The caller owns the value.
    KeyFrame MakeKeyFrame(int time, const char* text) const;
    // Before the first keyframe of equal or later time (newest of equal times
    // first), or at the end; takes the value. Lists the keys to the debug log.
    void InsertKeyFrame(const KeyFrame& keyFrame);
    // Makes and inserts.
    void AddKeyFrame(int time, const char* text);
    // Removes the first keyframe with this time; nothing when there is none.
    void RemoveKeyFrame(int time);
    // Throws "Index out of bounds" at or beyond the count.
    void RemoveKeyFrameAt(size_t index);
    // The keyframe takes the value of a keyframe made from time and text and
    // moves to its new time position when the time differs.
    void UpdateKeyFrame(size_t index, int time, const char* text);

    // The keyframe K with K.time <= t whose successor's time is >= t (the
    // first keyframe when t lies before it). Throws "No keyframe available!"
    // for an empty list.
    const KeyFrame& FindKeyFrame(int time);
    size_t GetCursor() const { return m_iCursor; }

    // "time;value;" for every keyframe in order.
    Data::CBKString GetKeyFramesText() const;

private:
    void InsertOwned(const KeyFrame& keyFrame);

    Data::CBKArray<KeyFrame> m_aKeyFrames;
    size_t m_iCursor = 0;
    KeyFrameMaker m_fnMaker;
};

}  // namespace Brakko::DemoSys
