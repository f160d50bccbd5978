#pragma once
// CBKRenderTargetRef: a typed value that names a public render target.
//
// Its text is the target's name; its choices are the names of the public
// targets in registration order. Resolve() looks the name up in
// PublicRenderTargets; the reference keeps the target found (null when none
// is registered under the name) and hands it out as its variant value
// (a molvar::RenderTarget*).
//
// The target pointer is only ever one the registry handed out, and the
// reference watches the registry: when its target is unregistered (at the
// latest when the target is destroyed) the pointer is dropped and the name
// stays, so a later Resolve() finds a target registered again under it.
//
// Two references are equal when they hold the same target; two unresolved
// references are equal only when they name the same target.

#include "Data/IObject.h"
#include "Data/BKObject.h"
#include "bkcode/common/BKString.h"
#include "engine/core/RenderTarget.h"
#include "engine/fx/PublicRenderTargets.h"

namespace molvar::Data {

class CBKRenderTargetRef : public Brakko::Data::IObject, private IRenderTargetWatcher {
public:
    CBKRenderTargetRef();
    explicit CBKRenderTargetRef(const char* targetName);
    CBKRenderTargetRef(const CBKRenderTargetRef& other);
    // Copies target and target name; the parameter name stays.
    CBKRenderTargetRef& operator=(const CBKRenderTargetRef& other);
    ~CBKRenderTargetRef() override;

    // The resolved target, or null.
    RenderTarget* GetTarget() const { return m_pTarget; }
    const Brakko::Data::CBKString& GetTargetName() const { return m_CTargetName; }
    // Sets the target to the registered target of that name (null when none).
    void Resolve();

    Brakko::Data::IType* GetType() const override;
    const char* ToString() const override { return m_CTargetName.c_str(); }
    // Sets the name; a different name drops the resolved target until the
    // next Resolve().
    void FromString(const char* text) override;
    void Assign(const Brakko::Data::IObject* source) override;
    bool Equals(const Brakko::Data::IObject* other) const override;
    bool IsNumeric() const override { return false; }
    Brakko::Data::CBKAny GetValue() const override { return Brakko::Data::CBKAny(m_pTarget); }
    Brakko::Data::IObject* GetObject() override { return this; }
    const char* GetName() const override { return m_pName; }
    void SetName(const char* name) override;
    // Same target and target name; no parameter name.
    Brakko::Data::IObject* Clone() const override;
    // The names of the registered public targets, comma-joined.
    const char* GetRange() const override;
    // Throws CBKException "Not supported!": the choices come from the registry.
    void SetRange(const char* range) override;
    // The choices change as targets come and go.
    bool IsFixedSet() const override { return false; }

private:
    void OnRenderTargetGone(RenderTarget* target) override;

    RenderTarget* m_pTarget = nullptr;
    mutable Brakko::Data::CBKString m_CChoices;
    Brakko::Data::CBKString m_CTargetName;
    char* m_pName = nullptr;  // the parameter name
};

}  // namespace molvar::Data

namespace Brakko::Data {
BK_DECLARE_TYPE_NAME(molvar::Data::CBKRenderTargetRef, "class molvar::Data::CBKRenderTargetRef");
}
