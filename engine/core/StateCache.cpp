/*
 * Stores pending state values and lists each entry changed since the last flush exactly once, so
 * Flush walks only those.
 */
#include "engine/core/StateCache.h"

namespace molvar {

StateTable::StateTable(std::uint32_t units, std::uint32_t states)
    : m_uUnits(units), m_uStates(states), m_aEntries(std::size_t{units} * states)
{
    m_aDirty.reserve(m_aEntries.size());
}

void StateTable::Set(std::uint32_t unit, std::uint32_t state, std::uint32_t value)
{
    const std::size_t index = Index(unit, state);
    SEntry& entry = m_aEntries[index];
    entry.m_dwPending = value;
    // A second set before the flush only overwrites the pending value; the index stays listed
    // once.
    if (!entry.m_bDirty) {
        entry.m_bDirty = true;
        m_aDirty.push_back(static_cast<std::uint32_t>(index));
    }
}

void StateTable::Reset()
{
    for (SEntry& entry : m_aEntries)
        entry = SEntry{};
    m_aDirty.clear();
}

}  // namespace molvar
