#pragma once
// Builds DDS files in memory for tests and benchmarks.
#include <cstdint>
#include <cstring>
#include <vector>

namespace fendrel::image::testing {

struct DdsDescription {
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t mipCount = 1;  // written with the mip-count flag when > 1
    uint32_t fourCC = 0;    // set: compressed (or numbered) format
    uint32_t bitCount = 32; // RGB layouts
    uint32_t rMask = 0x00FF0000, gMask = 0x0000FF00, bMask = 0x000000FF, aMask = 0xFF000000;
    bool cube = false;
};

inline void putU32(std::vector<uint8_t>& out, size_t offset, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[offset + i] = uint8_t(v >> (8 * i));
}

// Header followed by `data` (all faces, each face's levels in order).
inline std::vector<uint8_t> makeDds(const DdsDescription& d, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out(128 + data.size(), 0);
    std::memcpy(out.data(), "DDS ", 4);
    putU32(out, 4, 124);
    putU32(out, 8, 0x1007 | (d.mipCount > 1 ? 0x20000u : 0u));  // caps, height, width, pixel format
    putU32(out, 12, d.height);
    putU32(out, 16, d.width);
    putU32(out, 28, d.mipCount);
    putU32(out, 76, 32);
    if (d.fourCC) {
        putU32(out, 80, 0x4);
        putU32(out, 84, d.fourCC);
    } else {
        putU32(out, 80, 0x40 | (d.aMask ? 0x1u : 0u));
        putU32(out, 88, d.bitCount);
        putU32(out, 92, d.rMask);
        putU32(out, 96, d.gMask);
        putU32(out, 100, d.bMask);
        putU32(out, 104, d.aMask);
    }
    putU32(out, 108, 0x1000 | (d.mipCount > 1 ? 0x400008u : 0u) | (d.cube ? 0x8u : 0u));
    putU32(out, 112, d.cube ? 0xFE00u : 0u);
    if (!data.empty())
        std::memcpy(out.data() + 128, data.data(), data.size());
    return out;
}

}  // namespace fendrel::image::testing
