#pragma once
// Class names as the editing tool and stored demos know them: "class " plus
// the namespace-qualified class name with "::" ("class molvar::Scene").
//
// A class states its name with BK_DECLARE_CLASS_NAME(ns::Class) at global
// scope (or BK_DECLARE_TYPE_NAME inside Brakko::Data). A class without a
// declared name gets "class " plus its demangled run-time name, which is the
// same text for plain (non-template) classes.

#include <string>
#include <typeinfo>

#include "Data/BKObject.h"

// Use at global scope with the fully qualified class name.
#define BK_DECLARE_CLASS_NAME(QualifiedClass)                           \
    template <>                                                         \
    struct Brakko::Data::BKTypeNameOf<QualifiedClass> {                 \
        static const char* Get() { return "class " #QualifiedClass; }   \
    }

namespace Brakko::DemoSys {

// "class " plus the demangled name of the type ("class ns::Name").
std::string BKRunTimeClassName(const std::type_info& type);

template <class T>
concept BKHasDeclaredTypeName = requires { Data::BKTypeNameOf<T>::Get(); };

// The class name of T, built once.
template <class T>
const char* BKClassNameOf()
{
    if constexpr (BKHasDeclaredTypeName<T>) {
        return Data::BKTypeNameOf<T>::Get();
    } else {
        static const std::string name = BKRunTimeClassName(typeid(T));
        return name.c_str();
    }
}

}  // namespace Brakko::DemoSys
