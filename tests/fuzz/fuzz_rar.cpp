// Fuzz target for the RAR reader: the input is read as an archive (every
// entry extracted), as an executable with an appended archive, and as a raw
// RAR 1.5 stream fed to the decoder directly, twice in a row the second time
// as a solid continuation.
#include "platform/rar/Rar15Decoder.h"
#include "platform/rar/RarArchive.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kMaxEntry = 1u << 24;
constexpr size_t kMaxEntriesTried = 64;

void ExtractAll(const uint8_t* data, size_t size)
{
    platform::rar::Archive archive;
    archive.SetMaxEntrySize(kMaxEntry);
    if (!archive.Open(data, size))
        return;
    size_t tried = 0;
    for (const auto& entry : archive.Entries()) {
        if (++tried > kMaxEntriesTried)
            break;
        std::vector<uint8_t> out;
        std::string error;
        if (archive.Extract(entry, out, error) &&
            platform::rar::Crc32(out.data(), out.size()) != entry.crc)
            __builtin_trap();   // a success must always carry the header's CRC
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ExtractAll(data, size);

    auto appended = platform::rar::FindAppendedArchive(std::span<const uint8_t>(data, size));
    if (!appended.empty())
        ExtractAll(appended.data(), appended.size());

    if (size >= 3) {
        const uint64_t unpacked = (uint64_t(data[0]) | (uint64_t(data[1]) << 8)) * 4;
        platform::rar::Rar15Decoder decoder;
        std::vector<uint8_t> out;
        std::string error;
        if (decoder.Decode(data + 2, size - 2, unpacked, false, out, error)) {
            if (out.size() != unpacked)
                __builtin_trap();
            out.clear();
            decoder.Decode(data + 2, size - 2, unpacked / 2, true, out, error);
        }
    }
    return 0;
}
