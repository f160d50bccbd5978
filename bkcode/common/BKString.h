#pragma once
// CBKString: NUL-terminated text that is also a typed value. Equality and
// ordering ignore letter case (ASCII letters compare as lower case), so every
// by-name lookup of the system is case-insensitive.

#include <array>
#include <cstdarg>
#include <cstddef>
#include <type_traits>

#include "Data/BKObject.h"
#include "bkcode/common/BKFormat.h"
#include "bkcode/common/BKArray.h"

namespace Brakko::IO {
template <class C>
class IBKOStream;
}

namespace Brakko::Data {

namespace Detail {
extern const std::array<unsigned char, 256> kBKLowerCase;  // ASCII letters to lower case, other bytes unchanged
}

// Case-insensitive comparison of two NUL-terminated texts without copying:
// ASCII letters compare as lower case, every other byte by value.
inline int BKCompareNoCase(const char* a, const char* b)
{
    auto* pa = reinterpret_cast<const unsigned char*>(a);
    auto* pb = reinterpret_cast<const unsigned char*>(b);
    for (;; ++pa, ++pb) {
        unsigned ca = *pa, cb = *pb;
        if (ca != cb) {
            ca = Detail::kBKLowerCase[ca];
            cb = Detail::kBKLowerCase[cb];
            if (ca != cb) return int(ca) - int(cb);
        } else if (ca == 0) {
            return 0;
        }
    }
}

class CBKString : public CBKObject<_, _> {
public:
    CBKString();
    CBKString(const char* text);
    // Formatted construction: the formatter's output, at most 1023 characters.
    template <class... Args>
        requires(sizeof...(Args) > 0)
    CBKString(const char* fmt, Args... args) : CBKString()
    {
        Format(fmt, Common::BKFormatArg(args)...);
    }
    explicit CBKString(char c);
    CBKString(const CBKString& other);
    CBKString(CBKString&& other) noexcept;
    ~CBKString() override = default;

    static CBKString FromFormat(const char* fmt, ...);
    template <class... Args>
        requires(sizeof...(Args) > 0)
    static CBKString FromFormat(const char* fmt, Args... args)
    {
        CBKString (*raw)(const char*, ...) = &CBKString::FromFormat;
        return raw(fmt, Common::BKFormatArg(args)...);
    }

    // Assignment replaces the characters; name and range are untouched.
    CBKString& operator=(const char* text);
    CBKString& operator=(const CBKString& other);
    CBKString& operator=(CBKString&& other) noexcept;

    const char* c_str() const { return m_CChars.GetData(); }
    const char* GetBuffer() const { return m_CChars.GetData(); }
    size_t GetLength() const { return m_CChars.GetSize() - 1; }
    bool IsEmpty() const { return m_CChars.GetSize() == 1; }
    void Clear();

    // Byte access to the text (index below the length; checked).
    char operator[](size_t index) const { return index < GetLength() ? m_CChars.GetData()[index] : Throw(); }

    int compare(const CBKString& other) const { return BKCompareNoCase(c_str(), other.c_str()); }
    int compare(const char* other) const { return BKCompareNoCase(c_str(), other ? other : ""); }

    bool operator==(const CBKString& other) const { return compare(other) == 0; }
    bool operator==(const char* other) const { return compare(other) == 0; }
    bool operator<(const CBKString& other) const { return compare(other) < 0; }
    bool operator<(const char* other) const { return compare(other) < 0; }
    friend bool operator<(const char* a, const CBKString& b) { return b.compare(a) > 0; }

    CBKString operator+(const CBKString& other) const;
    CBKString operator+(const char* other) const;
    CBKString& operator+=(const CBKString& other);
    CBKString& operator+=(const char* other);
    CBKString& operator+=(char c);

    // count characters from start (both clipped to the text).
    CBKString SubString(size_t start, size_t count) const;
    // Index of the first occurrence of pattern (case-sensitive); -1 when absent; 0 for "".
    int Find(const char* pattern) const;
    void ToUpper();
    void ToLower();

    // Replaces the text with the formatter's output (at most 1023 characters).
    void Format(const char* fmt, ...);
    template <class... Args>
        requires(sizeof...(Args) > 0)
    void Format(const char* fmt, Args... args)
    {
        void (CBKString::*raw)(const char*, ...) = &CBKString::Format;
        (this->*raw)(fmt, Common::BKFormatArg(args)...);
    }
    void VFormat(const char* fmt, va_list args);

    // The length as 4 little-endian bytes, then the characters without the NUL.
    void Write(IO::IBKOStream<char>& stream) const;

    // Typed value.
    IType* GetType() const override;
    const char* ToString() const override { return c_str(); }
    void FromString(const char* text) override { *this = text; }
    void Assign(const IObject* source) override;
    bool Equals(const IObject* other) const override;
    IObject* Clone() const override { return new CBKString(c_str()); }

private:
    [[noreturn]] static char Throw();
    void SetText(const char* text, size_t length);
    void Append(const char* text, size_t length);

    // Names are short: most strings keep their characters inline.
    CBKArray<char, 24> m_CChars;
};

// The file-name, editable and numeric strings differ only in their type name.
#define BK_DECLARE_STRING_CLASS(Name)                                     \
    class Name : public CBKString {                                       \
    public:                                                               \
        using CBKString::CBKString;                                       \
        Name() = default;                                                 \
        Name(const CBKString& text) : CBKString(text) {}                  \
        using CBKString::operator=;                                       \
        IType* GetType() const override;                                  \
        IObject* Clone() const override { return new Name(c_str()); }     \
    }

BK_DECLARE_STRING_CLASS(CBKFileName);
BK_DECLARE_STRING_CLASS(CBKEditableString);
BK_DECLARE_STRING_CLASS(CBKNumericString);
#undef BK_DECLARE_STRING_CLASS

BK_DECLARE_TYPE_NAME(CBKString, "class Brakko::Data::CBKString");
BK_DECLARE_TYPE_NAME(CBKFileName, "class Brakko::Data::CBKFileName");
BK_DECLARE_TYPE_NAME(CBKEditableString, "class Brakko::Data::CBKEditableString");
BK_DECLARE_TYPE_NAME(CBKNumericString, "class Brakko::Data::CBKNumericString");

}  // namespace Brakko::Data
