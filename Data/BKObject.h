/*
 * Defines the generic typed value CBKObject<T, U>, which keeps a T plus an optional owned name and
 * range text. Each object reports itself through the single CBKType descriptor of its class and
 * converts to and from text through the Detail overloads chosen by T. Whether T has a text form is
 * decided at compile time by BKTextSize<T>; a type without one prints its storage address and
 * rejects FromString. Equality compares descriptors by type_info first, then values through
 * CBKAny.
 */
#pragma once
// CBKObject<T, U>: the typed value template (value, fixed-set flag, name and
// range text), and CBKType<X>: the shared descriptor of a typed value class.
//
// Type names are the identifiers the editing tool and the serialization
// handlers see; they are spelled out per class by BKTypeNameOf<X> rather than
// taken from the compiler. A class used as a typed value (or as a template
// argument of one) specialises BKTypeNameOf.

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "Data/BKAny.h"
#include "Data/IObject.h"

namespace molvar {
// Plain float vectors held by the vector typed values.
struct Float2 {
    float x, y;
    // Defaulted equality compares components with float ==, so a vector holding NaN is unequal
    // even to itself. CBKObject::Equals relies on this operator.
    bool operator==(const Float2&) const = default;
};
struct Float3 {
    float x, y, z;
    bool operator==(const Float3&) const = default;
};
struct Float4 {
    float x, y, z, w;
    bool operator==(const Float4&) const = default;
};
}  // namespace molvar

namespace Brakko::Data {

// The empty placeholder value of typed values that hold no plain value.
struct _ {
    bool operator==(const _&) const { return true; }
};

// The signed 64-bit value type.
using BKInt64 = std::int64_t;

// Left undefined, so asking for the name of a type with no specialisation fails to compile.
template <class X>
struct BKTypeNameOf;  // specialise: static const char* Get();

// Expands to a full specialisation, so each use must sit in namespace Brakko::Data, as the one in
// BKEnum.h does.
#define BK_DECLARE_TYPE_NAME(type, text) \
    template <>                           \
    struct BKTypeNameOf<type> {           \
        static const char* Get() { return text; } \
    }

// These texts feed GetName and GetTypeName of every descriptor, including the composed CBKObject
// names. Editing one changes the identifier seen outside.
BK_DECLARE_TYPE_NAME(bool, "bool");
BK_DECLARE_TYPE_NAME(unsigned char, "unsigned char");
BK_DECLARE_TYPE_NAME(unsigned short, "unsigned short");
BK_DECLARE_TYPE_NAME(int, "int");
BK_DECLARE_TYPE_NAME(unsigned int, "unsigned int");
BK_DECLARE_TYPE_NAME(float, "float");
BK_DECLARE_TYPE_NAME(BKInt64, "__int64");
BK_DECLARE_TYPE_NAME(_, "struct Brakko::Data::_");
BK_DECLARE_TYPE_NAME(molvar::Float2, "struct D3DXVECTOR2");
BK_DECLARE_TYPE_NAME(molvar::Float3, "struct D3DXVECTOR3");
BK_DECLARE_TYPE_NAME(molvar::Float4, "struct D3DXVECTOR4");

template <class T, class U>
class CBKObject;

template <class T, class U>
struct BKTypeNameOf<CBKObject<T, U>> {
    static const char* Get()
    {
        // Built once on the first call and kept for the program's lifetime, so the returned
        // pointer stays valid. CBKObject<int, int> gives "class Brakko::Data::CBKObject<int,int>".
        static const std::string name = std::string("class Brakko::Data::CBKObject<") + BKTypeNameOf<T>::Get() + "," +
                                        BKTypeNameOf<U>::Get() + ">";
        return name.c_str();
    }
};

// One descriptor per typed value class X.
template <class X>
class CBKType : public IType {
public:
    static CBKType* Instance()
    {
        // One static descriptor per X, so every object of that class reports the same pointer from
        // GetType.
        static CBKType instance;
        return &instance;
    }

    const char* GetName() const override { return BKTypeNameOf<X>::Get(); }
    const char* GetTypeName() const override { return BKTypeNameOf<X>::Get(); }
    // Matches by type_info rather than by pointer, so a descriptor made by Clone still equals
    // Instance(). Null gives false.
    bool Equals(const IType* other) const override { return other && other->GetTypeInfo() == typeid(X); }
    IObject* CreateObject() const override { return new X(); }
    const std::type_info& GetTypeInfo() const override { return typeid(X); }
    IType* Clone() const override { return new CBKType(); }
};

// Thrown from the Data library (CBKException with the given message).
[[noreturn]] void BKThrowDataError(const char* message);

// Text conversions shared by the typed values.
namespace Detail {
// A per-class, per-thread buffer for ToString results.
template <class Tag, size_t N>
inline char* BKTextBuffer()
{
    // Each ToString result lives in this buffer until the next ToString of the same class on the
    // same thread overwrites it. Copy the text before converting another object of that class.
    thread_local char buffer[N];
    return buffer;
}

const char* BKValueToText(bool value, char* buffer);
const char* BKValueToText(unsigned char value, char* buffer);
const char* BKValueToText(unsigned short value, char* buffer);
const char* BKValueToText(int value, char* buffer);
const char* BKValueToText(unsigned int value, char* buffer);
const char* BKValueToText(BKInt64 value, char* buffer);
const char* BKValueToText(float value, char* buffer);
const char* BKValueToText(const molvar::Float2& value, char* buffer);
const char* BKValueToText(const molvar::Float3& value, char* buffer);
const char* BKValueToText(const molvar::Float4& value, char* buffer);

void BKTextToValue(const char* text, bool& value);
void BKTextToValue(const char* text, unsigned char& value);
void BKTextToValue(const char* text, unsigned short& value);
void BKTextToValue(const char* text, int& value);
void BKTextToValue(const char* text, unsigned int& value);
void BKTextToValue(const char* text, BKInt64& value);
void BKTextToValue(const char* text, float& value);
void BKTextToValue(const char* text, molvar::Float2& value);
void BKTextToValue(const char* text, molvar::Float3& value);
void BKTextToValue(const char* text, molvar::Float4& value);

// Buffer sizes of the text forms.
template <class T> inline constexpr size_t BKTextSize = 0;
// A nonzero size also marks that T has a text form, because CBKObject's ToString and FromString
// branch on BKTextSize<T> != 0.
template <> inline constexpr size_t BKTextSize<bool> = 8;
template <> inline constexpr size_t BKTextSize<unsigned char> = 4;
template <> inline constexpr size_t BKTextSize<unsigned short> = 6;
template <> inline constexpr size_t BKTextSize<int> = 34;
template <> inline constexpr size_t BKTextSize<unsigned int> = 34;
template <> inline constexpr size_t BKTextSize<BKInt64> = 66;
template <> inline constexpr size_t BKTextSize<float> = 349;
template <> inline constexpr size_t BKTextSize<molvar::Float2> = 2 * 349;
template <> inline constexpr size_t BKTextSize<molvar::Float3> = 3 * 349;
template <> inline constexpr size_t BKTextSize<molvar::Float4> = 4 * 349;

// bool, _ and the vectors are excluded. IsNumeric further requires T and U to be the same type.
template <class T> inline constexpr bool BKIsNumericValue =
    std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short> || std::is_same_v<T, int> ||
    std::is_same_v<T, unsigned int> || std::is_same_v<T, BKInt64> || std::is_same_v<T, float>;

template <class T>
inline const char* BKDefaultRange()
{
    // Used by GetRange when no range was set. bool lists its two choices, the numeric types give
    // their full limits as an interval, and any other T gives "<N/A>".
    if constexpr (std::is_same_v<T, bool>) return "true,false";
    else if constexpr (std::is_same_v<T, unsigned char>) return "[0,255]";
    else if constexpr (std::is_same_v<T, unsigned short>) return "[0,65535]";
    else if constexpr (std::is_same_v<T, int>) return "[-2147483648,2147483647]";
    else if constexpr (std::is_same_v<T, unsigned int>) return "[0,4294967295]";
    else if constexpr (std::is_same_v<T, float>) return "[-3.402823e+38,3.402823e+38]";
    else if constexpr (std::is_same_v<T, BKInt64>) return "[-9223372036854775808,9223372036854775807]";
    else return "<N/A>";
}

char* BKDuplicateText(const char* text);  // new[] copy, or null for null
const char* BKAddressToText(const void* address, char* buffer);  // "0x" + lower-case hex
}  // namespace Detail

// U takes part only in IsNumeric and in the class identity. So CBKObject<int, float> gets its own
// descriptor and type name.
template <class T, class U>
class CBKObject : public IObject {
public:
    using ValueType = T;

    CBKObject() : m_tValue{} {}
    explicit CBKObject(const T& value) : m_tValue(value) {}
    // A copy carries the value, name and range.
    CBKObject(const CBKObject& other)
        : m_tValue(other.m_tValue),
          m_pName(Detail::BKDuplicateText(other.m_pName)),
          m_pRange(Detail::BKDuplicateText(other.m_pRange)) {}
    // Assignment copies the value only; name and range stay.
    CBKObject& operator=(const CBKObject& other)
    {
        m_tValue = other.m_tValue;
        return *this;
    }
    CBKObject& operator=(const T& value)
    {
        m_tValue = value;
        return *this;
    }
    ~CBKObject() override
    {
        delete[] m_pName;
        delete[] m_pRange;
    }

    const T& Get() const { return m_tValue; }
    void Set(const T& value) { m_tValue = value; }

    IType* GetType() const override { return CBKType<CBKObject>::Instance(); }

    const char* ToString() const override
    {
        if constexpr (std::is_same_v<T, _>) {
            return "<N/A>";
        } else if constexpr (Detail::BKTextSize<T> != 0) {
            return Detail::BKValueToText(m_tValue, Detail::BKTextBuffer<CBKObject, Detail::BKTextSize<T>>());
        } else {
            // A type without a text form shows where the value is stored, and that text cannot be
            // parsed back.
            return Detail::BKAddressToText(&m_tValue, Detail::BKTextBuffer<CBKObject, 2 + 2 * sizeof(void*) + 1>());
        }
    }

    void FromString(const char* text) override
    {
        if constexpr (Detail::BKTextSize<T> != 0) {
            // Parsing into a copy seeded with the current value keeps vector components that the
            // text leaves out. It also leaves the value untouched when the bool parse throws.
            T parsed = m_tValue;
            // Null is read as empty text, which makes the numeric types 0.
            Detail::BKTextToValue(text ? text : "", parsed);
            m_tValue = parsed;
        } else {
            (void)text;
            BKThrowDataError("BKFromString failed. Type is not supported!");
        }
    }

    void Assign(const IObject* source) override
    {
        if (!source || source == this) return;
        // Another class goes through text: a CBKInt source holding 42 sets a CBKFloat to 42.0,
        // while a source whose text is not a number yields 0.
        if (auto* same = dynamic_cast<const CBKObject*>(source))
            m_tValue = same->m_tValue;
        else
            FromString(source->ToString());  // another class: go through its text
    }

    bool Equals(const IObject* other) const override
    {
        // Descriptors are compared first, so a CBKInt and a CBKFloat holding the same number are
        // never equal.
        if (!other || !GetType()->Equals(other->GetType())) return false;
        if constexpr (std::is_same_v<T, _>) {
            return true;
        } else {
            CBKAny value = other->GetValue();
            // any_cast throws CBKBad_Any_Cast if other's GetValue holds anything but exactly T.
            return *any_cast<T>(&value) == m_tValue;
        }
    }

    // CBKInt gives true; CBKBool, the vector values and CBKObject<int, float> give false.
    bool IsNumeric() const override { return Detail::BKIsNumericValue<T> && std::is_same_v<T, U>; }
    CBKAny GetValue() const override { return CBKAny(m_tValue); }
    IObject* GetObject() override { return this; }
    const char* GetName() const override { return m_pName; }
    void SetName(const char* name) override { ReplaceText(m_pName, name); }
    // Unlike the copy constructor, the clone carries only the value, with no name or range.
    IObject* Clone() const override { return new CBKObject(m_tValue); }
    const char* GetRange() const override { return m_pRange ? m_pRange : Detail::BKDefaultRange<T>(); }
    // Passing null frees the text, so GetRange falls back to the default range again.
    void SetRange(const char* range) override { ReplaceText(m_pRange, range); }
    bool IsFixedSet() const override { return m_bFixedSet; }

protected:
    static void ReplaceText(char*& slot, const char* text)
    {
        // Duplicating before freeing lets text point into the current slot, as in
        // SetName(GetName()).
        char* copy = Detail::BKDuplicateText(text);
        delete[] slot;
        slot = copy;
    }

    T m_tValue;
    bool m_bFixedSet = true;
    char* m_pName = nullptr;
    char* m_pRange = nullptr;
};

using CBKBool = CBKObject<bool, bool>;
using CBKByte = CBKObject<unsigned char, unsigned char>;
using CBKWord = CBKObject<unsigned short, unsigned short>;
using CBKInt = CBKObject<int, int>;
using CBKUInt = CBKObject<unsigned int, unsigned int>;
using CBKFloat = CBKObject<float, float>;
using CBKInt64 = CBKObject<BKInt64, BKInt64>;

}  // namespace Brakko::Data
