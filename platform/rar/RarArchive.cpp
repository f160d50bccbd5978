/*
 * Lists and extracts old-format RAR archives held in memory. Open checks the marker and main
 * header, then walks the blocks. It checks each size and CRC against the buffer and collects one
 * Entry per file header, stopping at the first damaged block and keeping what it found. Extract
 * runs CheckExtractable, then takes one of three paths: it copies stored bytes, hands unpack
 * versions 13 to 15 to Rar15Decoder, or reopens the same buffer with unarr. CheckCrc then compares
 * the result's size and CRC-32. Every extraction reads the buffer given to Open, so that buffer
 * must stay alive and unchanged while entries are extracted.
 */
#include "platform/rar/RarArchive.h"

#include "platform/rar/Rar15Decoder.h"

#include <unarr.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace platform::rar {

namespace {

// The bytes every archive must start with; Open compares them with memcmp before reading any
// header.
constexpr uint8_t kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

// Block type byte, found at offset 2 of each block header.
enum BlockType : uint8_t {
    kMainHeader = 0x73,
    kFileHeader = 0x74,
    kEndOfArchive = 0x7B,
};

// Block flag meaning a 32-bit size of trailing data sits at offset 7 of the header; Open skips
// that data when walking.
constexpr uint16_t kLongBlock = 0x8000;
constexpr uint16_t kMainEncryptedHeaders = 0x80;
// File flag: two more 32-bit words at offsets 32 and 36 carry the high halves of the packed and
// unpacked sizes, pushing the name 8 bytes further.
constexpr uint16_t kFileLargeSizes = 0x100;
// File flag: the name field holds an 8-bit name, a NUL and an encoded Unicode form read by
// DecodeUnicodeName.
constexpr uint16_t kFileUnicodeName = 0x200;
// Fixed sizes: the base block header (CRC, type, flags, size), the whole main header, and the file
// header up to its name.
constexpr size_t kBlockBaseSize = 7;
constexpr size_t kMainHeaderSize = 13;
constexpr size_t kFileHeaderBaseSize = 32;
// UnarrUncompress grows its output by at most 1 MiB per call, so allocation follows real output.
constexpr size_t kUnarrChunk = 1u << 20;

// Little-endian reads; callers must already have checked that 2 or 4 bytes are in bounds.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Read32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Encodes one code point as 1 to 4 UTF-8 bytes; e.g. 0xE9 falls in the two-byte range and gives
// 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Unicode names are stored after the 8-bit name and a NUL, as a compact code
// relative to the 8-bit name: per character two flag bits select a low byte
// alone, a low byte plus a shared high byte, a full 16-bit unit, or a run
// copied from the 8-bit name (optionally shifted).
std::string DecodeUnicodeName(const uint8_t* plain, size_t plainSize, const uint8_t* enc, size_t encSize)
{
    // Caps the decoded name at 1024 UTF-16 units however long the input runs, including inside
    // copy runs.
    constexpr size_t kMaxChars = 1024;
    std::vector<uint16_t> units;
    size_t pos = 0;
    if (encSize == 0)
        return {};
    // The first encoded byte is the high byte shared by case 1 and by shifted copy runs.
    const uint32_t highByte = enc[pos++];
    uint32_t flags = 0;
    int flagBits = 0;
    auto plainAt = [&](size_t i) -> uint32_t { return i < plainSize ? plain[i] : 0; };
    while (pos < encSize && units.size() < kMaxChars) {
        // Flags arrive one byte at a time and are consumed two bits per character, from the top.
        if (flagBits == 0) {
            flags = enc[pos++];
            flagBits = 8;
            // A flag byte with nothing after it ends the name normally; only a copy run (3) falls
            // through, and the check there returns empty so the caller keeps the 8-bit name.
            if (pos >= encSize && (flags >> 6) != 3)
                break;
        }
        switch (flags >> 6) {
        // Cases 0 and 1 read one byte, which the loop condition or the flag-byte check above
        // guarantees exists.
        case 0:
            units.push_back(static_cast<uint16_t>(enc[pos++]));
            break;
        case 1:
            units.push_back(static_cast<uint16_t>(enc[pos++] + (highByte << 8)));
            break;
        case 2:
            // A truncated full unit makes the whole decode return empty, so Open uses the 8-bit
            // name instead.
            if (pos + 1 >= encSize)
                return {};
            units.push_back(static_cast<uint16_t>(enc[pos] | (enc[pos + 1] << 8)));
            pos += 2;
            break;
        case 3: {
            if (pos >= encSize)
                return {};
            uint32_t length = enc[pos++];
            // High bit set: (length & 0x7F) + 2 characters are taken from the 8-bit name at the
            // same index, each plus the correction byte mod 256 and under the high byte; e.g.
            // length 0x81 gives 3 characters.
            if (length & 0x80) {
                if (pos >= encSize)
                    return {};
                const uint32_t correction = enc[pos++];
                for (length = (length & 0x7F) + 2; length > 0 && units.size() < kMaxChars; --length)
                    units.push_back(static_cast<uint16_t>(((plainAt(units.size()) + correction) & 0xFF) +
                                                          (highByte << 8)));
            } else {
                // Otherwise length + 2 characters copy the 8-bit name unchanged; positions past
                // the 8-bit name read as 0 through plainAt, and a 0 unit later ends the name.
                for (length += 2; length > 0 && units.size() < kMaxChars; --length)
                    units.push_back(static_cast<uint16_t>(plainAt(units.size())));
            }
            break;
        }
        }
        // Shifts the used pair out and keeps the byte to 8 bits, so the next pair sits at bits 7
        // and 6.
        flags = (flags << 2) & 0xFF;
        flagBits -= 2;
    }
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t code = units[i];
        // A high surrogate followed by a low one becomes one code point, e.g. 0xD83D 0xDE00 gives
        // 0x1F600; an unpaired surrogate is passed to AppendUtf8 as it is.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        // A NUL unit ends the name, dropping anything after it.
        if (code == 0)
            break;
        AppendUtf8(out, code);
    }
    return out;
}

// Owns the unarr handles of one extraction; the archive is closed before the stream it reads from,
// and either may be null.
struct UnarrHandles {
    ar_stream* stream = nullptr;
    ar_archive* archive = nullptr;
    ~UnarrHandles()
    {
        if (archive)
            ar_close_archive(archive);
        if (stream)
            ar_close(stream);
    }
};

bool UnarrUncompress(ar_archive* archive, uint64_t size, std::vector<uint8_t>& out)
{
    // Grow with the data actually produced, so a header that lies about the
    // size cannot make us allocate it up front.
    out.clear();
    uint64_t done = 0;
    while (done < size) {
        // E.g. a size of 2.5 MiB runs as 1 MiB, 1 MiB and 0.5 MiB; size 0 returns true with out
        // empty, and any failed call leaves out empty.
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(kUnarrChunk, size - done));
        out.resize(static_cast<size_t>(done) + chunk);
        if (!ar_entry_uncompress(archive, out.data() + done, chunk)) {
            out.clear();
            return false;
        }
        done += chunk;
    }
    return true;
}

// Folds ASCII letters only and maps both path separators to '_', so backslash, slash and
// underscore compare equal in NamesMatch.
char FoldNameChar(char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    if (c == '\\' || c == '/')
        return '_';
    return c;
}

} // namespace

uint32_t Crc32(const void* data, size_t size, uint32_t crc)
{
    // zlib's CRC-32 is the same polynomial, and much faster than a byte table.
    const auto* p = static_cast<const Bytef*>(data);
    uLong value = crc;
    while (size > 0) {
        // zlib takes a 32-bit uInt length, so buffers are fed in slices of at most 1 GiB; passing
        // the running value on keeps the result equal to a single pass.
        const auto chunk = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        value = ::crc32(value, p, chunk);
        p += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(value);
}

// Compares byte for byte after folding; names of different lengths never match, and bytes above
// ASCII must be identical.
bool NamesMatch(std::string_view requested, std::string_view stored)
{
    if (requested.size() != stored.size())
        return false;
    for (size_t i = 0; i < requested.size(); ++i)
        if (FoldNameChar(requested[i]) != FoldNameChar(stored[i]))
            return false;
    return true;
}

// Resets all listing state first, so a failed Open leaves no entries from an earlier archive. It
// returns false only for a RAR 5 signature, a missing marker or a bad main header; any later
// problem sets m_listingError and still returns true with the entries read so far.
bool Archive::Open(const void* data, size_t size)
{
    m_data = static_cast<const uint8_t*>(data);
    m_size = size;
    m_entries.clear();
    m_listingError.clear();
    m_solidArchive = false;

    // Checked before the marker so a RAR 5 file gets its own message rather than "not a RAR
    // archive".
    static constexpr uint8_t kMarker5[8] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
    if (m_data && size >= sizeof kMarker5 && std::memcmp(m_data, kMarker5, sizeof kMarker5) == 0) {
        m_listingError = "RAR 5 archives are not supported (save the archive in RAR 2.x/4.x format)";
        return false;
    }
    if (!m_data || size < sizeof kMarker || std::memcmp(m_data, kMarker, sizeof kMarker) != 0) {
        m_listingError = "not a RAR archive (marker block missing)";
        return false;
    }
    size_t pos = sizeof kMarker;
    // The type at pos + 2 is read only after confirming that 13 bytes remain.
    if (size - pos < kMainHeaderSize || m_data[pos + 2] != kMainHeader) {
        m_listingError = "main archive header missing";
        return false;
    }
    const uint16_t mainFlags = Read16(m_data + pos + 3);
    const uint16_t mainSize = Read16(m_data + pos + 5);
    // mainSize may exceed 13 when extra data follows, but it must fit in the buffer.
    if (mainSize < kMainHeaderSize || mainSize > size - pos) {
        m_listingError = "main archive header has a bad size";
        return false;
    }
    // Archives with an old-style comment inside the main header may carry a
    // CRC over the fixed part only.
    const uint16_t mainCrc = Read16(m_data + pos);
    if ((Crc32(m_data + pos + 2, mainSize - 2) & 0xFFFF) != mainCrc &&
        (Crc32(m_data + pos + 2, kMainHeaderSize - 2) & 0xFFFF) != mainCrc) {
        m_listingError = "main archive header CRC mismatch";
        return false;
    }
    if (mainFlags & kMainEncryptedHeaders) {
        m_listingError = "archive headers are encrypted";
        return false;
    }
    // Main flag 0x08 marks a solid archive; this is only reported, while extraction goes by each
    // entry's own solid flag.
    m_solidArchive = (mainFlags & 0x08) != 0;
    pos += mainSize;

    // Every block is at least 7 bytes long, so the walk ends.
    while (size - pos >= kBlockBaseSize) {
        const uint8_t* block = m_data + pos;
        const uint16_t crc = Read16(block);
        const uint8_t type = block[2];
        const uint16_t flags = Read16(block + 3);
        const uint16_t headSize = Read16(block + 5);
        const std::string where = " at offset " + std::to_string(pos);
        // Below 7 bytes the walk could not advance, so listing stops here, keeping the entries
        // collected so far.
        if (headSize < kBlockBaseSize) {
            m_listingError = "block header too small" + where;
            break;
        }
        if (headSize > size - pos) {
            m_listingError = "block header runs past the end of the archive" + where;
            break;
        }
        uint64_t dataSize = 0;
        // File headers always carry a data size; other blocks carry one only with the long-block
        // flag, and then 11 header bytes are needed to read it.
        if (type == kFileHeader || (flags & kLongBlock)) {
            if (headSize < kBlockBaseSize + 4) {
                m_listingError = "block header too small" + where;
                break;
            }
            dataSize = Read32(block + 7);
        }
        // Only file headers decide what is extracted, so only they must pass
        // their CRC; old sub-blocks use rules of their own and are skipped.
        const bool crcMatches = (Crc32(block + 2, headSize - 2) & 0xFFFF) == crc;
        // The end block stops the walk even if its CRC is wrong; crcMatches is consulted only for
        // file headers.
        if (type == kEndOfArchive)
            break;

        if (type == kFileHeader) {
            if (headSize < kFileHeaderBaseSize) {
                m_listingError = "file header too small" + where;
                break;
            }
            Entry entry;
            entry.headerOffset = pos;
            entry.flags = flags;
            entry.packedSize = dataSize;
            // Offsets within the file header: unpacked size 11, host OS 15, CRC 16, unpack version
            // 24, method 25, name size 26; all lie within the 32 bytes checked above.
            entry.unpackedSize = Read32(block + 11);
            entry.hostOs = block[15];
            entry.crc = Read32(block + 16);
            entry.unpackVersion = block[24];
            entry.method = block[25];
            const uint16_t nameSize = Read16(block + 26);
            size_t nameAt = kFileHeaderBaseSize;
            if (flags & kFileLargeSizes) {
                if (headSize < kFileHeaderBaseSize + 8) {
                    m_listingError = "file header too small" + where;
                    break;
                }
                // The high halves sit at 32 and 36; dataSize takes the full 64-bit packed size so
                // the skip below matches.
                entry.packedSize |= static_cast<uint64_t>(Read32(block + 32)) << 32;
                entry.unpackedSize |= static_cast<uint64_t>(Read32(block + 36)) << 32;
                dataSize = entry.packedSize;
                nameAt += 8;
            }
            // Bounds the name by its header, so a long name cannot read past the block.
            if (nameSize > headSize - nameAt) {
                m_listingError = "file name runs past its header" + where;
                break;
            }
            const auto* name = block + nameAt;
            if (flags & kFileUnicodeName) {
                // Without a NUL there is no Unicode part and the whole field is the name; a decode
                // that fails or yields nothing also falls back to the 8-bit name.
                const auto* nul = static_cast<const uint8_t*>(std::memchr(name, 0, nameSize));
                const size_t plainSize = nul ? static_cast<size_t>(nul - name) : nameSize;
                std::string unicode;
                if (nul)
                    unicode = DecodeUnicodeName(name, plainSize, nul + 1, nameSize - plainSize - 1);
                entry.name = unicode.empty() ? std::string(reinterpret_cast<const char*>(name), plainSize)
                                             : unicode;
            } else {
                // Plain names stop at a NUL if one is present.
                const auto* nul = static_cast<const uint8_t*>(std::memchr(name, 0, nameSize));
                entry.name.assign(reinterpret_cast<const char*>(name), nul ? static_cast<size_t>(nul - name) : nameSize);
            }
            // A header with an old-style file comment has a CRC that ends with the name.
            const bool commentCrcMatches =
                (flags & 0x08) && (Crc32(block + 2, nameAt + nameSize - 2) & 0xFFFF) == crc;
            // The CRC is judged after the name is parsed because the comment variant needs the
            // name's length.
            if (!crcMatches && !commentCrcMatches) {
                m_listingError = "file header CRC mismatch" + where;
                break;
            }
            entry.dataOffset = pos + headSize;
            // Checked here so a listed entry's data always lies inside the buffer; dataOffset
            // cannot exceed size because headSize fit.
            if (entry.packedSize > size - entry.dataOffset) {
                m_listingError = "packed data of '" + entry.name + "' runs past the end of the archive";
                break;
            }
            m_entries.push_back(std::move(entry));
        }
        // Applies to every block with data, including skipped ones, before pos advances; the
        // subtraction cannot wrap since headSize is at most size - pos.
        if (dataSize > size - pos - headSize) {
            m_listingError = "block data runs past the end of the archive" + where;
            break;
        }
        // pos + headSize + dataSize stays within size, so size - pos in the loop never wraps.
        pos += headSize + static_cast<size_t>(dataSize);
    }
    return true;
}

// Directories are skipped, so a directory name never resolves; among duplicate names the earliest
// header wins.
const Entry* Archive::Find(std::string_view name) const
{
    for (const Entry& entry : m_entries)
        if (!entry.isDirectory() && NamesMatch(name, entry.name))
            return &entry;
    return nullptr;
}

bool Archive::Extract(std::string_view name, std::vector<uint8_t>& out, std::string& error) const
{
    // Cleared first so a missing name leaves out empty.
    out.clear();
    const Entry* entry = Find(name);
    if (!entry) {
        error = "no entry named '" + std::string(name) + "'";
        return false;
    }
    return Extract(*entry, out, error);
}

// Every extraction runs these checks again because the Entry may come from a caller rather than
// this listing, so its offsets are bounded again against m_size. The order decides which error a
// bad entry reports.
bool Archive::CheckExtractable(const Entry& entry, std::string& error) const
{
    const std::string what = "'" + entry.name + "': ";
    if (!m_data) {
        error = "no archive open";
        return false;
    }
    if (entry.isDirectory()) {
        error = what + "is a directory";
        return false;
    }
    if (entry.isEncrypted()) {
        error = what + "is encrypted";
        return false;
    }
    if (entry.isSplit()) {
        error = what + "continues in another volume";
        return false;
    }
    // The cap applies to the header's claim before any output is allocated; SetMaxEntrySize
    // changes it.
    if (entry.unpackedSize > m_maxEntrySize) {
        error = what + "is too large (" + std::to_string(entry.unpackedSize) + " bytes)";
        return false;
    }
    if (entry.dataOffset > m_size || entry.packedSize > m_size - entry.dataOffset) {
        error = what + "packed data runs past the end of the archive";
        return false;
    }
    // Stored data is returned as it lies, so both sizes must agree for CheckCrc to see the
    // header's unpacked size.
    if (entry.isStored() && entry.packedSize != entry.unpackedSize) {
        error = what + "stored entry with packed and unpacked sizes that differ";
        return false;
    }
    return true;
}

bool Archive::CheckCrc(const Entry& entry, const uint8_t* data, size_t size, std::string& error) const
{
    // Size is compared first, which catches short or long output from either decoder before the
    // CRC is computed.
    if (size != entry.unpackedSize) {
        error = "'" + entry.name + "': extracted size differs from the header";
        return false;
    }
    if (Crc32(data, size) != entry.crc) {
        error = "'" + entry.name + "': CRC mismatch (data is corrupt)";
        return false;
    }
    return true;
}

bool Archive::StoredBytes(const Entry& entry, std::span<const uint8_t>& out, std::string& error) const
{
    // out stays empty on any failure; on success it points into the archive buffer and is valid
    // only as long as that buffer.
    out = {};
    if (!CheckExtractable(entry, error))
        return false;
    if (!entry.isStored()) {
        error = "'" + entry.name + "': is compressed";
        return false;
    }
    // Reads unpackedSize bytes, which equals packedSize here and lies in bounds by
    // CheckExtractable.
    const uint8_t* begin = m_data + entry.dataOffset;
    if (!CheckCrc(entry, begin, static_cast<size_t>(entry.unpackedSize), error))
        return false;
    out = {begin, static_cast<size_t>(entry.unpackedSize)};
    return true;
}

bool Archive::Extract(const Entry& entry, std::vector<uint8_t>& out, std::string& error) const
{
    out.clear();
    if (!CheckExtractable(entry, error))
        return false;
    if (entry.isStored()) {
        std::span<const uint8_t> bytes;
        if (!StoredBytes(entry, bytes, error))
            return false;
        out.assign(bytes.begin(), bytes.end());
        return true;
    }

    const std::string what = "'" + entry.name + "': ";
    bool ok;
    // Only methods 0x31 to 0x35 count as compressed; other values are refused. Unpack versions 13
    // to 15 go to the built-in decoder, and every other version goes to unarr.
    if (entry.method < 0x31 || entry.method > 0x35) {
        error = what + "unknown compression method " + std::to_string(entry.method);
        return false;
    } else if (entry.unpackVersion >= 13 && entry.unpackVersion <= 15) {
        ok = ExtractRar15(entry, out, error);
    } else {
        ok = ExtractWithUnarr(entry, out, error);
    }
    if (!ok) {
        out.clear();
        // Decoder messages get the entry-name prefix unless they already start with it.
        if (error.rfind(what, 0) != 0)
            error = what + error;
        return false;
    }
    // Decoded output is checked the same way as stored bytes.
    if (!CheckCrc(entry, out.data(), out.size(), error)) {
        out.clear();
        return false;
    }
    return true;
}

bool Archive::ExtractRar15(const Entry& entry, std::vector<uint8_t>& out, std::string& error) const
{
    // A solid entry continues the decoder state of the entries before it:
    // decode the run from its first non-solid entry.
    size_t target = 0;
    // Finds the index by address, so entry must be a reference into m_entries; a copy gets an
    // error.
    while (target < m_entries.size() && &m_entries[target] != &entry)
        ++target;
    if (target == m_entries.size()) {
        error = "entry does not belong to this archive";
        return false;
    }
    size_t first = target;
    // Walks back over solid entries to the run's start: index 0 or the nearest non-solid entry.
    // E.g. entry 3 non-solid with entries 4 and 5 solid and target 5 gives first = 3.
    while (first > 0 && m_entries[first].isSolid())
        --first;

    Rar15Decoder decoder;
    std::vector<uint8_t> scratch;
    for (size_t i = first; i <= target; ++i) {
        const Entry& e = m_entries[i];
        const bool isTarget = i == target;
        // Earlier entries of kinds this decoder does not handle are skipped; an earlier entry that
        // cannot be read at all ends the extraction.
        if (!isTarget && (e.isDirectory() || e.isStored() || e.unpackVersion < 13 || e.unpackVersion > 15))
            continue;
        if (!isTarget && (e.isEncrypted() || e.isSplit() || e.unpackedSize > m_maxEntrySize)) {
            error = "an earlier entry of its solid run cannot be decoded";
            return false;
        }
        // Earlier entries decode into scratch only to advance the decoder; only the target's bytes
        // reach out.
        std::vector<uint8_t>& sink = isTarget ? out : scratch;
        sink.clear();
        // The run's first entry starts a fresh state even if it is marked solid; later solid
        // entries continue it.
        if (!decoder.Decode(m_data + e.dataOffset, static_cast<size_t>(e.packedSize), e.unpackedSize,
                            i != first && e.isSolid(), sink, error))
            return false;
    }
    return true;
}

bool Archive::ExtractWithUnarr(const Entry& entry, std::vector<uint8_t>& out, std::string& error) const
{
    // Opens the whole buffer again through unarr on every call, so no decoder state carries over
    // between extractions.
    UnarrHandles handles;
    handles.stream = ar_open_memory(m_data, m_size);
    if (!handles.stream || !(handles.archive = ar_open_rar_archive(handles.stream))) {
        error = "the decompressor cannot open the archive";
        return false;
    }
    // A solid entry needs every entry before it decompressed first, so those
    // are walked in order; any other entry is reached directly.
    std::vector<uint8_t> scratch;
    bool positioned = entry.isSolid() ? ar_parse_entry(handles.archive)
                                      : ar_parse_entry_at(handles.archive, static_cast<off64_t>(entry.headerOffset));
    for (; positioned; positioned = ar_parse_entry(handles.archive)) {
        // unarr reports each entry by its header offset, which is matched against the offset Open
        // recorded.
        const auto offset = static_cast<uint64_t>(ar_entry_get_offset(handles.archive));
        if (offset == entry.headerOffset) {
            // A size that disagrees with the header is refused before any output is produced.
            if (ar_entry_get_size(handles.archive) != entry.unpackedSize) {
                error = "the decompressor disagrees about the entry's size";
                return false;
            }
            if (!UnarrUncompress(handles.archive, entry.unpackedSize, out)) {
                error = "decompression failed (corrupt or unsupported data)";
                return false;
            }
            return true;
        }
        // Passing the target's offset means no entry starts there, so the walk stops instead of
        // scanning the rest.
        if (offset > entry.headerOffset)
            break;
        // Only a solid walk needs earlier data decompressed; each earlier entry is sized by unarr
        // and capped like the target.
        if (entry.isSolid()) {
            const uint64_t size = ar_entry_get_size(handles.archive);
            if (size > m_maxEntrySize || !UnarrUncompress(handles.archive, size, scratch)) {
                error = "an earlier entry of its solid run cannot be decompressed";
                return false;
            }
        }
    }
    error = "the decompressor cannot reach the entry";
    return false;
}

std::span<const uint8_t> FindAppendedArchive(std::span<const uint8_t> executable)
{
    // Reads the trailer written by AppendArchive: e.g. a 1000-byte file whose last four bytes hold
    // 600 gives bytes 396 to 995. Sizes of 2^31 or more read as negative and are refused.
    if (executable.size() < 4)
        return {};
    const size_t trailerAt = executable.size() - 4;
    const auto archiveSize = static_cast<int32_t>(Read32(executable.data() + trailerAt));
    if (archiveSize <= 0 || static_cast<uint64_t>(archiveSize) > trailerAt)
        return {};
    return executable.subspan(trailerAt - static_cast<size_t>(archiveSize), static_cast<size_t>(archiveSize));
}

} // namespace platform::rar
