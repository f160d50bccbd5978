/*
 * Keeps a list of (time, value) keyframes sorted by ascending time, and frees each value when its
 * keyframe is removed, replaced or destroyed. New values come from the maker call-back through
 * MakeKeyFrame. Every insertion goes through InsertOwned, which finds the sorted position and then
 * lists the keys to the debug log. Removing and moving keys clamp m_iCursor back into the list.
 * FindKeyFrame starts walking from the cursor, so a run of lookups at nearby times takes only a
 * few steps each.
 */
#include "bkcode/DemoSys/BKKeyFrameable.h"

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"

namespace Brakko::DemoSys {

using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;

CBKKeyFrameable::~CBKKeyFrameable()
{
    // Only the value objects are heap-owned; the pairs themselves go away with the array.
    for (KeyFrame& key : m_aKeyFrames) delete key.second;
}

CBKKeyFrameable::KeyFrame CBKKeyFrameable::MakeKeyFrame(int time, const char* text) const
{
    if (!m_fnMaker) throw CBKException("Couldn't create keyframe!");
    return m_fnMaker(time, text);
}

void CBKKeyFrameable::InsertKeyFrame(const KeyFrame& keyFrame)
{
    InsertOwned(keyFrame);
}

void CBKKeyFrameable::InsertOwned(const KeyFrame& keyFrame)
{
    // Stops at the first key whose time is not below the new one, so a new key lands ahead of
    // equal times: with times 0,100,100, inserting 100 goes to position 1.
    size_t position = 0;
    while (position < m_aKeyFrames.GetSize() && m_aKeyFrames[position].first < keyFrame.first) ++position;
    // Taken before Insert, because the size grows by one afterwards.
    bool appended = position == m_aKeyFrames.GetSize();
    m_aKeyFrames.Insert(position, keyFrame);

    auto& log = CBKLog::Instance().DebugLog();
    // The whole list follows every insert. Without -dbg the debug log swallows
    // it, and formatting every value anyway made adding keys quadratic.
    if (CBKLog::Discards(log))
        return;
    CBKLog::Write(log, appended ? "pushbacking keyframe. new count: " : "Inserting keyframe. new count: ");
    CBKLog::Write(log, static_cast<std::uint64_t>(m_aKeyFrames.GetSize()));
    CBKLog::Write(log, "\r\n");
    for (size_t i = 0; i < m_aKeyFrames.GetSize(); ++i) {
        CBKLog::Write(log, "kf ");
        CBKLog::Write(log, static_cast<std::uint64_t>(i));
        CBKLog::Write(log, ": ");
        CBKLog::Write(log, m_aKeyFrames[i].first);
        CBKLog::Write(log, "/");
        // A null value is listed as an empty field.
        CBKLog::Write(log, m_aKeyFrames[i].second ? m_aKeyFrames[i].second->ToString() : "");
        CBKLog::Write(log, "\r\n");
    }
}

void CBKKeyFrameable::AddKeyFrame(int time, const char* text)
{
    InsertOwned(MakeKeyFrame(time, text));
}

void CBKKeyFrameable::RemoveKeyFrame(int time)
{
    for (size_t i = 0; i < m_aKeyFrames.GetSize(); ++i) {
        if (m_aKeyFrames[i].first == time) {
            // Only the first key with this time goes; later duplicates stay.
            RemoveKeyFrameAt(i);
            return;
        }
    }
}

void CBKKeyFrameable::RemoveKeyFrameAt(size_t index)
{
    // Read before RemoveAt, because after it this index holds the next key; deleting after removal
    // means the list never holds a freed pointer.
    Data::IObject* value = m_aKeyFrames[index].second;  // throws when out of bounds
    m_aKeyFrames.RemoveAt(index);
    delete value;
    // Clamps the cursor to the last index: with 3 keys and cursor 2, removing one leaves cursor 1;
    // an empty list gives 0.
    if (m_iCursor >= m_aKeyFrames.GetSize()) m_iCursor = m_aKeyFrames.IsEmpty() ? 0 : m_aKeyFrames.GetSize() - 1;
}

void CBKKeyFrameable::UpdateKeyFrame(size_t index, int time, const char* text)
{
    KeyFrame& target = m_aKeyFrames[index];  // throws when out of bounds
    // Made before any change, so a throwing maker leaves the list untouched; the made value only
    // serves as the Assign source and is freed on both paths.
    KeyFrame made = MakeKeyFrame(time, text);
    try {
        if (target.second && made.second) target.second->Assign(made.second);
    } catch (...) {
        delete made.second;
        throw;
    }
    delete made.second;
    if (target.first == time) return;
    // Moved by index: another keyframe may carry the old time too.
    KeyFrame moved(time, target.second);
    m_aKeyFrames.RemoveAt(index);
    if (m_iCursor >= m_aKeyFrames.GetSize()) m_iCursor = m_aKeyFrames.IsEmpty() ? 0 : m_aKeyFrames.GetSize() - 1;
    InsertOwned(moved);
}

const CBKKeyFrameable::KeyFrame& CBKKeyFrameable::FindKeyFrame(int time)
{
    const size_t count = m_aKeyFrames.GetSize();
    if (count == 0) throw CBKException("No keyframe available!");
    const KeyFrame* keys = m_aKeyFrames.GetData();
    // Times before the first key return it without moving the cursor.
    if (time < keys[0].first) return keys[0];
    // Example with keys 0,100,200 and cursor 0: time 150 walks forward to 100 and stops, since 200
    // is not below 150; time 200 also stops at 100, because the forward test is strict.
    size_t cursor = m_iCursor < count ? m_iCursor : count - 1;
    if (time < keys[cursor].first) {
        while (cursor > 0 && time < keys[cursor].first) --cursor;
    } else {
        while (cursor + 1 < count && keys[cursor + 1].first < time) ++cursor;
    }
    m_iCursor = cursor;
    return keys[cursor];
}

CBKString CBKKeyFrameable::GetKeyFramesText() const
{
    CBKString text;
    for (const KeyFrame& key : m_aKeyFrames) {
        // Example: a key at 250 whose value prints "x" adds "250;x;"; a null value leaves the
        // value field empty.
        text += CBKString("%d;", key.first);
        text += key.second ? key.second->ToString() : "";
        text += ";";
    }
    return text;
}

}  // namespace Brakko::DemoSys
