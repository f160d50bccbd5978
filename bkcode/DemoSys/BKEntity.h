#pragma once
// Entities of the demo graph: modifiers (produce or draw something each
// frame and pass typed data through numbered slots) and controllers (animate
// a parameter of another entity). Every entity has a name, a type name, an
// optional parameter block and a per-frame Process; it is created and
// destroyed by the factory that made it.

#include "bkcode/DemoSys/BKParam.h"
#include "bkcode/DemoSys/BKTypeName.h"
#include "bkcode/common/BKArray.h"
#include "bkcode/common/BKString.h"

namespace Brakko::DemoSys {

class CBKDemoHost;
class IEntityFactory;

class IEntity {
public:
    virtual ~IEntity() = default;

    // The per-frame work at the demo time (milliseconds).
    virtual void Process(const int* time) = 0;
    virtual CBKString* GetTypeName() = 0;
    virtual CBKString* GetName() = 0;
    virtual void SetName(const CBKString& name) = 0;
    // The owner of the entity's parameters, or null.
    virtual IAnimatable* GetAnimatable() = 0;
    virtual bool HasAnimatable() = 0;
    virtual bool IsModifier() = 0;
    virtual bool IsController() = 0;
    // Returns the entity to its factory, which destroys it.
    virtual void Release() = 0;
    // Called right after creation; an entity type may extend it.
    virtual void SetHost(CBKDemoHost* host) = 0;

    // Set by the complex before each Process: the extra value of the
    // timeline entry that triggered the pass.
    void SetRenderContext(void* context) { m_pRenderContext = context; }
    void* GetRenderContext() const { return m_pRenderContext; }
    // An entity with the skip flag set is not processed by its complex.
    bool GetSkip() const { return m_bSkip; }
    void SetSkip(bool skip) { m_bSkip = skip; }

protected:
    bool m_bSkip = false;
    CBKDemoHost* m_pHost = nullptr;
    void* m_pRenderContext = nullptr;
};

class CBKEntity : public IEntity {
public:
    explicit CBKEntity(IEntityFactory* factory = nullptr) : m_pFactory(factory), m_CName("<Unnamed>") {}
    ~CBKEntity() override = default;

    CBKString* GetName() override { return &m_CName; }
    void SetName(const CBKString& name) override { m_CName = name; }
    bool HasAnimatable() override { return GetAnimatable() != nullptr; }
    bool IsModifier() override { return false; }
    bool IsController() override { return false; }
    // Through the creating factory; an entity made without one deletes itself.
    void Release() override;
    void SetHost(CBKDemoHost* host) override { m_pHost = host; }

    CBKDemoHost* GetHost() const { return m_pHost; }
    IEntityFactory* GetFactory() const { return m_pFactory; }

protected:
    IEntityFactory* m_pFactory;
    CBKString m_CName;
};

// --- Typed slot data ---------------------------------------------------------

class IModifierDataType {
public:
    virtual ~IModifierDataType() = default;
    virtual const char* GetName() const = 0;
    virtual const char* GetTypeName() const = 0;  // the same name
};

// The type of slot data carrying a T, named "class " plus T's qualified name.
// Type objects compare by name only.
template <class T>
class CBKModifierDataType : public IModifierDataType {
public:
    CBKModifierDataType() : m_CName(BKClassNameOf<T>()) {}
    const char* GetName() const override { return m_CName.c_str(); }
    const char* GetTypeName() const override { return m_CName.c_str(); }

private:
    CBKString m_CName;
};

class IModifierData {
public:
    virtual ~IModifierData() = default;
    virtual IModifierDataType* GetType() = 0;
    // The carried object, or null.
    virtual void* Get() = 0;
    virtual bool HasObject() { return Get() != nullptr; }
    virtual CBKString* GetText() { return &m_CText; }

protected:
    CBKString m_CText;
};

template <class T>
class CBKModifierData : public IModifierData {
public:
    explicit CBKModifierData(T* object = nullptr) : m_pObject(object) {}

    IModifierDataType* GetType() override
    {
        static CBKModifierDataType<T> type;
        return &type;
    }
    void* Get() override { return m_pObject; }

    T* GetObject() const { return m_pObject; }
    void Set(T* object) { m_pObject = object; }

protected:
    T* m_pObject;
};

// --- Modifiers ---------------------------------------------------------------

class IModifier : public CBKEntity {
public:
    using CBKEntity::CBKEntity;

    bool IsModifier() override { return true; }

    virtual CBKArray<IModifierDataType*>* GetInputSlotTypes() = 0;
    virtual bool IsInputTypeAllowed(IModifierDataType* type) = 0;
    virtual bool IsInputTypeAllowed(const CBKString& name) = 0;
    virtual size_t GetInputSlotAmount() = 0;
    virtual IModifierDataType* GetInputSlotType(size_t slot) = 0;
    virtual IModifierData* GetInputSlot(size_t slot) = 0;
    virtual void SetInputSlot(size_t slot, IModifierData* data) = 0;
    virtual void ClearInputSlot(size_t slot) = 0;
    virtual size_t GetOutputSlotAmount() = 0;
    virtual IModifierData* GetOutputSlot(size_t slot) = 0;
};

}  // namespace Brakko::DemoSys
