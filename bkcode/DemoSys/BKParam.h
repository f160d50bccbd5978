#pragma once
// Parameters: named typed values of an entity, grouped in blocks.
//
//   CBKParam          a name bound to a value object living inside the entity,
//                     with an optional change call-back
//   CBKParamBlock     the ordered parameters of an entity (owned)
//   CBKGizmo          a named group: a block that is itself a parameter
//   CBKParamContainer a typed value listing parameters (not owned)
//   IAnimatable       the owner of an entity's block
//
// Lookups by name are case-insensitive; the first match in depth-first block
// order wins, so a parameter inside a gizmo is reached by its own name.

#include "Data/BKObject.h"
#include "Data/IObject.h"
#include "bkcode/common/BKArray.h"
#include "bkcode/common/BKMethodPtr.h"
#include "bkcode/common/BKSmartPtr.h"
#include "bkcode/common/BKString.h"

namespace Brakko::DemoSys {

using Brakko::Common::CBKSmartPtr;
using Brakko::Common::IMethodPtr;
using Brakko::Data::CBKArray;
using Brakko::Data::CBKString;
using Brakko::Data::IObject;
using Brakko::Data::IType;

class IController;

class CBKParam {
public:
    // The name is stored in the value object: a parameter's name is its value's name.
    CBKParam(IObject* value, const char* name);
    CBKParam(IObject* value, const char* name, CBKSmartPtr<IMethodPtr> callback);
    // Releases the call-back, never the value object (it belongs to the
    // entity). Controllers still animating the parameter are detached first.
    virtual ~CBKParam();

    CBKParam(const CBKParam&) = delete;
    CBKParam& operator=(const CBKParam&) = delete;

    IObject* GetObj() const { return m_pObject; }
    const char* GetName() const;

    bool HasCallback() const { return !m_pCallback.IsNull(); }
    void RunCallback();
    // What setting a parameter from outside does: FromString, then the call-back.
    void SetFromString(const char* text);

    // The controllers animating this parameter: a parameter knows who writes
    // it, so that nothing writes it once it is gone. GetController is the one
    // attached last, or null.
    IController* GetController() const { return m_aControllers.IsEmpty() ? nullptr : m_aControllers.GetLast(); }
    const CBKArray<IController*>& GetControllers() const { return m_aControllers; }
    // Called by the controller itself when it attaches and detaches.
    void AddController(IController* controller);
    void RemoveController(IController* controller);

protected:
    IObject* m_pObject;
    CBKSmartPtr<IMethodPtr> m_pCallback;
    CBKArray<IController*> m_aControllers;
};

class CBKGizmo;

class CBKParamBlock {
public:
    CBKParamBlock() = default;
    virtual ~CBKParamBlock();

    CBKParamBlock(const CBKParamBlock&) = delete;
    CBKParamBlock& operator=(const CBKParamBlock&) = delete;

    // Takes ownership; the order of appending is the order of listing.
    void Append(CBKParam* param);
    // For constructors: append a new parameter for a member value, or a new
    // named group to fill with parameters of its own.
    CBKParam* AddParam(IObject* value, const char* name);
    CBKParam* AddParam(IObject* value, const char* name, CBKSmartPtr<IMethodPtr> callback);
    CBKGizmo* AddGizmo(const char* name);
    size_t GetCount() const { return m_aParams.GetSize(); }
    CBKParam* Get(size_t index) const { return m_aParams[index]; }
    const CBKArray<CBKParam*>& GetParams() const { return m_aParams; }

    // Depth-first, first match. Missing: null, or CBKException
    // "CBKParamBlock::GetByName failed: Could not find object with name '%o'!".
    CBKParam* GetByName(const CBKString& name, bool throwIfMissing = true) const;

    // The block description the editing tool receives with the plugin list:
    // one record per parameter, nested blocks to any depth.
    CBKString Describe() const;

protected:
    CBKArray<CBKParam*> m_aParams;
};

}  // namespace Brakko::DemoSys

namespace Brakko::Data {
BK_DECLARE_TYPE_NAME(Brakko::DemoSys::CBKGizmo, "class Brakko::DemoSys::CBKGizmo");
}

namespace Brakko::DemoSys {

// A named group of parameters. Its own parameter part refers to its own
// typed-value part, so it can be appended to another block like any parameter.
class CBKGizmo : public CBKParamBlock, public Data::CBKObject<Data::_, CBKGizmo>, public CBKParam {
public:
    explicit CBKGizmo(const char* name);
    ~CBKGizmo() override = default;

    using CBKParam::GetName;
};

class IAnimatable {
public:
    virtual ~IAnimatable() = default;
    virtual CBKParamBlock* GetParamBlock() = 0;
    // The index must be below the parameter count (throws "Index out of bounds" otherwise).
    virtual CBKParam* GetParam(size_t index) = 0;
    // GetByName with throwing enabled.
    virtual CBKParam* GetParamByName(const CBKString& name) = 0;
    virtual bool HasParameters() = 0;
};

class CBKAnimatable : public IAnimatable {
public:
    CBKAnimatable() = default;
    ~CBKAnimatable() override = default;

    CBKParamBlock* GetParamBlock() override { return &m_CParams; }
    CBKParam* GetParam(size_t index) override { return m_CParams.Get(index); }
    CBKParam* GetParamByName(const CBKString& name) override { return m_CParams.GetByName(name, true); }
    bool HasParameters() override { return true; }

    // For constructors: append a new parameter for a member value, or a group.
    CBKParam* AddParam(IObject* value, const char* name) { return m_CParams.AddParam(value, name); }
    CBKParam* AddParam(IObject* value, const char* name, CBKSmartPtr<IMethodPtr> callback)
    {
        return m_CParams.AddParam(value, name, callback);
    }
    CBKGizmo* AddGizmo(const char* name) { return m_CParams.AddGizmo(name); }

protected:
    CBKParamBlock m_CParams;
};

// One description record: name;type;value;FIXEDSET|NONFIXEDSET;range;
// (range replaced by rangeText when given).
void BKAppendParamRecord(CBKString& out, const CBKParam& param, const char* rangeText = nullptr);

}  // namespace Brakko::DemoSys

namespace Brakko::Data {

// A typed value whose value is a list of parameters (not owned).
class CBKParamContainer : public IObject {
public:
    using ParamList = CBKArray<Brakko::DemoSys::CBKParam*>;

    CBKParamContainer() = default;
    explicit CBKParamContainer(const ParamList& params) : m_aParams(params) {}

    void Add(Brakko::DemoSys::CBKParam* param) { m_aParams.Add(param); }
    void Clear() { m_aParams.RemoveAll(); }
    const ParamList& GetParams() const { return m_aParams; }

    IType* GetType() const override;
    const char* ToString() const override { return ""; }
    void FromString(const char* text) override;
    void Assign(const IObject* source) override;
    bool Equals(const IObject* other) const override;
    bool IsNumeric() const override { return false; }
    CBKAny GetValue() const override { return CBKAny(m_aParams); }
    IObject* GetObject() override { return this; }
    const char* GetName() const override { return m_CName.c_str(); }
    void SetName(const char* name) override { m_CName = name ? name : ""; }
    IObject* Clone() const override;
    // Rebuilds and returns the parameter description (one level into blocks).
    const char* GetRange() const override;
    void SetRange(const char* range) override;
    bool IsFixedSet() const override { return false; }

private:
    ParamList m_aParams;
    mutable CBKString m_CRange;
    CBKString m_CName;
};

BK_DECLARE_TYPE_NAME(CBKParamContainer, "class Brakko::Data::CBKParamContainer");

}  // namespace Brakko::Data
