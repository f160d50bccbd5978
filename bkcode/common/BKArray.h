/*
 * Keeps the elements in one raw block from operator new, constructs and destroys each one in
 * place, and grows by doubling. With an inline capacity the block starts as a byte buffer inside
 * the object, and IsInline decides whether the block must be freed and how moves and swaps hand it
 * over. Add and Insert copy their argument, and AddRange copies its source range when that range
 * lies inside this array and growth is needed, before growth can move the storage.
 */
#pragma once
// CBKArray<T>: a growable contiguous array holding its elements by value.
// Elements may be values or pointers; an array of pointers never deletes
// what they point to. Checked access throws CBKException "Index out of bounds".

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

namespace Brakko::Data {

// Thrown from BKArray.cpp so that this header stays free of the exception header.
[[noreturn]] void BKThrowIndexOutOfBounds();

// InlineCapacity > 0 keeps up to that many elements inside the array object
// itself (no heap allocation for short contents); it needs a trivially
// copyable T.
template <class T, size_t InlineCapacity = 0>
class CBKArray {
    // TakeFrom and Swap move inline elements as raw bytes with memcpy, which is only valid for
    // trivially copyable types.
    static_assert(InlineCapacity == 0 || std::is_trivially_copyable_v<T>,
                  "inline storage is for trivially copyable elements");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    CBKArray() = default;
    explicit CBKArray(size_t reserve) { Reserve(reserve); }
    CBKArray(std::initializer_list<T> items)
    {
        Reserve(items.size());
        for (const T& item : items) Add(item);
    }
    // Reserves the exact size first, so the copy allocates once and has no spare capacity.
    CBKArray(const CBKArray& other)
    {
        Reserve(other.m_iSize);
        AddRange(other.m_pData, other.m_iSize);
    }
    CBKArray(CBKArray&& other) noexcept { TakeFrom(other); }
    // RemoveAll keeps the old block, and Reserve allocates only when the source holds more than
    // the current capacity.
    CBKArray& operator=(const CBKArray& other)
    {
        if (this != &other) {
            RemoveAll();
            Reserve(other.m_iSize);
            AddRange(other.m_pData, other.m_iSize);
        }
        return *this;
    }
    CBKArray& operator=(CBKArray&& other) noexcept
    {
        if (this != &other) {
            // Release returns this array to the empty, inline state that TakeFrom expects.
            Release();
            TakeFrom(other);
        }
        return *this;
    }
    // Virtual, so the array can be destroyed through a derived type's base.
    virtual ~CBKArray() { Release(); }

    void Swap(CBKArray& other) noexcept
    {
        // Two heap blocks are exchanged as pointers; an inline buffer cannot change owner that
        // way, so three moves through a temporary are used instead.
        if (!IsInline() && !other.IsInline()) {
            std::swap(m_pData, other.m_pData);
            std::swap(m_iSize, other.m_iSize);
            std::swap(m_iCapacity, other.m_iCapacity);
            return;
        }
        CBKArray moved(std::move(other));
        other = std::move(*this);
        *this = std::move(moved);
    }

    size_t GetSize() const { return m_iSize; }
    size_t size() const { return m_iSize; }
    bool IsEmpty() const { return m_iSize == 0; }
    size_t GetCapacity() const { return m_iCapacity; }

    void Reserve(size_t capacity)
    {
        // Never shrinks. Trivially copyable elements are moved as bytes; others are
        // move-constructed, or copied when their move may throw, and the old elements are
        // destroyed.
        if (capacity <= m_iCapacity) return;
        T* fresh = static_cast<T*>(::operator new(capacity * sizeof(T)));
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (m_iSize) std::memcpy(static_cast<void*>(fresh), m_pData, m_iSize * sizeof(T));
        } else {
            for (size_t i = 0; i < m_iSize; ++i) {
                new (fresh + i) T(std::move_if_noexcept(m_pData[i]));
                m_pData[i].~T();
            }
        }
        // The inline buffer is part of the object and is never freed.
        if (!IsInline()) ::operator delete(m_pData);
        m_pData = fresh;
        m_iCapacity = capacity;
    }

    // Appends a copy; returns the new element's index.
    size_t Add(const T& item)
    {
        if (m_iSize == m_iCapacity) {
            // The item may live inside this array: copy it before growing.
            T copy(item);
            Grow(m_iSize + 1);
            new (m_pData + m_iSize) T(std::move(copy));
        } else {
            new (m_pData + m_iSize) T(item);
        }
        // Returns the old size, which is the index of the new element.
        return m_iSize++;
    }
    size_t Add(T&& item)
    {
        if (m_iSize == m_iCapacity) {
            // Moved into a local first, because item may refer to an element that growing would
            // relocate.
            T moved(std::move(item));
            Grow(m_iSize + 1);
            new (m_pData + m_iSize) T(std::move(moved));
        } else {
            new (m_pData + m_iSize) T(std::move(item));
        }
        return m_iSize++;
    }
    void push_back(const T& item) { Add(item); }

    // Appends copies of count items.
    void AddRange(const T* items, size_t count)
    {
        if (count == 0) return;
        // Only a range inside this array that needs growth is copied first; without growth the
        // storage stays where it is.
        if (items >= m_pData && items < m_pData + m_iSize && m_iSize + count > m_iCapacity) {
            // The items live inside this array and growing would move them.
            CBKArray copy;
            copy.AddRange(items, count);
            AddRange(copy.m_pData, count);
            return;
        }
        Grow(m_iSize + count);
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memcpy(static_cast<void*>(m_pData + m_iSize), items, count * sizeof(T));
            m_iSize += count;
        } else {
            // The size grows with each constructed element, so it counts only elements that exist
            // if a copy throws.
            for (size_t i = 0; i < count; ++i, ++m_iSize) new (m_pData + m_iSize) T(items[i]);
        }
    }

    // Inserts before position index (index == size appends).
    void Insert(size_t index, const T& item)
    {
        // The index is checked before anything is copied or allocated, so a refused insert leaves
        // the array unchanged.
        if (index > m_iSize) BKThrowIndexOutOfBounds();
        // Copied first, since item may be an element of this array that the shift below
        // overwrites.
        T copy(item);
        Grow(m_iSize + 1);
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memmove(static_cast<void*>(m_pData + index + 1), m_pData + index, (m_iSize - index) * sizeof(T));
            new (m_pData + index) T(std::move(copy));
        } else {
            if (index == m_iSize) {
                new (m_pData + m_iSize) T(std::move(copy));
            } else {
                // Example: size 3, insert at 1: the new slot 3 is move-constructed from slot 2,
                // slot 2 takes slot 1, and slot 1 takes the copy.
                new (m_pData + m_iSize) T(std::move(m_pData[m_iSize - 1]));
                for (size_t i = m_iSize - 1; i > index; --i) m_pData[i] = std::move(m_pData[i - 1]);
                m_pData[index] = std::move(copy);
            }
        }
        ++m_iSize;
    }

    void RemoveAt(size_t index)
    {
        if (index >= m_iSize) BKThrowIndexOutOfBounds();
        // Later elements move down one place by assignment, keeping their order, and the last slot
        // is destroyed.
        for (size_t i = index; i + 1 < m_iSize; ++i) m_pData[i] = std::move(m_pData[i + 1]);
        m_pData[--m_iSize].~T();
    }
    void RemoveLast()
    {
        if (m_iSize == 0) BKThrowIndexOutOfBounds();
        m_pData[--m_iSize].~T();
    }
    // Only the elements are destroyed; the storage and capacity stay for reuse.
    void RemoveAll()
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (size_t i = 0; i < m_iSize; ++i) m_pData[i].~T();
        m_iSize = 0;
    }

    // Grows or shrinks to count elements; new elements are value-initialised.
    void Resize(size_t count)
    {
        // Growing value-initialises the new elements, which gives zero for scalars and pointers;
        // shrinking keeps the capacity.
        if (count > m_iSize) {
            Grow(count);
            for (size_t i = m_iSize; i < count; ++i) new (m_pData + i) T();
        } else {
            if constexpr (!std::is_trivially_destructible_v<T>)
                for (size_t i = count; i < m_iSize; ++i) m_pData[i].~T();
        }
        m_iSize = count;
    }

    // Checked access.
    T& operator[](size_t index)
    {
        if (index >= m_iSize) BKThrowIndexOutOfBounds();
        return m_pData[index];
    }
    const T& operator[](size_t index) const
    {
        if (index >= m_iSize) BKThrowIndexOutOfBounds();
        return m_pData[index];
    }
    T& At(size_t index) { return (*this)[index]; }
    const T& At(size_t index) const { return (*this)[index]; }
    // On an empty array, m_iSize - 1 wraps to the largest size_t, so the check throws "Index out
    // of bounds".
    T& GetLast() { return (*this)[m_iSize - 1]; }
    const T& GetLast() const { return (*this)[m_iSize - 1]; }

    // Unchecked; this pointer and the iterators below become invalid when the array grows.
    T* GetData() { return m_pData; }
    const T* GetData() const { return m_pData; }

    T* begin() { return m_pData; }
    T* end() { return m_pData + m_iSize; }
    const T* begin() const { return m_pData; }
    const T* end() const { return m_pData + m_iSize; }

private:
    // Doubles the capacity with a minimum of 4. Example: capacity 0 becomes 4, then 8; needing 20
    // at capacity 8 goes straight to 20.
    void Grow(size_t needed)
    {
        if (needed <= m_iCapacity) return;
        size_t capacity = m_iCapacity < 4 ? 4 : m_iCapacity * 2;
        if (capacity < needed) capacity = needed;
        Reserve(capacity);
    }

    // The data pointer aims at the inline buffer exactly while the elements live there.
    bool IsInline() const
    {
        if constexpr (InlineCapacity == 0)
            return false;
        else
            return m_pData == InlineData();
    }
    T* InlineData() const
    {
        // The const_cast lets const members such as IsInline compare against the buffer's address.
        if constexpr (InlineCapacity == 0)
            return nullptr;
        else
            return reinterpret_cast<T*>(const_cast<unsigned char*>(m_aInline.bytes));
    }
    // Destroys the elements and frees heap storage, back to the empty state.
    void Release()
    {
        // Destroys the elements, frees a heap block, and resets the pointer and capacity to the
        // inline buffer, or to null and 0 without one.
        RemoveAll();
        if (!IsInline()) ::operator delete(m_pData);
        m_pData = InlineData();
        m_iCapacity = InlineCapacity;
    }
    // Takes the other's contents; the other is left empty. Expects this empty.
    void TakeFrom(CBKArray& other) noexcept
    {
        // Inline contents are copied as bytes into this array's own inline buffer; the source
        // keeps its buffer with a size of zero.
        if (other.IsInline()) {
            std::memcpy(static_cast<void*>(m_pData), other.m_pData, other.m_iSize * sizeof(T));
            m_iSize = other.m_iSize;
            other.m_iSize = 0;
            return;
        }
        // A heap block changes owner as a pointer, and the source goes back to its inline buffer,
        // or to null, with its base capacity.
        m_pData = std::exchange(other.m_pData, other.InlineData());
        m_iSize = std::exchange(other.m_iSize, 0);
        m_iCapacity = std::exchange(other.m_iCapacity, InlineCapacity);
    }

    struct InlineBytes {
        alignas(T) unsigned char bytes[InlineCapacity * sizeof(T)];
    };
    struct NoInlineBytes {};
    // Takes no space when InlineCapacity is 0.
    [[no_unique_address]] std::conditional_t<(InlineCapacity > 0), InlineBytes, NoInlineBytes> m_aInline;
    T* m_pData = InlineData();
    size_t m_iSize = 0;
    size_t m_iCapacity = InlineCapacity;
};

}  // namespace Brakko::Data
