// MeshPacker and BitBuffer: the quantised forms of scene files.
//
// Three forms exist, all written least significant bit first:
//   float stream   min (32 bits), max (32), symbol size S (8), then one S-bit
//                  code per value; value = code * (max - min) / (2^S - 1) + min
//   normal stream  per unit normal an 8-bit elevation and an 8-bit azimuth code
//   transform      30 bytes: per axis row two 16-bit angle codes and the upper
//                  24 bits of its length, then the upper 24 bits of x, y, z
// The widths are fixed and not stored in files. In a scene file each float
// and normal stream is preceded by its int32 byte length; transforms are not.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace molvar {

// A growable bit array (capacity starts at 1024 bits and doubles). Reading
// past the written bits gives zero bits: callers check lengths beforehand.
class BitBuffer {
public:
    BitBuffer();
    // A buffer to read from, holding a copy of the bytes.
    explicit BitBuffer(std::span<const std::uint8_t> bytes);

    // The low `bits` bits of value (bits 1 to 32).
    void Write(std::uint32_t value, int bits);
    std::uint32_t Read(int bits);

    std::size_t GetBitPosition() const { return m_uPosition; }
    std::size_t GetCapacityBits() const { return m_aBytes.size() * 8; }
    void Rewind() { m_uPosition = 0; }
    // The bytes up to the position, the last one partly filled.
    std::vector<std::uint8_t> TakeBytes() const;

private:
    std::vector<std::uint8_t> m_aBytes;
    std::size_t m_uPosition = 0;
    std::size_t m_uReadLimit = 0;  // bits that hold data
};

class MeshPacker {
public:
    static constexpr int kNormalAngleBits = 8;
    static constexpr int kTranslationBits = 24;
    static constexpr int kAxisLengthBits = 24;
    static constexpr int kAxisAngleBits = 16;
    static constexpr std::size_t kFloatHeaderBits = 72;
    static constexpr std::size_t kTransformBytes = 30;

    // The byte length of a float stream of count values at S bits.
    static std::size_t FloatStreamBytes(std::size_t count, int symbolSize)
    {
        return (kFloatHeaderBits + count * std::size_t(symbolSize) + 7) / 8;
    }
    static std::size_t NormalStreamBytes(std::size_t count) { return 2 * count; }

    // Packs the values with the smallest S from 4 up whose largest decoding
    // error is below maxError (32 when maxError is 0 or no smaller S is
    // good enough). Codes are clamped to 2^S - 1, so the maximum keeps its
    // code even at S = 32. S and the error reached go to *symbolSize and
    // *errorReached when given.
    static std::vector<std::uint8_t> EncodeFloats(std::span<const float> values, float maxError,
                                                  int* symbolSize = nullptr, float* errorReached = nullptr);
    // The symbol size a stream's header holds (0 for fewer than 9 bytes).
    static int PeekSymbolSize(std::span<const std::uint8_t> bytes);
    // Decodes out.size() values. Throws CBKException "[molvar][packer]: ..."
    // unless S is 1 to 32 and the stream is exactly FloatStreamBytes long.
    static void DecodeFloats(std::span<const std::uint8_t> bytes, std::span<float> out);

    // normals holds 3 floats per normal.
    static std::vector<std::uint8_t> EncodeNormals(std::span<const float> normals);
    // Decodes out.size() / 3 normals; throws unless the stream holds exactly
    // two bytes per normal.
    static void DecodeNormals(std::span<const std::uint8_t> bytes, std::span<float> out);

    // matrix: 16 floats, row-major. The fourth column is not stored (it
    // decodes as 0, 0, 0, 1).
    static std::array<std::uint8_t, kTransformBytes> EncodeTransform(const float* matrix);
    static void DecodeTransform(const std::uint8_t* bytes, float* matrix);
};

}  // namespace molvar
