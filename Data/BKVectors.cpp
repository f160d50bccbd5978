/*
 * Implements Color, which keeps float red, green, blue and alpha components next to a packed
 * 32-bit word m_tValue, with alpha in the top byte. SetRGBA packs the floats. SetPacked goes the
 * other way, unpacking each byte into a float, and both FromString and a Color source in Assign go
 * through it.
 */
#include "Data/BKVectors.h"

namespace molvar {

namespace {
// truncate(c * 255 / scale), kept inside one byte so that a component out of
// 0..1 cannot spill into its neighbour.
unsigned int ToByte(float component, float scale)
{
    // Example: 0.5 with scale 1 gives 127.5, which truncates to 127.
    float scaled = component * 255.0f / scale;
    if (!(scaled > 0.0f)) return 0;  // negative or NaN
    if (scaled >= 255.0f) return 255;
    return static_cast<unsigned int>(scaled);
}

unsigned int Pack(float r, float g, float b, float a, float scale)
{
    // (1, 0, 0, 1) packs to 0xFFFF0000.
    return ToByte(a, scale) << 24 | ToByte(r, scale) << 16 | ToByte(g, scale) << 8 | ToByte(b, scale);
}
}  // namespace

Color::Color(float r, float g, float b, float a)
{
    SetRGBA(r, g, b, a);
}

Color& Color::operator=(const Color& other)
{
    m_tValue = other.m_tValue;
    m_fR = other.m_fR;
    m_fG = other.m_fG;
    m_fB = other.m_fB;
    m_fA = other.m_fA;
    return *this;
}

void Color::SetRGBA(float r, float g, float b, float a)
{
    m_fR = r;
    m_fG = g;
    m_fB = b;
    m_fA = a;
    // The floats are kept as given, even outside 0..1, while the packed word saturates.
    m_tValue = Pack(r, g, b, a, 1.0f);
}

void Color::SetPacked(unsigned int argb)
{
    m_tValue = argb;
    // Unpacking divides by 255, so 0.5 set through SetRGBA comes back as 127/255, about 0.498.
    m_fB = float(argb & 0xFF) / 255.0f;
    m_fG = float((argb >> 8) & 0xFF) / 255.0f;
    m_fR = float((argb >> 16) & 0xFF) / 255.0f;
    m_fA = float((argb >> 24) & 0xFF) / 255.0f;
}

Brakko::Data::IType* Color::GetType() const
{
    return Brakko::Data::CBKType<Color>::Instance();
}

const char* Color::ToString() const
{
    // The largest component above 1 becomes the scale. R 2 and G 1 give bytes 255 and 127, keeping
    // their ratio in the text.
    float scale = 1.0f;
    for (float c : {m_fA, m_fB, m_fG, m_fR})
        if (c > scale) scale = c;
    char* buffer = Brakko::Data::Detail::BKTextBuffer<Color, 34>();
    return Brakko::Data::Detail::BKValueToText(Pack(m_fR, m_fG, m_fB, m_fA, scale), buffer);
}

void Color::FromString(const char* text)
{
    // Read as 64-bit and cut to 32 bits, so "-1" and "4294967295" both give every byte 255.
    Brakko::Data::BKInt64 parsed = 0;
    Brakko::Data::Detail::BKTextToValue(text ? text : "", parsed);
    SetPacked(static_cast<unsigned int>(parsed));
}

void Color::Assign(const Brakko::Data::IObject* source)
{
    if (!source || source == this) return;
    // Copies through the packed word, so components above 1 in the source arrive as 1.
    if (auto* color = dynamic_cast<const Color*>(source))
        SetPacked(color->m_tValue);
    else
        FromString(source->ToString());
}

bool Color::Equals(const Brakko::Data::IObject* other) const
{
    // Compares the floats, not the packed word, and accepts any Color. Null or another class gives
    // false.
    auto* color = dynamic_cast<const Color*>(other);
    return color && color->m_fR == m_fR && color->m_fG == m_fG && color->m_fB == m_fB && color->m_fA == m_fA;
}

Brakko::Data::IObject* Color::Clone() const
{
    Color* copy = new Color();
    copy->m_tValue = m_tValue;
    copy->m_fR = m_fR;
    copy->m_fG = m_fG;
    copy->m_fB = m_fB;
    copy->m_fA = m_fA;
    return copy;
}

}  // namespace molvar
