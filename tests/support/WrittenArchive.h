// RAR archives a test writes itself, so the archive input is tested without
// the reference archives: stored entries through the packer's own writer
// (platform/rar/RarWriter.h), and a way to damage one entry's stored bytes
// behind its recorded CRC-32. Link fendrel_platform_rar (fendrel_io brings it).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rar/RarArchive.h"
#include "platform/rar/RarWriter.h"

namespace fendrel::test {

struct ArchiveEntry {
    std::string name;  // '\' or '/' separators
    std::string data;
};

// The archive's bytes; a refused entry fails the test (and gives no bytes).
inline std::vector<uint8_t> WriteTestArchive(const std::vector<ArchiveEntry>& entries)
{
    std::vector<platform::rar::StoredFile> files;
    for (const ArchiveEntry& entry : entries)
        files.push_back({entry.name, std::vector<uint8_t>(entry.data.begin(), entry.data.end())});
    std::vector<uint8_t> archive;
    std::string error;
    if (!platform::rar::WriteStoredArchive(files, archive, error)) {
        ADD_FAILURE() << "cannot write the test archive: " << error;
        archive.clear();
    }
    return archive;
}

// Inverts the byte at `offset` of the stored data of entry `name`; the
// header, and so the CRC it records, stays as written.
inline void DamageStoredEntry(std::vector<uint8_t>& archive, std::string_view name, uint64_t offset = 0)
{
    platform::rar::Archive directory;
    const platform::rar::Entry* entry = directory.Open(archive.data(), archive.size()) ? directory.Find(name) : nullptr;
    if (entry == nullptr || !entry->isStored() || offset >= entry->packedSize) {
        ADD_FAILURE() << "no stored byte " << offset << " in entry '" << name << "'";
        return;
    }
    archive[entry->dataOffset + offset] ^= 0xFF;
}

}  // namespace fendrel::test
