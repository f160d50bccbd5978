#pragma once
// CBKStack<T, C>: a stack kept in a container (CBKArray<T> by default); the
// top is the container's last element. Reading or popping an empty stack
// throws CBKException "FATAL: A stack underflow occurred!".

#include "bkcode/common/BKArray.h"

namespace Brakko::Data {

[[noreturn]] void BKThrowStackUnderflow();

template <class T, class C = CBKArray<T>>
class CBKStack {
public:
    CBKStack() = default;
    virtual ~CBKStack() = default;

    void Push(const T& item) { m_CItems.Add(item); }
    void Pop()
    {
        if (m_CItems.IsEmpty()) BKThrowStackUnderflow();
        m_CItems.RemoveLast();
    }
    T& Top()
    {
        if (m_CItems.IsEmpty()) BKThrowStackUnderflow();
        return m_CItems.GetData()[m_CItems.GetSize() - 1];
    }
    const T& Top() const
    {
        if (m_CItems.IsEmpty()) BKThrowStackUnderflow();
        return m_CItems.GetData()[m_CItems.GetSize() - 1];
    }
    size_t GetSize() const { return m_CItems.GetSize(); }
    bool IsEmpty() const { return m_CItems.IsEmpty(); }
    void RemoveAll() { m_CItems.RemoveAll(); }

    // Oldest first.
    const C& GetContainer() const { return m_CItems; }

private:
    C m_CItems;
};

}  // namespace Brakko::Data
