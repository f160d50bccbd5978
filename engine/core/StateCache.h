// molvar::StateTable: the Core's shadow copy of one kind of device state
// (render states, texture-stage states or sampler states), kept as a table of
// units (stages, samplers; one for render states) by state number.
//
// A set only writes the pending value; Flush sends the device the values that
// differ from what it was last sent. A value the device was never sent by this
// table is unknown, whatever it is: the first set of any value, 0 included,
// reaches the device. There is no marker value for "unknown", so every 32-bit
// value (0xFFFFFFFF too) can be cached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace molvar {

// What the Core's caches sent to the device and what they kept from it.
struct StateCacheStats {
    std::uint64_t m_uStatesSent = 0;     // state calls made by flushes
    std::uint64_t m_uStatesSkipped = 0;  // sets a flush found already applied
    std::uint64_t m_uTexturesSent = 0;
    std::uint64_t m_uTexturesSkipped = 0;
    std::uint64_t m_uStreamsSent = 0;     // vertex stream and index bindings sent by flushes
    std::uint64_t m_uStreamsSkipped = 0;  // bindings a flush found already applied
};

class StateTable {
public:
    StateTable(std::uint32_t units, std::uint32_t states);

    // State numbers run from 0 to states - 1 in each unit.
    bool Contains(std::uint32_t unit, std::uint32_t state) const { return unit < m_uUnits && state < m_uStates; }
    // Only for a unit and state the table contains.
    void Set(std::uint32_t unit, std::uint32_t state, std::uint32_t value);
    std::uint32_t GetPending(std::uint32_t unit, std::uint32_t state) const
    {
        return m_aEntries[Index(unit, state)].m_dwPending;
    }
    bool HasPendingChanges() const { return !m_aDirty.empty(); }

    // send(unit, state, value) returns true when the device took the value;
    // a value it refused stays unknown and is sent again after its next set.
    template <class Send>
    void Flush(Send&& send, StateCacheStats& stats);
    // Everything unknown and nothing pending: the device's states are its own.
    void Reset();

private:
    struct SEntry {
        std::uint32_t m_dwPending = 0;
        std::uint32_t m_dwApplied = 0;
        bool m_bKnown = false;  // m_dwApplied is what the device holds
        bool m_bDirty = false;  // listed in m_aDirty
    };
    std::size_t Index(std::uint32_t unit, std::uint32_t state) const { return std::size_t{unit} * m_uStates + state; }

    std::uint32_t m_uUnits, m_uStates;
    std::vector<SEntry> m_aEntries;
    // The entries set since the last flush, each once: a flush visits only these.
    std::vector<std::uint32_t> m_aDirty;
};

template <class Send>
void StateTable::Flush(Send&& send, StateCacheStats& stats)
{
    for (const std::uint32_t index : m_aDirty) {
        SEntry& entry = m_aEntries[index];
        entry.m_bDirty = false;
        if (entry.m_bKnown && entry.m_dwApplied == entry.m_dwPending) {
            ++stats.m_uStatesSkipped;
            continue;
        }
        ++stats.m_uStatesSent;
        entry.m_bKnown = send(index / m_uStates, index % m_uStates, entry.m_dwPending);
        entry.m_dwApplied = entry.m_dwPending;
    }
    m_aDirty.clear();
}

}  // namespace molvar
