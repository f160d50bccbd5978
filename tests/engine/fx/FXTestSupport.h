// Shared by the FX material and post-processing tests: effect files served
// from a RAR archive held in memory through the stream dispatcher, and the
// engine's own Core with a device.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "io/BKStreamDispatcher.h"
#include "tests/engine/core/CoreOnDevice.h"
#include "tests/engine/core/TextureTestSupport.h"
#include "tests/support/WrittenArchive.h"

namespace molvar::test {

// The dispatcher reads the entries for the life of the object, then the
// file system again.
class ArchiveFiles {
public:
    explicit ArchiveFiles(const std::vector<fendrel::test::ArchiveEntry>& entries)
        : m_aBytes(fendrel::test::WriteTestArchive(entries))
    {
        Brakko::DemoSys::CBKStreamDispatcher::Instance().Init(reinterpret_cast<const char*>(m_aBytes.data()),
                                                              Brakko::DemoSys::CBKStreamDispatcher::eMemoryArchive,
                                                              static_cast<int>(m_aBytes.size()));
    }
    ~ArchiveFiles()
    {
        Brakko::DemoSys::CBKStreamDispatcher::Instance().Init(nullptr,
                                                              Brakko::DemoSys::CBKStreamDispatcher::eFileSystem, 0);
    }
    ArchiveFiles(const ArchiveFiles&) = delete;
    ArchiveFiles& operator=(const ArchiveFiles&) = delete;

    const std::vector<std::uint8_t>& Bytes() const { return m_aBytes; }

private:
    std::vector<std::uint8_t> m_aBytes;
};

// 0xRRGGBB channels within tolerance.
inline bool NearColour(std::uint32_t actual, std::uint32_t expected, int tolerance = 3)
{
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
        if (a - e > tolerance || e - a > tolerance)
            return false;
    }
    return true;
}

inline std::uint32_t ColourRgb(float r, float g, float b)
{
    const auto channel = [](float v) {
        v = v < 0 ? 0 : (v > 1 ? 1 : v);
        return static_cast<std::uint32_t>(v * 255.0f + 0.5f);
    };
    return (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

}  // namespace molvar::test
