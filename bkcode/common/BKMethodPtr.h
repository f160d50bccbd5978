// A member function bound to its object, used as a change notification.
#pragma once

namespace Brakko::Common {

class IMethodPtr {
public:
    virtual ~IMethodPtr() = default;
    virtual void Invoke() = 0;
};

// Calls object->method() on Invoke. The object is not owned.
template <class T>
class CBKMethodPtr : public IMethodPtr {
public:
    using Method = void (T::*)();

    CBKMethodPtr(T* object, Method method) : m_pObject(object), m_pMethod(method) {}

    void Invoke() override
    {
        if (m_pObject != nullptr && m_pMethod != nullptr)
            (m_pObject->*m_pMethod)();
    }

    T* GetObject() const { return m_pObject; }
    Method GetMethod() const { return m_pMethod; }

private:
    T* m_pObject;
    Method m_pMethod;
};

}  // namespace Brakko::Common
