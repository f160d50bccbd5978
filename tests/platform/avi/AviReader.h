// A small AVI reader for tests: walks the RIFF tree the way a player does
// and collects the stream headers, formats, the movi chunks in file order
// and the idx1 entries, so tests can check what a writer produced without
// trusting the writer's own bookkeeping.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace AviTest {

// One chunk from inside the movi list, with its payload copied out.
struct Chunk {
    std::string id;
    std::uint64_t offset = 0;  // of the chunk header in the file
    std::vector<std::uint8_t> data;
};

// One 16-byte idx1 entry; its offset counts from the movi type code.
struct IndexEntry {
    std::string id;
    std::uint32_t flags = 0, offset = 0, size = 0;
};

struct StreamInfo {
    std::string type, handler;
    std::uint32_t scale = 0, rate = 0, length = 0, sampleSize = 0;
    std::vector<std::uint8_t> format;
    std::string name;
};

// What ReadAvi found. ok is true only if the RIFF header matched and no step recorded an error.
struct AviFile {
    bool ok = false;
    std::string error;
    std::uint32_t riffSize = 0;
    std::uint64_t fileSize = 0;
    std::uint32_t flags = 0, totalFrames = 0, streamCount = 0, width = 0, height = 0;
    std::vector<StreamInfo> streams;
    std::uint64_t moviOffset = 0;  // of the "movi" type code
    std::vector<Chunk> chunks;
    std::vector<IndexEntry> index;

    // Returns pointers into chunks, in file order; they stay valid only while chunks is unchanged.
    std::vector<const Chunk*> ChunksOf(const std::string& id) const
    {
        std::vector<const Chunk*> out;
        for (const Chunk& c : chunks)
            if (c.id == id)
                out.push_back(&c);
        return out;
    }
};

// Reads little-endian. The top byte is widened to 32 bits before the 24-bit shift, so a byte of
// 0x80 or more cannot shift into the sign bit of an int.
inline std::uint32_t U32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
inline std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

// Walks the sibling chunks in [from, to). Each chunk has a four-character id, a 32-bit size and
// its data, padded to an even length. LIST chunks recurse, with their children starting after the
// four-byte list type. stream is the StreamInfo that strh, strf and strn belong to, and is null
// outside a strl list.
inline void ReadList(const std::vector<std::uint8_t>& b, std::uint64_t from, std::uint64_t to, AviFile& f,
                     StreamInfo* stream)
{
    std::uint64_t at = from;
    while (at + 8 <= to) {
        const std::string id(reinterpret_cast<const char*>(&b[at]), 4);
        const std::uint32_t size = U32(&b[at + 4]);
        // A child that claims more bytes than its parent holds stops this level and records the
        // error; outer levels keep walking, but ok ends up false.
        if (at + 8 + size > to) {
            f.error = "chunk " + id + " runs past its list";
            return;
        }
        const std::uint8_t* data = &b[at + 8];
        if (id == "LIST") {
            const std::string type(reinterpret_cast<const char*>(data), 4);
            if (type == "strl") {
                f.streams.emplace_back();
                // Each strl list opens a new stream, so streams come out in header order.
                ReadList(b, at + 12, at + 8 + size, f, &f.streams.back());
            } else if (type == "movi") {
                // The "movi" type code sits right after the LIST header, and idx1 offsets are
                // counted from here.
                f.moviOffset = at + 8;
                // movi children are taken flat, in file order, without descending into any list
                // inside; each step skips the pad byte after an odd size.
                for (std::uint64_t c = at + 12; c + 8 <= at + 8 + size;) {
                    Chunk chunk;
                    chunk.id.assign(reinterpret_cast<const char*>(&b[c]), 4);
                    chunk.offset = c;
                    const std::uint32_t n = U32(&b[c + 4]);
                    chunk.data.assign(b.begin() + std::ptrdiff_t(c + 8), b.begin() + std::ptrdiff_t(c + 8 + n));
                    f.chunks.push_back(std::move(chunk));
                    c += 8 + n + (n & 1);
                }
            } else {
                ReadList(b, at + 12, at + 8 + size, f, stream);
            }
        } else if (id == "avih") {
            // Byte offsets of the flags, total frames, stream count, width and height fields in
            // the AVI main header.
            f.flags = U32(data + 12);
            f.totalFrames = U32(data + 16);
            f.streamCount = U32(data + 24);
            f.width = U32(data + 32);
            f.height = U32(data + 36);
        } else if (id == "strh" && stream) {
            stream->type.assign(reinterpret_cast<const char*>(data), 4);
            stream->handler.assign(reinterpret_cast<const char*>(data + 4), 4);
            // Byte offsets of the scale, rate, length and sample-size fields in the stream header.
            stream->scale = U32(data + 20);
            stream->rate = U32(data + 24);
            stream->length = U32(data + 32);
            stream->sampleSize = U32(data + 44);
        } else if (id == "strf" && stream) {
            stream->format.assign(data, data + size);
        } else if (id == "strn" && stream) {
            // Read up to the first zero byte.
            stream->name = reinterpret_cast<const char*>(data);
        } else if (id == "idx1") {
            // Only whole 16-byte entries are read; a trailing partial entry is ignored.
            for (std::uint32_t i = 0; i + 16 <= size; i += 16)
                f.index.push_back({std::string(reinterpret_cast<const char*>(data + i), 4), U32(data + i + 4),
                                   U32(data + i + 8), U32(data + i + 12)});
        }
        // For an odd size, say 17 data bytes, one pad byte follows, so the next chunk starts 8 +
        // 17 + 1 = 26 bytes later.
        at += 8 + size + (size & 1);
    }
}

inline AviFile ReadAvi(const std::string& path)
{
    AviFile f;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    f.fileSize = b.size();
    // Requires the 12-byte RIFF header with the "AVI " form type.
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "AVI ", 4) != 0) {
        f.error = "not a RIFF AVI file";
        return f;
    }
    f.riffSize = U32(&b[4]);
    // The RIFF size counts everything after its own 8-byte header, so adding that header must give
    // the file length.
    if (std::uint64_t(f.riffSize) + 8 != b.size()) {
        f.error = "the RIFF size does not match the file";
        return f;
    }
    // Top-level chunks start after the form type, at byte 12.
    ReadList(b, 12, b.size(), f, nullptr);
    f.ok = f.error.empty();
    return f;
}

// What ffprobe says (empty when it is not installed): `entries` as for
// -show_entries, e.g. "stream=nb_read_frames" with -count_frames.
inline std::string Probe(const std::string& path, const std::string& entries, const std::string& streams = "")
{
    // -count_frames is always passed, so nb_read_frames is available; stderr joins the output, so
    // an ffprobe error comes back as the returned text.
    const std::string line = "ffprobe -v error -count_frames " + (streams.empty() ? "" : "-select_streams " + streams) +
                             " -show_entries " + entries + " -of default=noprint_wrappers=1:nokey=1 '" + path +
                             "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    // Trailing line ends are dropped, so a single value compares equal to a plain string like "2".
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Runs through the shell; a zero status means ffprobe is on the PATH.
inline bool HaveFfprobe() { return std::system("command -v ffprobe >/dev/null 2>&1") == 0; }

}  // namespace AviTest
