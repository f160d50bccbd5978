#pragma once
// The engine's typed values: Color (packed 32-bit ARGB with float components)
// and the float vectors Vector2, Vector (3 components) and Vector4.

#include "Data/BKObject.h"

namespace molvar {
class Color;
class Vector2;
class Vector;
class Vector4;
}  // namespace molvar

namespace Brakko::Data {
BK_DECLARE_TYPE_NAME(molvar::Color, "class molvar::Color");
BK_DECLARE_TYPE_NAME(molvar::Vector2, "class molvar::Vector2");
BK_DECLARE_TYPE_NAME(molvar::Vector, "class molvar::Vector");
BK_DECLARE_TYPE_NAME(molvar::Vector4, "class molvar::Vector4");
}  // namespace Brakko::Data

namespace molvar {

class Color : public Brakko::Data::CBKObject<unsigned int, Color> {
    using Base = Brakko::Data::CBKObject<unsigned int, Color>;

public:
    Color() = default;
    // Components 0.0 to 1.0; the packed value takes truncate(c * 255) of each.
    Color(float r, float g, float b, float a);
    Color(const Color& other) = default;
    Color& operator=(const Color& other);

    float GetR() const { return m_fR; }
    float GetG() const { return m_fG; }
    float GetB() const { return m_fB; }
    float GetA() const { return m_fA; }
    void SetRGBA(float r, float g, float b, float a);
    // Sets the packed ARGB value and recomputes the components.
    void SetPacked(unsigned int argb);
    unsigned int GetPacked() const { return m_tValue; }

    Brakko::Data::IType* GetType() const override;
    // The packed value of the components normalised by the largest of 1.0 and them.
    const char* ToString() const override;
    void FromString(const char* text) override;
    void Assign(const Brakko::Data::IObject* source) override;
    bool Equals(const Brakko::Data::IObject* other) const override;
    Brakko::Data::IObject* Clone() const override;

private:
    float m_fR = 0.0f, m_fG = 0.0f, m_fB = 0.0f, m_fA = 0.0f;
};

// Vectors reach their components through references to their own value.
class Vector2 : public Brakko::Data::CBKObject<Float2, Vector2> {
    using Base = Brakko::Data::CBKObject<Float2, Vector2>;

public:
    Vector2() : x(m_tValue.x), y(m_tValue.y) {}
    Vector2(float ax, float ay) : Vector2() { m_tValue = {ax, ay}; }
    Vector2(const Vector2& other) : Base(other), x(m_tValue.x), y(m_tValue.y) {}
    Vector2& operator=(const Vector2& other)
    {
        m_tValue = other.m_tValue;
        return *this;
    }
    Brakko::Data::IObject* Clone() const override { return new Vector2(x, y); }

    float& x;
    float& y;
};

class Vector : public Brakko::Data::CBKObject<Float3, Vector> {
    using Base = Brakko::Data::CBKObject<Float3, Vector>;

public:
    Vector() : x(m_tValue.x), y(m_tValue.y), z(m_tValue.z) {}
    Vector(float ax, float ay, float az) : Vector() { m_tValue = {ax, ay, az}; }
    Vector(const Vector& other) : Base(other), x(m_tValue.x), y(m_tValue.y), z(m_tValue.z) {}
    Vector& operator=(const Vector& other)
    {
        m_tValue = other.m_tValue;
        return *this;
    }
    Brakko::Data::IObject* Clone() const override { return new Vector(x, y, z); }

    float& x;
    float& y;
    float& z;
};

class Vector4 : public Brakko::Data::CBKObject<Float4, Vector4> {
    using Base = Brakko::Data::CBKObject<Float4, Vector4>;

public:
    Vector4() : x(m_tValue.x), y(m_tValue.y), z(m_tValue.z), w(m_tValue.w) {}
    Vector4(float ax, float ay, float az, float aw) : Vector4() { m_tValue = {ax, ay, az, aw}; }
    Vector4(const Vector4& other) : Base(other), x(m_tValue.x), y(m_tValue.y), z(m_tValue.z), w(m_tValue.w) {}
    Vector4& operator=(const Vector4& other)
    {
        m_tValue = other.m_tValue;
        return *this;
    }
    Brakko::Data::IObject* Clone() const override { return new Vector4(x, y, z, w); }

    float& x;
    float& y;
    float& z;
    float& w;
};

}  // namespace molvar
