/*
 * Builds a minimal archive in memory from stored files, laid out the way Archive::Open reads it.
 * The layout is the marker, a 13-byte main header, one file header per file followed directly by
 * its raw data, and an end block. Each header's 16-bit CRC is filled in by SealBlock once that
 * header is complete. AppendArchive then adds the size trailer that FindAppendedArchive looks for.
 */
#include "platform/rar/RarWriter.h"

#include "platform/rar/RarArchive.h"

#include <algorithm>

namespace platform::rar {

namespace {

// Little-endian writers; bits above the field width are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Fills in the 16-bit header CRC (low half of the CRC-32 of the header after
// the CRC field) of the block that starts at `start`.
void SealBlock(std::vector<uint8_t>& out, size_t start)
{
    // Must run after the header's last byte and before any data is appended, since the CRC covers
    // everything from start + 2 to the end of out.
    const uint32_t crc = Crc32(out.data() + start + 2, out.size() - start - 2) & 0xFFFF;
    out[start] = static_cast<uint8_t>(crc);
    out[start + 1] = static_cast<uint8_t>(crc >> 8);
}

constexpr uint8_t kHostWin32 = 2;
constexpr uint8_t kUnpackVersion20 = 20;
constexpr uint8_t kMethodStored = 0x30;
constexpr uint32_t kAttributeArchive = 0x20;
constexpr uint32_t kMaxEntrySize = 0x7FFFFFFF;

} // namespace

uint32_t DosTime(int year, int month, int day, int hour, int minute, int second)
{
    // Date goes in the high half and time in the low half; e.g. 1980-01-01 00:00:00 gives (1 << 5)
    // | 1 = 0x21 shifted up, 0x00210000, the StoredFile default. Seconds are halved, and month,
    // day, hour and minute are masked rather than range-checked.
    year = std::clamp(year, 1980, 2107);
    const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(month & 15) << 5) |
                          static_cast<uint32_t>(day & 31);
    const uint32_t time = (static_cast<uint32_t>(hour & 31) << 11) | (static_cast<uint32_t>(minute & 63) << 5) |
                          static_cast<uint32_t>((second / 2) & 31);
    return (date << 16) | time;
}

bool WriteStoredArchive(const std::vector<StoredFile>& files, std::vector<uint8_t>& archive, std::string& error)
{
    archive.assign({0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00});

    size_t start = archive.size();
    Put16(archive, 0);          // CRC, sealed below
    archive.push_back(0x73);    // main header
    Put16(archive, 0);          // flags
    Put16(archive, 13);         // header size
    Put16(archive, 0);          // reserved
    Put32(archive, 0);          // reserved
    SealBlock(archive, start);

    for (const StoredFile& file : files) {
        // The 16-bit header size is 32 + name length, so names over 65503 bytes cannot be written.
        if (file.name.empty() || file.name.size() > 0xFFFF - 32) {
            error = "cannot store a file named '" + file.name + "'";
            return false;
        }
        // Sizes go into 32-bit fields without the large-sizes flag, and this limit equals the
        // reader's default cap.
        if (file.data.size() > kMaxEntrySize) {
            error = "'" + file.name + "' is larger than 2 GB";
            return false;
        }
        const auto size = static_cast<uint32_t>(file.data.size());
        start = archive.size();
        Put16(archive, 0);
        archive.push_back(0x74);                  // file header
        // The long-block flag tells readers that a data size follows; the file data is appended
        // right after the sealed header.
        Put16(archive, 0x8000);                   // data follows the header
        Put16(archive, static_cast<uint32_t>(32 + file.name.size()));
        Put32(archive, size);                     // packed size
        Put32(archive, size);                     // unpacked size
        archive.push_back(kHostWin32);
        // Archive::Extract later checks the stored bytes against this CRC-32.
        Put32(archive, Crc32(file.data.data(), file.data.size()));
        Put32(archive, file.dosTime);
        archive.push_back(kUnpackVersion20);
        archive.push_back(kMethodStored);
        Put16(archive, static_cast<uint32_t>(file.name.size()));
        Put32(archive, kAttributeArchive);
        archive.insert(archive.end(), file.name.begin(), file.name.end());
        SealBlock(archive, start);
        archive.insert(archive.end(), file.data.begin(), file.data.end());
    }

    start = archive.size();
    Put16(archive, 0);
    archive.push_back(0x7B);    // end of archive
    Put16(archive, 0x4000);
    Put16(archive, 7);
    SealBlock(archive, start);
    return true;
}

void AppendArchive(std::vector<uint8_t>& player, const std::vector<uint8_t>& archive)
{
    player.insert(player.end(), archive.begin(), archive.end());
    // FindAppendedArchive reads this size back as signed, so an archive of 2^31 bytes or more
    // would not be found.
    Put32(player, static_cast<uint32_t>(archive.size()));
}

} // namespace platform::rar
