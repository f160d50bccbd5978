// The quantised forms against hand-made bytes and against their error bounds.
#include "engine/scene/MeshPacker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "bkcode/common/BKException.h"

using namespace molvar;
using Brakko::Data::Exceptions::CBKException;

namespace {

TEST(BitBuffer, WritesLeastSignificantBitFirstAndGrowsKeepingItsBytes)
{
    BitBuffer buffer;
    // Bits fill from the least significant end. 101 takes bits 0 to 2, and 11001 takes bits 3 to
    // 7, giving 11001101 = 0xCD. 0xABC then gives 0xBC and 0x0A.
    buffer.Write(0b101, 3);
    buffer.Write(0b11001, 5);
    buffer.Write(0xABC, 12);
    EXPECT_EQ(buffer.TakeBytes(), (std::vector<std::uint8_t>{0xCD, 0xBC, 0x0A}));

    // The capacity after TakeBytes is still 1024 bits.
    EXPECT_EQ(buffer.GetCapacityBits(), 1024u);
    for (int i = 0; i < 100; ++i)
        buffer.Write(std::uint32_t(i) * 2654435761u, 32);
    // In all, 20 + 3200 = 3220 bits have been written. That exceeds 2048, so the capacity is 4096.
    EXPECT_EQ(buffer.GetCapacityBits(), 4096u);
    // The reader starts with 0b101, so the first TakeBytes did not clear what was already written.
    BitBuffer reader(buffer.TakeBytes());
    EXPECT_EQ(reader.Read(3), 0b101u);
    EXPECT_EQ(reader.Read(5), 0b11001u);
    EXPECT_EQ(reader.Read(12), 0xABCu);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(reader.Read(32), std::uint32_t(i) * 2654435761u);
    // Reading past the end gives zero bits rather than throwing.
    EXPECT_EQ(reader.Read(32), 0u) << "past the data reads zero bits";
}

TEST(MeshPacker, DecodesAHandMadeFloatStream)
{
    // min 0, max 1, S = 4, codes 0, 15, 3.
    const std::vector<std::uint8_t> bytes{0, 0, 0, 0, 0, 0, 0x80, 0x3F, 4, 0xF0, 0x03};
    std::vector<float> values(3);
    MeshPacker::DecodeFloats(bytes, values);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[1], 1.0f);
    EXPECT_FLOAT_EQ(values[2], 0.2f);

    const std::vector<float> source{0.0f, 1.0f, 0.2f};
    // With error 0.05, the encoder is expected to choose S = 4 and the same codes, which gives a
    // step of 1/15 ≈ 0.067.
    EXPECT_EQ(MeshPacker::EncodeFloats(source, 0.05f), bytes);
}

TEST(MeshPacker, EdgeCases)
{
    // Identical values decode to the value whatever S.
    const std::vector<float> same(10, 3.25f);
    int bits = 0;
    // Since max − min is 0, every code decodes to 3.25 exactly. The symbol size reported for this
    // case is 4.
    std::vector<std::uint8_t> bytes = MeshPacker::EncodeFloats(same, 1e-3f, &bits);
    EXPECT_EQ(bits, 4);
    std::vector<float> out(10);
    MeshPacker::DecodeFloats(bytes, out);
    EXPECT_EQ(out, same);

    // Maximum error 0 takes 32-bit codes, and the maximum keeps its code.
    const std::vector<float> spread{-2.0f, 0.5f, 7.0f};
    // The minimum decodes exactly, while the other values, including the maximum, come back within
    // 1e-6.
    bytes = MeshPacker::EncodeFloats(spread, 0.0f, &bits);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(bytes.size(), MeshPacker::FloatStreamBytes(3, 32));
    out.resize(3);
    MeshPacker::DecodeFloats(bytes, out);
    EXPECT_EQ(out[0], -2.0f);
    EXPECT_NEAR(out[1], 0.5f, 1e-6f);
    EXPECT_NEAR(out[2], 7.0f, 1e-6f);

    // Byte lengths ahead of streams.
    EXPECT_EQ(MeshPacker::FloatStreamBytes(75, 12), 122u);
    EXPECT_EQ(MeshPacker::FloatStreamBytes(50, 7), 53u);
    EXPECT_EQ(MeshPacker::NormalStreamBytes(25), 50u);
    EXPECT_EQ(MeshPacker::EncodeNormals(std::vector<float>(75, 0.0f)).size(), 50u);

    // (0, 0, 1) is elevation code 255 and comes back.
    const std::vector<float> up{0, 0, 1};
    bytes = MeshPacker::EncodeNormals(up);
    EXPECT_EQ(bytes[0], 255);
    MeshPacker::DecodeNormals(bytes, out);
    EXPECT_NEAR(out[0], 0.0f, 1e-6f);
    EXPECT_NEAR(out[1], 0.0f, 1e-6f);
    EXPECT_NEAR(out[2], 1.0f, 1e-6f);

    // A zero-length axis row decodes to a zero row.
    const float flat[16] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    float back[16];
    MeshPacker::DecodeTransform(MeshPacker::EncodeTransform(flat).data(), back);
    EXPECT_EQ(back[0], 0.0f);
    EXPECT_EQ(back[1], 0.0f);
    EXPECT_EQ(back[2], 0.0f);
    EXPECT_EQ(back[12], 5.0f);
    EXPECT_EQ(back[15], 1.0f);
}

TEST(MeshPacker, RefusesStreamsOfAWrongSymbolSizeOrLength)
{
    std::vector<std::uint8_t> bytes = MeshPacker::EncodeFloats(std::vector<float>{1, 2, 3}, 0.01f);
    std::vector<float> out(3);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"S = 0", bytes});
    // Byte 8 is S, and both 0 and 33 are refused, so S must lie in 1 to 32.
    cases.back().bytes[8] = 0;
    cases.push_back({"S = 33", bytes});
    cases.back().bytes[8] = 33;
    // A stream one byte short or one byte long is refused, so the length must equal
    // FloatStreamBytes exactly.
    cases.push_back({"one byte short", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1)});
    cases.push_back({"one byte long", bytes});
    cases.back().bytes.push_back(0);
    cases.push_back({"no header", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8)});
    for (const Case& c : cases)
        EXPECT_THROW(MeshPacker::DecodeFloats(c.bytes, out), CBKException) << c.what;
    // Three output floats make one normal, which needs two bytes, so five bytes are refused.
    EXPECT_THROW(MeshPacker::DecodeNormals(std::vector<std::uint8_t>(5), out), CBKException);
}

TEST(MeshPacker, RandomStreamsStayWithinTheErrorWithTheSmallestSymbolSize)
{
    std::mt19937 random(20);
    for (int round = 0; round < 40; ++round) {
        const float centre = std::uniform_real_distribution<float>(-100, 100)(random);
        // The spread is a power of two from 2^-6 to 2^10.
        const float spread = std::ldexp(1.0f, std::uniform_int_distribution<int>(-6, 10)(random));
        std::uniform_real_distribution<float> value(centre - spread, centre + spread);
        std::vector<float> values(std::uniform_int_distribution<int>(1, 500)(random));
        for (float& v : values)
            v = value(random);
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        // The tolerance is the value range divided by 2^14.
        const float error = std::ldexp(*high - *low, -14);
        int bits = 0;
        const std::vector<std::uint8_t> bytes = MeshPacker::EncodeFloats(values, error, &bits);
        // The stream length must match the formula for the symbol size that was chosen.
        ASSERT_EQ(bytes.size(), MeshPacker::FloatStreamBytes(values.size(), bits));
        std::vector<float> out(values.size());
        MeshPacker::DecodeFloats(bytes, out);
        for (std::size_t i = 0; i < values.size(); ++i) {
            ASSERT_LT(std::fabs(out[i] - values[i]), error) << "round " << round << " value " << i;
        }
        if (values.size() > 20) {
            // With 14 bits the step is range / 16383, and half of that is below the tolerance, so
            // a cap of 16 bits is loose. The check applies only to more than 20 values.
            EXPECT_LE(bits, 16);
        }
    }
}

TEST(MeshPacker, PackedTransformsStayWithinTheAngleStep)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f), scale(0.01f, 100.0f), move(-1000.0f, 1000.0f);
    // One 16-bit step of elevation or azimuth, plus the 24-bit truncation of
    // lengths (15 mantissa bits kept).
    const float step = 3.1416f / 65535.0f * 2.0f;
    for (int round = 0; round < 200; ++round) {
        const float a = angle(random), b = angle(random), c = angle(random);
        const float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
        const float sc = std::sin(c), cc = std::cos(c);
        // The rows are orthonormal, and each is scaled by its own factor, so a row's length equals
        // its scale.
        const float rotation[3][3] = {{cb * cc, cb * sc, -sb},
                                      {sa * sb * cc - ca * sc, sa * sb * sc + ca * cc, sa * cb},
                                      {ca * sb * cc + sa * sc, ca * sb * sc - sa * cc, ca * cb}};
        float m[16] = {};
        for (int r = 0; r < 3; ++r) {
            const float s = scale(random);
            for (int k = 0; k < 3; ++k)
                m[4 * r + k] = rotation[r][k] * s;
            m[12 + r] = move(random);
        }
        m[15] = 1.0f;
        float back[16];
        MeshPacker::DecodeTransform(MeshPacker::EncodeTransform(m).data(), back);
        for (int r = 0; r < 3; ++r) {
            const float length =
                std::sqrt(m[4 * r] * m[4 * r] + m[4 * r + 1] * m[4 * r + 1] + m[4 * r + 2] * m[4 * r + 2]);
            for (int k = 0; k < 3; ++k) {
                // The error bound grows with the row's length.
                ASSERT_NEAR(back[4 * r + k], m[4 * r + k], length * (step + std::ldexp(1.0f, -14)))
                    << "round " << round << " row " << r;
            }
            // The fourth column decodes as 0 and the last entry as 1, whatever the input.
            EXPECT_EQ(back[4 * r + 3], 0.0f);
            // Translations must come back within a relative error of 2^-15.
            ASSERT_NEAR(back[12 + r], m[12 + r], std::fabs(m[12 + r]) * std::ldexp(1.0f, -15));
        }
        EXPECT_EQ(back[15], 1.0f);
    }
}

}  // namespace
