// Assertion sites.
//
//   BK_ASSERT(expression)
//   BK_ASSERT_MSG(expression, message)
//   BK_ASSERT_VALUES(expression, message, .Value("slot", slot).Value(...))
//
// Sites are switched off unless the build defines FENDREL_ASSERTS (CMake
// option of the same name): the expression and the values are then compiled
// but never evaluated. When switched on, a false expression builds a
// CBKAssertionContext and hands it to the failure handler; execution
// continues after the site.
#pragma once

#include <cstdio>
#include <type_traits>

#include "bkcode/common/BKArray.h"
#include "bkcode/common/BKString.h"

namespace Brakko::Common {

class CBKAssertionContext {
public:
    struct SValue {
        Brakko::Data::CBKString name;
        Brakko::Data::CBKString value;
    };

    CBKAssertionContext() = default;
    CBKAssertionContext(const char* expression, const char* message, const char* file, int line,
                        const char* function);

    // An integer is recorded as its unsigned decimal text, anything else as
    // "<N/A>".
    template <class V>
    CBKAssertionContext& Value(const char* name, const V& value)
    {
        if constexpr (std::is_integral_v<V> || std::is_enum_v<V>) {
            using Unsigned = std::make_unsigned_t<std::conditional_t<std::is_enum_v<V>, long long, V>>;
            char text[32];
            std::snprintf(text, sizeof(text), "%llu",
                          static_cast<unsigned long long>(static_cast<Unsigned>(value)));
            AddValue(name, text);
        } else {
            AddValue(name, "<N/A>");
        }
        return *this;
    }
    void AddValue(const char* name, const char* valueText);

    Brakko::Data::CBKString m_CExpression;
    Brakko::Data::CBKString m_CMessage;
    Brakko::Data::CBKString m_CFile;
    Brakko::Data::CBKString m_CFunction;
    int m_iLine = 0;
    Brakko::Data::CBKArray<SValue> m_aValues;
};

using BKAssertionHandler = void (*)(const CBKAssertionContext& context);

// Replaces the failure handler (null restores the default) and returns the
// previous one. The default writes the assertion report to the error log and
// to standard error.
BKAssertionHandler BKSetAssertionHandler(BKAssertionHandler handler);
void BKAssertionFailed(const CBKAssertionContext& context);
// The report's text, line breaks "\r\n".
Brakko::Data::CBKString BKFormatAssertionReport(const CBKAssertionContext& context);

}  // namespace Brakko::Common

#if defined(FENDREL_ASSERTS)
#define BK_ASSERT_VALUES(expression, message, values)                                                     \
    do {                                                                                                  \
        if (!(expression))                                                                                \
            ::Brakko::Common::BKAssertionFailed(                                                          \
                ::Brakko::Common::CBKAssertionContext(#expression, message, __FILE__, __LINE__, __func__) \
                    values);                                                                              \
    } while (false)
#else
// sizeof keeps the expression and the values compiled (and their names used)
// without evaluating them.
#define BK_ASSERT_VALUES(expression, message, values)                                                        \
    do {                                                                                                     \
        (void)sizeof(!(expression));                                                                         \
        (void)sizeof(::Brakko::Common::CBKAssertionContext(#expression, message, __FILE__, __LINE__, __func__) \
                         values);                                                                            \
    } while (false)
#endif

#define BK_ASSERT_MSG(expression, message) BK_ASSERT_VALUES(expression, message, )
#define BK_ASSERT(expression) BK_ASSERT_VALUES(expression, "", )
