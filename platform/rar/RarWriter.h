#pragma once
// Writer for RAR 2.x archives with stored (uncompressed) entries: marker
// block, main header, one file header per entry with the entry's CRC-32, and
// the end-of-archive block. Enough for a demo author's packer; every RAR 2.x
// reader (and ours) extracts the result.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::rar {

struct StoredFile {
    std::string name;            // relative, with '\' separators
    std::vector<uint8_t> data;
    uint32_t dosTime = 0x00210000;   // modification time in MS-DOS format (1980-01-01)
};

// Builds the archive. Returns false with `error` set when an entry cannot be
// stored (an empty or over-long name, or more than 2 GB of data).
bool WriteStoredArchive(const std::vector<StoredFile>& files, std::vector<uint8_t>& archive, std::string& error);

// MS-DOS date and time of a calendar time (year 1980..2107, clamped).
uint32_t DosTime(int year, int month, int day, int hour, int minute, int second);

// Appends `archive` and its 4-byte size trailer to `player`.
void AppendArchive(std::vector<uint8_t>& player, const std::vector<uint8_t>& archive);

} // namespace platform::rar
