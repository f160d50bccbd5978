// CBKSmartPtr: a single-owner pointer whose copies hand the object on.
//
// Copying (or assigning) a smart pointer moves the object to the target and
// leaves the source empty. The holder that deletes the object is created where
// the object's concrete type is known, so a CBKSmartPtr<Base> built from a
// Derived deletes it as a Derived.
#pragma once

#include <cstddef>
#include <typeinfo>
#include <utility>

namespace Brakko::Common {

namespace SmartPtrDetail {

class CHolder {
public:
    virtual ~CHolder() = default;
    // Deletes the held object.
    virtual void Release() = 0;
    // Same holder type and same object.
    virtual bool IsSame(const CHolder* other) const = 0;
    // A new holder for the same object.
    virtual CHolder* Clone() const = 0;
};

template <class U>
class CActualHolder final : public CHolder {
public:
    explicit CActualHolder(U* object) : m_pObject(object) {}
    void Release() override
    {
        delete m_pObject;
        m_pObject = nullptr;
    }
    bool IsSame(const CHolder* other) const override
    {
        if (other == this)
            return true;
        if (other == nullptr || typeid(*other) != typeid(*this))
            return false;
        return static_cast<const CActualHolder*>(other)->m_pObject == m_pObject;
    }
    CHolder* Clone() const override { return new CActualHolder(m_pObject); }

private:
    U* m_pObject;
};

}  // namespace SmartPtrDetail

template <class T>
class CBKSmartPtr {
public:
    using CHolder = SmartPtrDetail::CHolder;
    template <class U>
    using CActualHolder = SmartPtrDetail::CActualHolder<U>;

    CBKSmartPtr() = default;
    CBKSmartPtr(std::nullptr_t) {}

    // Takes ownership of the object (U is the object's concrete type).
    template <class U>
    explicit CBKSmartPtr(U* object) : m_pObject(object), m_pHolder(object ? new CActualHolder<U>(object) : nullptr)
    {
    }

    // Copies hand the object on: the source becomes empty.
    CBKSmartPtr(const CBKSmartPtr& other) { TakeFrom(const_cast<CBKSmartPtr&>(other)); }
    CBKSmartPtr(CBKSmartPtr&& other) noexcept { TakeFrom(other); }
    template <class U>
    CBKSmartPtr(const CBKSmartPtr<U>& other)
    {
        TakeFrom(const_cast<CBKSmartPtr<U>&>(other));
    }

    CBKSmartPtr& operator=(const CBKSmartPtr& other)
    {
        HandOver(const_cast<CBKSmartPtr&>(other));
        return *this;
    }
    CBKSmartPtr& operator=(CBKSmartPtr&& other) noexcept
    {
        HandOver(other);
        return *this;
    }
    template <class U>
    CBKSmartPtr& operator=(const CBKSmartPtr<U>& other)
    {
        HandOver(const_cast<CBKSmartPtr<U>&>(other));
        return *this;
    }

    // Releases what is owned, then owns the new object (null empties).
    // Assigning the object already owned keeps it (deleting it first would
    // leave this pointer dangling).
    template <class U>
    CBKSmartPtr& operator=(U* object)
    {
        if (object != nullptr && static_cast<T*>(object) == m_pObject)
            return *this;
        Reset();
        if (object != nullptr) {
            m_pObject = object;
            m_pHolder = new CActualHolder<U>(object);
        }
        return *this;
    }
    CBKSmartPtr& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    ~CBKSmartPtr() { Reset(); }

    T* Get() const { return m_pObject; }
    T* operator->() const { return m_pObject; }
    T& operator*() const { return *m_pObject; }
    bool IsNull() const { return m_pObject == nullptr; }
    explicit operator bool() const { return m_pObject != nullptr; }

    // Deletes the owned object, leaving the pointer empty.
    void Reset()
    {
        if (m_pHolder != nullptr) {
            CHolder* holder = m_pHolder;
            m_pHolder = nullptr;
            m_pObject = nullptr;
            holder->Release();
            delete holder;
        }
        m_pObject = nullptr;
    }

private:
    template <class>
    friend class CBKSmartPtr;

    template <class U>
    void TakeFrom(CBKSmartPtr<U>& source)
    {
        m_pObject = source.m_pObject;
        m_pHolder = source.m_pHolder;
        source.m_pObject = nullptr;
        source.m_pHolder = nullptr;
    }

    template <class U>
    void HandOver(CBKSmartPtr<U>& source)
    {
        if (m_pHolder != nullptr && m_pHolder->IsSame(source.m_pHolder))
            return;  // both already hold this object
        if (static_cast<const void*>(&source) == static_cast<const void*>(this))
            return;
        Reset();
        TakeFrom(source);
    }

    T* m_pObject = nullptr;
    CHolder* m_pHolder = nullptr;
};

}  // namespace Brakko::Common
