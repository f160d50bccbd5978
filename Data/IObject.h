#pragma once
// The typed value interface: every value the demo graph exposes for editing,
// animation or serialization implements IObject; its class is described by
// one shared IType.

#include <typeinfo>

#include "Data/BKAny.h"

namespace Brakko::Data {

class IType;

class IObject {
public:
    virtual ~IObject() = default;

    // The shared descriptor of the object's class; never null, never freed by the caller.
    virtual IType* GetType() const = 0;
    // The value as text. Numeric and vector classes return a per-class buffer
    // that the next ToString of the same class overwrites.
    virtual const char* ToString() const = 0;
    // Sets the value from text; throws CBKException (and keeps the value) on bad text.
    virtual void FromString(const char* text) = 0;
    // Copies the value of a source of the same class.
    virtual void Assign(const IObject* source) = 0;
    virtual bool Equals(const IObject* other) const = 0;
    virtual bool IsNumeric() const = 0;
    virtual CBKAny GetValue() const = 0;
    virtual IObject* GetObject() = 0;
    virtual const char* GetName() const = 0;
    virtual void SetName(const char* name) = 0;
    // A new object with the same value, without name or range; the caller owns it.
    virtual IObject* Clone() const = 0;
    virtual const char* GetRange() const = 0;
    virtual void SetRange(const char* range) = 0;
    virtual bool IsFixedSet() const = 0;
};

class IType {
public:
    virtual ~IType() = default;

    virtual const char* GetName() const = 0;
    virtual const char* GetTypeName() const = 0;
    virtual bool Equals(const IType* other) const = 0;
    // A new default object of the described class; the caller owns it.
    virtual IObject* CreateObject() const = 0;
    virtual const std::type_info& GetTypeInfo() const = 0;
    // A new descriptor of the same type; the caller owns it.
    virtual IType* Clone() const = 0;
};

}  // namespace Brakko::Data
