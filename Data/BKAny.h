#pragma once
// CBKAny: one value of any copyable type with its run-time type identity.
// The value can be read back only as exactly the type it was stored with.

#include <typeinfo>
#include <type_traits>
#include <utility>

namespace Brakko::Data {

// Thrown from BKAny.cpp (CBKBad_Any_Cast).
[[noreturn]] void BKThrowBadAnyCast();

class CBKAny {
public:
    class CPlaceHolder {
    public:
        virtual ~CPlaceHolder() = default;
        virtual const std::type_info& GetType() const = 0;
        virtual CPlaceHolder* Clone() const = 0;
    };

    template <class T>
    class CHolder : public CPlaceHolder {
    public:
        explicit CHolder(const T& value) : m_tHeld(value) {}
        explicit CHolder(T&& value) : m_tHeld(std::move(value)) {}
        const std::type_info& GetType() const override { return typeid(T); }
        CPlaceHolder* Clone() const override { return new CHolder(m_tHeld); }
        T m_tHeld;
    };

    CBKAny() = default;
    template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, CBKAny>>>
    CBKAny(T&& value) : m_pContent(new CHolder<std::decay_t<T>>(std::forward<T>(value))) {}
    CBKAny(const CBKAny& other) : m_pContent(other.m_pContent ? other.m_pContent->Clone() : nullptr) {}
    CBKAny(CBKAny&& other) noexcept : m_pContent(std::exchange(other.m_pContent, nullptr)) {}
    CBKAny& operator=(const CBKAny& other)
    {
        if (this != &other) CBKAny(other).Swap(*this);
        return *this;
    }
    CBKAny& operator=(CBKAny&& other) noexcept
    {
        if (this != &other) CBKAny(std::move(other)).Swap(*this);
        return *this;
    }
    ~CBKAny() { delete m_pContent; }

    void Swap(CBKAny& other) noexcept { std::swap(m_pContent, other.m_pContent); }
    bool IsEmpty() const { return m_pContent == nullptr; }
    const std::type_info& GetType() const { return m_pContent ? m_pContent->GetType() : typeid(void); }

    template <class T>
    friend T* any_cast(CBKAny* any);
    template <class T>
    friend const T* any_cast(const CBKAny* any);

private:
    CPlaceHolder* m_pContent = nullptr;
};

// Pointer to the held value; throws CBKBad_Any_Cast for a null or empty
// variant or when the held type is not exactly T.
template <class T>
T* any_cast(CBKAny* any)
{
    using Stored = std::remove_cv_t<T>;
    if (!any || !any->m_pContent || any->m_pContent->GetType() != typeid(Stored)) BKThrowBadAnyCast();
    return &static_cast<CBKAny::CHolder<Stored>*>(any->m_pContent)->m_tHeld;
}
template <class T>
const T* any_cast(const CBKAny* any)
{
    return any_cast<T>(const_cast<CBKAny*>(any));
}

}  // namespace Brakko::Data
