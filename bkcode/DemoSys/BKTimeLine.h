#pragma once
// CBKTimeLine: which complexes run at a given demo time.
//
// A timeline has numbered slots (tracks); each slot holds sequencer items,
// each naming a complex and a half-open interval [start, end) in
// milliseconds, kept sorted by start. Rendering at t runs, in every slot, the
// process pass of the complex whose item is active at t, with a pointer to
// the item's interval as the render context of its entities.
//
// Each slot keeps a cursor at the item found last, so a demo playing forward
// finds its items with one or two comparisons per slot and frame; a jump
// back before the cursor item's start restarts the search at item 0. When
// items overlap, the item the cursor rests on wins while it contains t.
// Editing a slot moves its cursor back to item 0, so the next lookup is
// exact whatever the edit did to the indexes.

#include <cstddef>

#include "bkcode/DemoSys/BKDemoClock.h"
#include "bkcode/DemoSys/BKGenInterval.h"
#include "bkcode/common/BKArray.h"

namespace Brakko::DemoSys {

using Brakko::Data::CBKArray;

class CBKComplex;

class CBKTimeLine {
public:
    struct Slot {
        struct _sEntry {
            CBKComplex* m_pComplex = nullptr;  // not owned
            CBKGenInterval<int> m_CInterval;
        };
        CBKArray<_sEntry> m_aItems;  // ascending start
        unsigned m_uCursor = 0;      // index of the item found last
    };

    // Interval 0 to 10000, no slots, paused; the clock, when given, is stopped.
    explicit CBKTimeLine(IBKDemoClock* clock = nullptr);
    ~CBKTimeLine() = default;

    CBKTimeLine(const CBKTimeLine&) = delete;
    CBKTimeLine& operator=(const CBKTimeLine&) = delete;

    // Empties every slot (the number of slots stays), interval 0 to 10000, paused.
    void Reset();
    // Empties every slot; nothing else changes.
    void ClearItems();

    // Runs the process pass of the active item's complex in every slot, unless
    // the current time has reached the end of the interval.
    void Render(int t, bool modifiersOnly);

    // The active item of a slot at t (moving the slot's cursor), or null.
    const Slot::_sEntry* FindActive(size_t slot, int t);

    // --- editing (slot and item indexes out of range throw "Index out of bounds")
    // Appends empty slots or removes slots from the end.
    void SetSlotCount(size_t count);
    size_t GetSlotCount() const { return m_aSlots.GetSize(); }
    const Slot& GetSlot(size_t slot) const;
    // Inserted before the first item starting at or after start (the newest of
    // equal starts comes first). Throws the interval's exception unless start < end.
    void AddItem(size_t slot, CBKComplex* complex, int start, int end);
    void EraseItem(size_t slot, size_t index);
    // Moves the item to newSlot (which may be the same) with the new interval,
    // keeping its complex. Nothing changes when anything is refused.
    void UpdateItem(size_t slot, size_t index, size_t newSlot, int start, int end);
    // Every item naming oldComplex names newComplex from now on.
    void ReplaceComplex(const CBKComplex* oldComplex, CBKComplex* newComplex);

    // --- playback state
    CBKGenInterval<int>& GetInterval() { return m_CInterval; }
    const CBKGenInterval<int>& GetInterval() const { return m_CInterval; }
    bool IsPaused() const { return m_bPaused; }
    void SetPaused(bool paused) { m_bPaused = paused; }
    // The time stored by the last GetCurrentTime (or SetCurrentTime).
    int GetStoredTime() const { return m_iCurrentTime; }
    void SetCurrentTime(int t) { m_iCurrentTime = t; }
    // Reads the clock in milliseconds (a negative time counts as 0; without a
    // clock, or while it has no time, the stored time stays), stores it as the
    // current time and returns it.
    int GetCurrentTime();
    IBKDemoClock* GetClock() const { return m_pClock; }
    // The clock this timeline reads from now on (stopped, as at construction).
    void SetClock(IBKDemoClock* clock);

private:
    Slot& CheckedSlot(size_t slot);
    static void Insert(Slot& slot, const Slot::_sEntry& entry);

    bool m_bPaused = true;
    CBKGenInterval<int> m_CInterval{0, 10000};
    int m_iCurrentTime = 0;
    CBKArray<Slot> m_aSlots;
    IBKDemoClock* m_pClock = nullptr;
};

// What a timeline owner needs of the application: the list of every timeline
// (index = the "curtl" value; timeline 0 is the application's own).
class IBKTimeLineHost {
public:
    virtual ~IBKTimeLineHost() = default;
    virtual CBKArray<CBKTimeLine*>& GetTimeLines() = 0;
    // Called before a nested timeline is destroyed: takes it out of the list.
    // An application that plays it as its current timeline must also switch
    // back to timeline 0.
    virtual void RemoveTimeLine(CBKTimeLine* timeline)
    {
        CBKArray<CBKTimeLine*>& list = GetTimeLines();
        for (size_t i = 0; i < list.GetSize(); ++i) {
            if (list[i] == timeline) {
                list.RemoveAt(i);
                return;
            }
        }
    }
};

}  // namespace Brakko::DemoSys
