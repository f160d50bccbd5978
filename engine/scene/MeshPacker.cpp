/*
 * Implements the bit buffer and the three quantised forms declared in MeshPacker.h. Float streams
 * go through BitBuffer: EncodeFloats searches symbol sizes with the same code and decode
 * arithmetic that DecodeFloats uses, then writes a 72-bit header (minimum, maximum, size) followed
 * by the codes. DecodeFloats checks the exact length with CheckFloatStream before reading any of
 * it back. Normals and transform rows share Angles, AngleCode and DecodeAngle, which turn a
 * direction into elevation and azimuth codes and back. Normals take 8-bit codes in a byte vector;
 * transform rows take 16-bit codes plus 24-bit truncated floats in a fixed 30-byte array.
 */
#include "engine/scene/MeshPacker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "bkcode/common/BKString.h"

namespace molvar {

using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;

namespace {

// This is both the size of a fresh buffer (128 bytes) and the smallest capacity a growing buffer
// jumps to.
constexpr std::size_t kInitialBits = 1024;
// Single-precision pi / 2 and pi for normals; the transform angles use the
// rounder 1.5708 and 3.1416, on both sides.
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
// EncodeTransform and DecodeTransform both use these two values, so an axis angle maps back to
// itself up to code rounding.
constexpr float kAxisHalfPi = 1.5708f;
constexpr float kAxisPi = 3.1416f;

void LogLine(CBKLog::OutputStream& log, const CBKString& line)
{
    CBKLog::Write(log, line.c_str());
    CBKLog::Write(log, "\r\n");
}

// memcpy copies the IEEE bit pattern with defined behaviour, which a pointer cast would not give.
std::uint32_t FloatBits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float BitsFloat(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// elevation = asin(z), azimuth = atan2(y, x) (0 on the z axis).
void Angles(float x, float y, float z, float& elevation, float& azimuth)
{
    // The clamp keeps a z slightly above 1 from rounding at pi/2 instead of letting asin return
    // NaN.
    elevation = std::asin(std::clamp(z, -1.0f, 1.0f));
    // atan2 gives -pi to pi, the range the kPi and kAxisPi half ranges cover.
    azimuth = (x == 0.0f && y == 0.0f) ? 0.0f : std::atan2(y, x);
}

std::uint32_t AngleCode(float angle, float halfRange, float levels, std::uint32_t mask)
{
    // Maps -halfRange..halfRange linearly onto 0..levels, and adds 0.5 so the truncating cast
    // rounds to the nearest code. Example: angle 0 with halfRange pi and 255 levels gives 1 * 0.5
    // * 255 + 0.5 = 128.0, code 128.
    const float scaled = (angle / halfRange + 1.0f) * 0.5f * levels + 0.5f;
    if (!(scaled >= 0.0f))  // NaN from a non-finite row
        return 0;
    // min pins angles at or just past +halfRange to the top code, so the mask cannot wrap them.
    // Angles below -halfRange already returned 0 above.
    return static_cast<std::uint32_t>(std::min(scaled, levels)) & mask;
}

float DecodeAngle(std::uint32_t code, float levels, float halfRange)
{
    // Inverse of AngleCode without its rounding offset: code 0 gives -halfRange and code levels
    // gives +halfRange. Example: code 128 of 255 with pi gives (128/255 * 2 - 1) * pi ≈ 0.0123.
    return (float(code) / levels * 2.0f - 1.0f) * halfRange;
}

void CheckFloatStream(std::span<const std::uint8_t> bytes, std::size_t count, int symbolSize)
{
    // The size comes from a header byte, so 0 (a short stream) and values above 32 are rejected
    // before they reach FloatStreamBytes or BitBuffer::Read.
    if (symbolSize < 1 || symbolSize > 32)
        throw CBKException(CBKString::FromFormat("[molvar][packer]: symbol size %d is outside 1 to 32", symbolSize));
    // The length must match exactly, so one extra byte fails as surely as a missing one. Example:
    // 10 values at 12 bits need (72 + 120 + 7) / 8 = 24 bytes.
    const std::size_t wanted = MeshPacker::FloatStreamBytes(count, symbolSize);
    if (bytes.size() != wanted)
        throw CBKException(
            CBKString::FromFormat("[molvar][packer]: a stream of %d values at %d bits takes %d bytes, not %d",
                                  int(count), symbolSize, int(wanted), int(bytes.size())));
}

}  // namespace

// --- BitBuffer ---------------------------------------------------------------

BitBuffer::BitBuffer() : m_aBytes(kInitialBits / 8, 0) {}

// The read limit covers every bit of the given bytes, including the padding bits of the last byte.
BitBuffer::BitBuffer(std::span<const std::uint8_t> bytes)
    : m_aBytes(bytes.begin(), bytes.end()), m_uReadLimit(bytes.size() * 8)
{}

void BitBuffer::Write(std::uint32_t value, int bits)
{
    const std::size_t end = m_uPosition + std::size_t(bits);
    // Capacity grows to the current capacity (at least 1024 bits) doubled until the write fits,
    // and the new bytes are zero. Example: at 1024 bits with the position at 1020, an 8-bit write
    // needs 1028 bits, so the buffer grows to 2048.
    if (end > m_aBytes.size() * 8) {
        std::size_t capacity = std::max<std::size_t>(m_aBytes.size() * 8, kInitialBits);
        while (capacity < end)
            capacity *= 2;
        m_aBytes.resize(capacity / 8, 0);
    }
    // Bits go out least significant first. Each bit is set or cleared explicitly because a rewound
    // buffer may still hold older bits at these places.
    for (int k = 0; k < bits; ++k, ++m_uPosition) {
        const std::uint8_t mask = std::uint8_t(1u << (m_uPosition % 8));
        if ((value >> k) & 1u)
            m_aBytes[m_uPosition / 8] |= mask;
        else
            m_aBytes[m_uPosition / 8] &= std::uint8_t(~mask);
    }
    // The read limit only grows, so after Rewind and a shorter write the earlier data past the new
    // position stays readable.
    m_uReadLimit = std::max(m_uReadLimit, m_uPosition);
}

std::uint32_t BitBuffer::Read(int bits)
{
    std::uint32_t value = 0;
    // Whole bytes at a time where the position allows: streams of a million
    // vertices are read here.
    int k = 0;
    // Each pass takes at most the rest of the current byte. Example: Read(12) at bit position 5
    // takes 3 bits, then 8, then 1.
    while (k < bits) {
        // Reading past the data stops the loop, and the remaining high bits of the result stay
        // zero.
        if (m_uPosition >= m_uReadLimit)
            break;
        const std::size_t bit = m_uPosition % 8;
        const int take = std::min<int>(bits - k, int(8 - bit));
        // take is at most 8, so the mask shift stays small even when bits is 32.
        const std::uint32_t chunk = (std::uint32_t(m_aBytes[m_uPosition / 8]) >> bit) & ((1u << take) - 1u);
        value |= chunk << k;
        k += take;
        m_uPosition += std::size_t(take);
    }
    return value;
}

std::vector<std::uint8_t> BitBuffer::TakeBytes() const
{
    // The bit position is rounded up to whole bytes, and the unused capacity is dropped. A buffer
    // with nothing written gives an empty vector.
    return std::vector<std::uint8_t>(m_aBytes.begin(), m_aBytes.begin() + std::ptrdiff_t((m_uPosition + 7) / 8));
}

// --- Float streams ------------------------------------------------------------

std::vector<std::uint8_t> MeshPacker::EncodeFloats(std::span<const float> values, float maxError, int* symbolSize,
                                                   float* errorReached)
{
    // With an empty span, minimum and maximum stay 0, so the header still holds two zero floats.
    float minimum = 0.0f, maximum = 0.0f;
    if (!values.empty()) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        minimum = *low;
        maximum = *high;
    }
    // The difference is taken in double, so two finite floats always give a finite range. It is
    // not finite only when an input is infinite.
    const double range = double(maximum) - double(minimum);

    // The decoder's own arithmetic, so that the error measured is the one a
    // reader gets.
    auto code = [&](float v, int bits) -> std::uint32_t {
        // A zero or non-finite range gives code 0 for every value. With a zero range, that code
        // decodes to exactly the minimum.
        if (!(range > 0.0 && range < HUGE_VAL))
            return 0;
        // levels, which is 2^bits - 1, is computed in double because 1u << 32 would be undefined
        // at S = 32.
        const double levels = std::ldexp(1.0, bits) - 1.0;
        // Example: with minimum 0, maximum 10 and S = 4 (15 levels), v = 3 gives 3/10 * 15 + 0.5 =
        // 5.0, so code 5 decodes to 5 * 10/15 ≈ 3.333 and the error is about 0.333.
        const double scaled = (double(v) - minimum) / range * levels + 0.5;
        if (!(scaled >= 0.0))  // NaN
            return 0;
        return static_cast<std::uint32_t>(std::clamp(scaled, 0.0, levels));
    };
    auto decode = [&](std::uint32_t c, int bits) -> float {
        // This is the same float expression as DecodeFloats, so the measured error matches what
        // the decoder returns, float rounding included.
        const float step = (maximum - minimum) * (1.0f / float(std::ldexp(1.0, bits) - 1.0));
        return float(c) * step + minimum;
    };

    // 32 is the result when maxError is not positive, or when every smaller size fails.
    int chosen = 32;
    float error = 0.0f;
    if (maxError > 0.0f) {
        for (int bits = 4; bits <= 32; ++bits) {
            float worst = 0.0f;
            for (float v : values) {
                worst = std::max(worst, std::fabs(decode(code(v, bits), bits) - v));
                // A size that has already failed stops its scan early. If even 32 bits fail, the
                // reported error is the first one at or above maxError, not necessarily the
                // largest.
                if (worst >= maxError)
                    break;
            }
            error = worst;
            if (worst < maxError || bits == 32) {
                chosen = bits;
                break;
            }
        }
    } else {
        // When maxError is 0 or negative there is no search: S stays 32 and the error is measured
        // over every value.
        for (float v : values)
            error = std::max(error, std::fabs(decode(code(v, 32), 32) - v));
    }

    LogLine(CBKLog::Instance().DebugLog(),
            CBKString::FromFormat("[molvar][packer]: Packing float stream with %d to %d bits. Maximum error "
                                  "encountered was %f.  Maximum error provided was: %f",
                                  int(values.size()), chosen, error, maxError));
    BitBuffer buffer;
    // The header order must match DecodeFloats: raw bit patterns of minimum and maximum, then S in
    // 8 bits, 72 bits in all (kFloatHeaderBits).
    buffer.Write(FloatBits(minimum), 32);
    buffer.Write(FloatBits(maximum), 32);
    buffer.Write(std::uint32_t(chosen), 8);
    for (float v : values)
        buffer.Write(code(v, chosen), chosen);
    LogLine(CBKLog::Instance().InfoLog(),
            CBKString::FromFormat("[molvar][packer]: Stream has %d elements quantized to %d bits.", int(values.size()),
                                  chosen));
    if (symbolSize)
        *symbolSize = chosen;
    if (errorReached)
        *errorReached = error;
    return buffer.TakeBytes();
}

int MeshPacker::PeekSymbolSize(std::span<const std::uint8_t> bytes)
{
    // S starts at bit 64, which is byte 8 and byte-aligned because the first two header fields are
    // 32 bits each. Streams shorter than 9 bytes give 0, which CheckFloatStream rejects.
    return bytes.size() < kFloatHeaderBits / 8 ? 0 : bytes[8];
}

void MeshPacker::DecodeFloats(std::span<const std::uint8_t> bytes, std::span<float> out)
{
    const int symbolSize = PeekSymbolSize(bytes);
    // The length is checked before any read, so the codes are never read past the data.
    CheckFloatStream(bytes, out.size(), symbolSize);
    LogLine(CBKLog::Instance().InfoLog(),
            CBKString::FromFormat("[molvar][packer]: Stream to decode has a Symbolsize of %d Bits.", symbolSize));
    BitBuffer buffer(bytes);
    const float minimum = BitsFloat(buffer.Read(32));
    const float maximum = BitsFloat(buffer.Read(32));
    // This skips the symbol size byte that PeekSymbolSize already returned.
    buffer.Read(8);
    // At S = 32 the level count 4294967295 rounds to 2^32 as a float, the same as in the encoder's
    // decode lambda.
    const float step = (maximum - minimum) * (1.0f / float(std::ldexp(1.0, symbolSize) - 1.0));
    for (float& value : out)
        value = float(buffer.Read(symbolSize)) * step + minimum;
}

// --- Normal streams -----------------------------------------------------------

std::vector<std::uint8_t> MeshPacker::EncodeNormals(std::span<const float> normals)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(normals.size() / 3 * 2);
    // Trailing floats that do not make a whole normal are ignored. Example: 7 floats give 2
    // normals and 4 bytes.
    for (std::size_t i = 0; i + 2 < normals.size(); i += 3) {
        float elevation, azimuth;
        Angles(normals[i], normals[i + 1], normals[i + 2], elevation, azimuth);
        // Elevation code first, then azimuth. Example: +z gives elevation pi/2, code 255, and
        // azimuth 0, code 128.
        bytes.push_back(std::uint8_t(AngleCode(elevation, kHalfPi, 255.0f, 0xFF)));
        bytes.push_back(std::uint8_t(AngleCode(azimuth, kPi, 255.0f, 0xFF)));
    }
    return bytes;
}

void MeshPacker::DecodeNormals(std::span<const std::uint8_t> bytes, std::span<float> out)
{
    // Any floats in out beyond a multiple of 3 are left untouched.
    const std::size_t count = out.size() / 3;
    if (bytes.size() != NormalStreamBytes(count))
        throw CBKException(CBKString::FromFormat("[molvar][packer]: %d normals take %d bytes, not %d", int(count),
                                                 int(NormalStreamBytes(count)), int(bytes.size())));
    for (std::size_t i = 0; i < count; ++i) {
        const float elevation = DecodeAngle(bytes[2 * i], 255.0f, kHalfPi);
        const float azimuth = DecodeAngle(bytes[2 * i + 1], 255.0f, kPi);
        // Spherical back to Cartesian, the inverse of Angles, so the result has unit length up to
        // rounding.
        out[3 * i] = std::cos(elevation) * std::cos(azimuth);
        out[3 * i + 1] = std::cos(elevation) * std::sin(azimuth);
        out[3 * i + 2] = std::sin(elevation);
    }
}

// --- Transforms ---------------------------------------------------------------

std::array<std::uint8_t, MeshPacker::kTransformBytes> MeshPacker::EncodeTransform(const float* matrix)
{
    // Every byte is overwritten below: for each of 3 rows, 4 angle bytes and 3 length bytes, then
    // 9 translation bytes, 30 in all.
    std::array<std::uint8_t, kTransformBytes> bytes{};
    std::size_t at = 0;
    auto put24 = [&](float value) {
        // Keeps the upper 24 bits of the float: sign, exponent and the top 15 mantissa bits.
        // Dropping the low 8 mantissa bits truncates the magnitude.
        const std::uint32_t bits = FloatBits(value) >> 8;
        bytes[at++] = std::uint8_t(bits);
        bytes[at++] = std::uint8_t(bits >> 8);
        bytes[at++] = std::uint8_t(bits >> 16);
    };
    for (int row = 0; row < 3; ++row) {
        const float* r = matrix + 4 * row;
        // A zero row leaves x, y and z at 0, which encodes as elevation 0 and azimuth 0 with
        // length 0, and decodes back to a zero row.
        const float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        float x = 0, y = 0, z = 0;
        if (length > 0.0f) {
            x = r[0] / length;
            y = r[1] / length;
            z = r[2] / length;
        }
        float elevation, azimuth;
        Angles(x, y, z, elevation, azimuth);
        const std::uint32_t e = AngleCode(elevation, kAxisHalfPi, 65535.0f, 0xFFFF);
        const std::uint32_t a = AngleCode(azimuth, kAxisPi, 65535.0f, 0xFFFF);
        // The bytes are interleaved as e low, a low, e high, a high. DecodeTransform reassembles
        // them in the same order.
        bytes[at++] = std::uint8_t(e);
        bytes[at++] = std::uint8_t(a);
        bytes[at++] = std::uint8_t(e >> 8);
        bytes[at++] = std::uint8_t(a >> 8);
        put24(length);
    }
    // The translation comes from elements 12 to 14, the first three columns of the fourth row.
    for (int k = 0; k < 3; ++k)
        put24(matrix[12 + k]);
    return bytes;
}

void MeshPacker::DecodeTransform(const std::uint8_t* bytes, float* matrix)
{
    std::size_t at = 0;
    auto get24 = [&]() {
        // The dropped low 8 mantissa bits come back as zeros.
        const std::uint32_t bits =
            std::uint32_t(bytes[at]) | (std::uint32_t(bytes[at + 1]) << 8) | (std::uint32_t(bytes[at + 2]) << 16);
        at += 3;
        return BitsFloat(bits << 8);
    };
    for (int row = 0; row < 3; ++row) {
        // This undoes the e-low, a-low, e-high, a-high interleaving.
        const std::uint32_t e = std::uint32_t(bytes[at]) | (std::uint32_t(bytes[at + 2]) << 8);
        const std::uint32_t a = std::uint32_t(bytes[at + 1]) | (std::uint32_t(bytes[at + 3]) << 8);
        at += 4;
        const float length = get24();
        const float elevation = DecodeAngle(e, 65535.0f, kAxisHalfPi);
        const float azimuth = DecodeAngle(a, 65535.0f, kAxisPi);
        float* r = matrix + 4 * row;
        // Each row is the decoded unit direction times the stored length, so each axis keeps its
        // scale apart from truncation.
        r[0] = length * std::cos(elevation) * std::cos(azimuth);
        r[1] = length * std::cos(elevation) * std::sin(azimuth);
        r[2] = length * std::sin(elevation);
        // The fourth column is rebuilt as 0, 0, 0, 1, not read.
        r[3] = 0.0f;
    }
    for (int k = 0; k < 3; ++k)
        matrix[12 + k] = get24();
    matrix[15] = 1.0f;
}

}  // namespace molvar
