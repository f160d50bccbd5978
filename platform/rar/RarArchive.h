#pragma once
// Reader for RAR archives (format versions 1.5 to 2.9 headers) held in memory.
//
// The archive bytes are read in place and never copied. Entries are extracted
// whole into a new buffer: stored entries are copied, RAR 1.5 entries (unpack
// versions 13 to 15) go through our own decoder, later methods through
// libunarr. Every extraction is checked against the CRC-32 in its header.
//
// Hostile input is expected: every size and offset is checked against the
// archive, output never exceeds the unpacked size in the header, and a
// failure is reported as an error text, never as a crash.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::rar {

// One file or directory of the archive, as described by its file header.
struct Entry {
    std::string name;            // as stored ('\' separators), UTF-8 for Unicode names
    uint64_t headerOffset = 0;   // offset of the file header block
    uint64_t dataOffset = 0;     // offset of the packed data
    uint64_t packedSize = 0;
    uint64_t unpackedSize = 0;
    uint32_t crc = 0;            // CRC-32 of the unpacked data
    uint16_t flags = 0;          // file header flags
    uint8_t hostOs = 0;
    uint8_t unpackVersion = 0;
    uint8_t method = 0;          // 0x30 stored ... 0x35 best

    bool isDirectory() const { return (flags & 0xE0) == 0xE0; }
    bool isEncrypted() const { return (flags & 0x04) != 0; }
    bool isSplit() const { return (flags & 0x03) != 0; }
    bool isSolid() const { return (flags & 0x10) != 0; }
    bool isStored() const { return method == 0x30; }
};

// Compares an requested name with an entry name the way demos rely on:
// letter case is ignored (ASCII) and '\', '/' and '_' are all alike.
bool NamesMatch(std::string_view requested, std::string_view stored);

// CRC-32 (the zlib / RAR polynomial), continuing from `crc` (0 to start).
uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);

class Archive {
public:
    // Largest entry the reader will produce; larger headers are refused.
    static constexpr uint64_t kDefaultMaxEntrySize = 0x7FFFFFFF;

    Archive() = default;
    // Reads the headers of the archive at `data`; the bytes must outlive the
    // Archive. Returns false when not even the marker and main header are
    // readable. A damaged block later on ends the listing: the entries before
    // it stay usable and listingError() says what was wrong.
    bool Open(const void* data, size_t size);

    const std::vector<Entry>& Entries() const { return m_entries; }
    const std::string& ListingError() const { return m_listingError; }
    bool IsSolidArchive() const { return m_solidArchive; }

    // First file entry whose name matches (NamesMatch), or null.
    const Entry* Find(std::string_view name) const;

    // Extracts one entry whole; on failure `out` is empty and `error` says why.
    bool Extract(const Entry& entry, std::vector<uint8_t>& out, std::string& error) const;
    // Find + Extract. A missing name is an error ("no entry named ...").
    bool Extract(std::string_view name, std::vector<uint8_t>& out, std::string& error) const;
    // A stored entry's bytes where they lie in the archive, checked as Extract
    // checks them (CRC included), so a caller that needs its own copy makes
    // only one. False with `error` set on failure or for a compressed entry.
    bool StoredBytes(const Entry& entry, std::span<const uint8_t>& out, std::string& error) const;

    void SetMaxEntrySize(uint64_t bytes) { m_maxEntrySize = bytes; }

private:
    bool CheckExtractable(const Entry& entry, std::string& error) const;
    bool CheckCrc(const Entry& entry, const uint8_t* data, size_t size, std::string& error) const;
    bool ExtractRar15(const Entry& entry, std::vector<uint8_t>& out, std::string& error) const;
    bool ExtractWithUnarr(const Entry& entry, std::vector<uint8_t>& out, std::string& error) const;

    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    bool m_solidArchive = false;
    std::vector<Entry> m_entries;
    std::string m_listingError;
    uint64_t m_maxEntrySize = kDefaultMaxEntrySize;
};

// The archive appended to an executable: the last four bytes hold its size S
// (little-endian, signed) and the archive ends right before them. Returns an
// empty span when there is none (file shorter than the trailer, S <= 0, or S
// larger than what precedes the trailer).
std::span<const uint8_t> FindAppendedArchive(std::span<const uint8_t> executable);

} // namespace platform::rar
