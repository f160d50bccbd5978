#pragma once
// CBKGenInterval<T>: a half-open interval [start, end) with its length.
//
// Setting the length moves the end to start + length and rejects lengths of
// zero or less; setting the start pulls the end up when it would lie before
// the start. For integral T the arithmetic is checked, so an end that does
// not fit T is refused instead of wrapping around.

#include <cstdint>
#include <limits>
#include <type_traits>

#include "bkcode/common/BKException.h"

namespace Brakko::DemoSys {

template <class T>
class CBKGenInterval {
public:
    CBKGenInterval() = default;
    // Throws like SetLength when end is not after start.
    CBKGenInterval(T start, T end) { Set(start, end); }

    T GetStart() const { return m_tStart; }
    T GetEnd() const { return m_tEnd; }
    T GetLength() const { return m_tLength; }

    void SetStart(T start)
    {
        m_tStart = start;
        if (m_tEnd < m_tStart) m_tEnd = m_tStart;
        m_tLength = m_tEnd - m_tStart;
    }

    // end := start + length. Throws CBKException for a length of 0 or less
    // and, for integral T, for an end beyond T's range; nothing changes then.
    void SetLength(T length)
    {
        if (!(length > T(0)))
            throw Data::Exceptions::CBKException("Interval's length has been set negative!");
        m_tEnd = CheckedEnd(m_tStart, length);
        m_tLength = length;
    }

    // Start and end at once; nothing changes when the pair is refused.
    void Set(T start, T end)
    {
        if constexpr (std::is_integral_v<T>) {
            const std::int64_t length = static_cast<std::int64_t>(end) - static_cast<std::int64_t>(start);
            if (length <= 0) throw Data::Exceptions::CBKException("Interval's length has been set negative!");
            if (length > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                throw Data::Exceptions::CBKException("Interval's end is out of range!");
            m_tStart = start;
            m_tEnd = end;
            m_tLength = static_cast<T>(length);
        } else {
            if (!(end > start)) throw Data::Exceptions::CBKException("Interval's length has been set negative!");
            m_tStart = start;
            m_tEnd = end;
            m_tLength = end - start;
        }
    }

    bool Contains(T t) const { return m_tStart <= t && t < m_tEnd; }

private:
    static T CheckedEnd(T start, T length)
    {
        if constexpr (std::is_integral_v<T>) {
            T end;
            if (__builtin_add_overflow(start, length, &end))
                throw Data::Exceptions::CBKException("Interval's end is out of range!");
            return end;
        } else {
            return start + length;
        }
    }

    T m_tStart{};
    T m_tEnd{};
    T m_tLength{};
};

}  // namespace Brakko::DemoSys
