#pragma once
// The parameters of an FX material that the demo graph can set and animate.
//
//   IAnnotatable               annotations of an effect object (parameter or
//                              technique) by name or index
//   FXParameter                one top-level effect parameter with a typed
//                              value object (named after the parameter) that
//                              is the very value Apply writes into the effect
//   ScalarFXParameter<T>       bool (as unsigned), int, float, float2/3/4
//   TextureFXParameter         a texture, by name through the texture manager
//   SamplerFXParameter         listed for the visitors only; never created
//   ParamVisitor               the cyclic visitor over all of them
//
// The engine knows nothing of the demo graph: a modifier that shows a
// parameter wraps its value object in a demo-graph parameter of its own, so
// setting or animating that parameter changes what the next Apply writes.
// Parameters are shared (std::shared_ptr): the material's list holds them,
// and so does whoever shows them, so a reload of the material never frees
// one that is still shown.
// Main thread only, like the effect they belong to.

#include <cstdint>
#include <memory>
#include <type_traits>

#include "Data/BKObject.h"
#include "Data/BKVectors.h"
#include "Data/IObject.h"
#include "bkcode/common/BKString.h"
#include "bkcode/common/BKVisitor.h"
#include "platform/fx/Effect.h"

namespace fendrel::gfx {
class BaseTexture;
}

namespace molvar::fx {

class FXParameter;
template <class T>
class ScalarFXParameter;
class TextureFXParameter;
class SamplerFXParameter;

using FXParameterTypes = Brakko::Loki::MakeTypelist<
    FXParameter, ScalarFXParameter<Brakko::Data::CBKObject<unsigned int, unsigned int>>,
    ScalarFXParameter<Brakko::Data::CBKObject<int, int>>, ScalarFXParameter<Brakko::Data::CBKObject<float, float>>,
    ScalarFXParameter<Brakko::Data::CBKString>, ScalarFXParameter<Vector4>, ScalarFXParameter<Vector>,
    ScalarFXParameter<Vector2>, TextureFXParameter, SamplerFXParameter>::Result;
using ParamVisitor = Brakko::Loki::CyclicVisitor<void, FXParameterTypes>;

class IAnnotatable {
public:
    virtual ~IAnnotatable() = default;
    virtual std::uint32_t GetAnnotationCount() const = 0;
    // False when the annotation is missing or its description cannot be read.
    virtual bool FindAnnotationDesc(const char* name, fendrel::fx::ParameterDesc& desc) const = 0;
    // An empty description for an index out of range.
    virtual fendrel::fx::ParameterDesc GetAnnotationDesc(std::uint32_t index) const = 0;
    // Null when missing.
    virtual fendrel::fx::Handle GetAnnotationByName(const char* name) const = 0;
    virtual fendrel::fx::Handle GetAnnotation(std::uint32_t index) const = 0;
};

// IAnnotatable over one effect object (a parameter, a technique).
class EffectObjectAnnotations : public IAnnotatable {
public:
    std::uint32_t GetAnnotationCount() const override;
    bool FindAnnotationDesc(const char* name, fendrel::fx::ParameterDesc& desc) const override;
    fendrel::fx::ParameterDesc GetAnnotationDesc(std::uint32_t index) const override;
    fendrel::fx::Handle GetAnnotationByName(const char* name) const override;
    fendrel::fx::Handle GetAnnotation(std::uint32_t index) const override;

protected:
    fendrel::fx::Effect* m_pEffect = nullptr;  // not owned
    fendrel::fx::Handle m_hObject = nullptr;
    std::uint32_t m_dwAnnotations = 0;
};

class FXParameter : public EffectObjectAnnotations {
public:
    ~FXParameter() override;
    FXParameter(const FXParameter&) = delete;
    FXParameter& operator=(const FXParameter&) = delete;

    virtual void Accept(ParamVisitor& visitor) { visitor.GenericVisit(*this); }
    // Stores effect and handle, reads the description and the effect's
    // default value into the value object.
    virtual void Init(fendrel::fx::Effect* effect, fendrel::fx::Handle handle);
    // Writes the value into the effect, by handle or (byName) by name.
    virtual void Apply(bool byName) = 0;
    // Forgets the effect (its material unloaded it); the value stays.
    virtual void Detach()
    {
        m_pEffect = nullptr;
        m_hObject = nullptr;
    }

    const fendrel::fx::ParameterDesc& GetDesc() const { return m_CDesc; }
    fendrel::fx::Handle GetHandle() const { return m_hObject; }
    fendrel::fx::Effect* GetEffect() const { return m_pEffect; }
    bool IsInitialised() const { return m_bInitialised; }
    // The value object, named after the effect parameter.
    Brakko::Data::IObject* GetObj() const { return m_pValue.get(); }
    const char* GetName() const { return m_CName.c_str(); }

protected:
    // Takes the value object; it carries the parameter's name.
    FXParameter(Brakko::Data::IObject* value, const char* name);
    fendrel::fx::Handle Target(bool byName) const;

    fendrel::fx::ParameterDesc m_CDesc{};
    bool m_bInitialised = false;
    Brakko::Data::CBKString m_CName;

private:
    std::unique_ptr<Brakko::Data::IObject> m_pValue;
};

// T is the value object: CBKObject<unsigned int> (BOOL), CBKObject<int>,
// CBKObject<float>, Vector4, Vector, Vector2 (or CBKString, never created).
template <class T>
class ScalarFXParameter : public FXParameter {
public:
    explicit ScalarFXParameter(const char* name) : FXParameter(new T(), name) { m_pTyped = static_cast<T*>(GetObj()); }

    void Accept(ParamVisitor& visitor) override { visitor.GenericVisit(*this); }
    void Init(fendrel::fx::Effect* effect, fendrel::fx::Handle handle) override;
    void Apply(bool byName) override;
    void SetFromValue(const T& value) { *m_pTyped = value; }

    T& GetValueObject() { return *m_pTyped; }
    const T& GetValueObject() const { return *m_pTyped; }
    // The bytes Init and Apply move: 4 per component (0 for text).
    static constexpr std::uint32_t kBytes =
        std::is_same_v<T, Brakko::Data::CBKString> ? 0u : sizeof(typename T::ValueType);

private:
    T* m_pTyped = nullptr;
};

class TextureFXParameter : public FXParameter {
public:
    explicit TextureFXParameter(const char* name);

    void Accept(ParamVisitor& visitor) override { visitor.GenericVisit(*this); }
    // Also takes the effect's default texture, if it has one.
    void Init(fendrel::fx::Effect* effect, fendrel::fx::Handle handle) override;
    // SetTexture, only while a texture is bound.
    void Apply(bool byName) override;
    // Also forgets the texture: its material may remove procedural ones.
    void Detach() override
    {
        FXParameter::Detach();
        m_pTexture = nullptr;
    }
    void SetFromValue(const Brakko::Data::CBKString& name) { m_CTextureName = name.c_str(); }

    // Stores the name and reloads.
    void SetTextureName(const char* name);
    const Brakko::Data::CBKString& GetTextureName() const { return m_CTextureName; }
    // Nothing for a procedural texture or an empty name. Otherwise the
    // texture manager loads the name when it does not hold it yet, and its
    // texture of that name is bound (none when it could not be had).
    void ReloadTexture();

    // The procedural texture a material made for this parameter: bound,
    // marked procedural (names no longer reload) and set on the effect.
    void BindProcedural(fendrel::gfx::BaseTexture* texture);
    bool IsProcedural() const { return m_bProcedural; }
    // Not owned: the texture manager owns it.
    fendrel::gfx::BaseTexture* GetTexture() const { return m_pTexture; }

private:
    Brakko::Data::CBKString& m_CTextureName;
    fendrel::gfx::BaseTexture* m_pTexture = nullptr;
    bool m_bProcedural = false;
};

// Named by the visitors' list; no effect parameter becomes one.
class SamplerFXParameter : public FXParameter {
public:
    explicit SamplerFXParameter(const char* name) : FXParameter(new Brakko::Data::CBKString(), name) {}
    void Accept(ParamVisitor& visitor) override { visitor.GenericVisit(*this); }
    void Apply(bool) override {}
};

// --- ScalarFXParameter ----------------------------------------------------------

template <class T>
void ScalarFXParameter<T>::Init(fendrel::fx::Effect* effect, fendrel::fx::Handle handle)
{
    FXParameter::Init(effect, handle);
    if constexpr (kBytes > 0) {
        typename T::ValueType value{};
        if (m_pEffect && m_pEffect->GetValue(handle, &value, kBytes) == fendrel::gfx::Res::Ok)
            m_pTyped->Set(value);
    }
}

template <class T>
void ScalarFXParameter<T>::Apply(bool byName)
{
    // Effect strings are literals: nothing to write.
    if constexpr (kBytes > 0) {
        if (m_pEffect)
            m_pEffect->SetValue(Target(byName), &m_pTyped->Get(), kBytes);
    } else {
        (void)byName;
    }
}

using BoolFXParameter = ScalarFXParameter<Brakko::Data::CBKObject<unsigned int, unsigned int>>;
using IntFXParameter = ScalarFXParameter<Brakko::Data::CBKObject<int, int>>;
using FloatFXParameter = ScalarFXParameter<Brakko::Data::CBKObject<float, float>>;
using StringFXParameter = ScalarFXParameter<Brakko::Data::CBKString>;
using Vector4FXParameter = ScalarFXParameter<Vector4>;
using Vector3FXParameter = ScalarFXParameter<Vector>;
using Vector2FXParameter = ScalarFXParameter<Vector2>;

}  // namespace molvar::fx
