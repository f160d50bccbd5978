/*
 * Plays complexes laid out in slots, where each slot holds items sorted by start time plus a
 * cursor of the last item found. Render asks FindActive for each slot's item at the given time and
 * processes that item's complex with the item's own interval. Every edit of a slot resets its
 * cursor to 0 because indexes shift. The optional clock is stopped when set and is read only by
 * GetCurrentTime.
 */
#include "bkcode/DemoSys/BKTimeLine.h"

#include "bkcode/DemoSys/BKComplex.h"
#include "bkcode/common/BKException.h"

namespace Brakko::DemoSys {

using Brakko::Data::Exceptions::CBKException;

namespace {
// Shared by the slot and item index checks below.
[[noreturn]] void ThrowIndexOutOfBounds() { throw CBKException("Index out of bounds"); }
}  // namespace

CBKTimeLine::CBKTimeLine(IBKDemoClock* clock) { SetClock(clock); }

void CBKTimeLine::SetClock(IBKDemoClock* clock)
{
    m_pClock = clock;
    // A new timeline starts silent: the tune is started by play.
    if (m_pClock) m_pClock->Stop();
}

void CBKTimeLine::ClearItems()
{
    const size_t count = m_aSlots.GetSize();
    // Keeps the slot count while dropping every item.
    m_aSlots.RemoveAll();
    m_aSlots.Resize(count);
}

void CBKTimeLine::Reset()
{
    ClearItems();
    m_CInterval.Set(0, 10000);
    m_bPaused = true;
}

void CBKTimeLine::Render(int t, bool modifiersOnly)
{
    // Gated by the stored current time from GetCurrentTime, not by t.
    if (m_iCurrentTime >= m_CInterval.GetEnd()) return;
    int time = t;
    for (size_t s = 0; s < m_aSlots.GetSize(); ++s) {
        // Slots with no item covering t are skipped.
        const Slot::_sEntry* entry = FindActive(s, t);
        if (!entry || !entry->m_pComplex) continue;
        // The item's own interval becomes the render context of every entity
        // of the complex (valid until the slot is next edited).
        entry->m_pComplex->Process(&time, const_cast<CBKGenInterval<int>*>(&entry->m_CInterval), modifiersOnly);
    }
}

const CBKTimeLine::Slot::_sEntry* CBKTimeLine::FindActive(size_t slotIndex, int t)
{
    Slot& slot = CheckedSlot(slotIndex);
    const size_t count = slot.m_aItems.GetSize();
    if (count == 0) return nullptr;
    // The stored cursor is reused when still valid; a t before its item's start, as after a
    // backward seek, restarts the scan at 0.
    size_t cursor = slot.m_uCursor < count ? slot.m_uCursor : 0;
    if (cursor != 0 && t < slot.m_aItems[cursor].m_CInterval.GetStart()) cursor = 0;
    // Example with items starting at 0 and 2000, each 1000 long: from cursor 0, t=2500 steps to
    // the second item and leaves the cursor there; t=1500 sees the next start 2000 above t and
    // returns null with the cursor at 0.
    for (;;) {
        const Slot::_sEntry& entry = slot.m_aItems[cursor];
        if (entry.m_CInterval.Contains(t)) {
            slot.m_uCursor = static_cast<unsigned>(cursor);
            return &entry;
        }
        if (cursor + 1 >= count || t < slot.m_aItems[cursor + 1].m_CInterval.GetStart()) {
            slot.m_uCursor = static_cast<unsigned>(cursor);
            return nullptr;
        }
        ++cursor;
    }
}

CBKTimeLine::Slot& CBKTimeLine::CheckedSlot(size_t slot)
{
    if (slot >= m_aSlots.GetSize()) ThrowIndexOutOfBounds();
    return m_aSlots[slot];
}

const CBKTimeLine::Slot& CBKTimeLine::GetSlot(size_t slot) const
{
    if (slot >= m_aSlots.GetSize()) ThrowIndexOutOfBounds();
    return m_aSlots[slot];
}

void CBKTimeLine::SetSlotCount(size_t count) { m_aSlots.Resize(count); }

void CBKTimeLine::Insert(Slot& slot, const Slot::_sEntry& entry)
{
    const int start = entry.m_CInterval.GetStart();
    size_t at = 0;
    while (at < slot.m_aItems.GetSize() && slot.m_aItems[at].m_CInterval.GetStart() < start) ++at;
    slot.m_aItems.Insert(at, entry);
    slot.m_uCursor = 0;
}

void CBKTimeLine::AddItem(size_t slot, CBKComplex* complex, int start, int end)
{
    Slot& target = CheckedSlot(slot);
    Slot::_sEntry entry;
    entry.m_pComplex = complex;
    // Set may throw, in which case nothing is inserted.
    entry.m_CInterval.Set(start, end);
    Insert(target, entry);
}

void CBKTimeLine::EraseItem(size_t slot, size_t index)
{
    Slot& source = CheckedSlot(slot);
    if (index >= source.m_aItems.GetSize()) ThrowIndexOutOfBounds();
    source.m_aItems.RemoveAt(index);
    source.m_uCursor = 0;
}

void CBKTimeLine::UpdateItem(size_t slot, size_t index, size_t newSlot, int start, int end)
{
    Slot& source = CheckedSlot(slot);
    // Both slots are checked before anything changes; newSlot may equal slot.
    Slot& target = CheckedSlot(newSlot);
    if (index >= source.m_aItems.GetSize()) ThrowIndexOutOfBounds();
    Slot::_sEntry entry;
    entry.m_pComplex = source.m_aItems[index].m_pComplex;
    entry.m_CInterval.Set(start, end);  // throws before anything moved
    source.m_aItems.RemoveAt(index);
    source.m_uCursor = 0;
    Insert(target, entry);
}

void CBKTimeLine::ReplaceComplex(const CBKComplex* oldComplex, CBKComplex* newComplex)
{
    // Items are not owned; passing null for the new complex leaves items that Render skips.
    for (Slot& slot : m_aSlots)
        for (Slot::_sEntry& entry : slot.m_aItems)
            if (entry.m_pComplex == oldComplex) entry.m_pComplex = newComplex;
}

int CBKTimeLine::GetCurrentTime()
{
    if (m_pClock && m_pClock->HasTime()) {
        const int position = m_pClock->GetTimeMs();
        // Negative clock positions clamp to 0; without a clock, or when the clock has no time, the
        // last stored time is returned.
        m_iCurrentTime = position < 0 ? 0 : position;
    }
    return m_iCurrentTime;
}

}  // namespace Brakko::DemoSys
