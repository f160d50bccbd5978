/*
 * Implements Rar15Decoder::Decode. Flag bits pick among literals, short matches and long matches,
 * and every decoded byte goes into a 64 KiB circular window and the caller's vector. Symbols are
 * not coded directly. DecodeNumber turns a prefix code from one of the fixed tables into a place,
 * and the place indexes an adaptive set: m_chSet for literals, m_chSetA for short distances,
 * m_chSetB for long-distance high bytes, and m_chSetC for flag bytes. Used entries are swapped
 * toward the front of their set. Running averages choose which code table applies next, and two
 * weights decide whether the first flag bit means a literal or a long match. The loop ends when
 * m_remaining goes negative, on an error, or when the bit position passes the packed size plus
 * slack.
 */
#include "platform/rar/Rar15Decoder.h"

#include <algorithm>
#include <cstring>

namespace platform::rar {

namespace {

// Fixed code tables. Each table is read by DecodeNumber: `limits` are the
// upper bounds (left-aligned 16-bit code values) of the codes of successive
// lengths starting at the table's start length, `bases` the first symbol of
// each code length.
constexpr uint32_t kStartL1 = 2;
constexpr uint32_t kLimitsL1[] = {0x8000, 0xa000, 0xc000, 0xd000, 0xe000, 0xea00,
                                  0xee00, 0xf000, 0xf200, 0xf200, 0xffff};
constexpr uint32_t kBasesL1[] = {0, 0, 0, 2, 3, 5, 7, 11, 16, 20, 24, 32, 32};

constexpr uint32_t kStartL2 = 3;
constexpr uint32_t kLimitsL2[] = {0xa000, 0xc000, 0xd000, 0xe000, 0xea00,
                                  0xee00, 0xf000, 0xf200, 0xf240, 0xffff};
constexpr uint32_t kBasesL2[] = {0, 0, 0, 0, 5, 7, 9, 13, 18, 22, 26, 34, 36};

constexpr uint32_t kStartHf0 = 4;
constexpr uint32_t kLimitsHf0[] = {0x8000, 0xc000, 0xe000, 0xf200, 0xf200,
                                   0xf200, 0xf200, 0xf200, 0xffff};
constexpr uint32_t kBasesHf0[] = {0, 0, 0, 0, 0, 8, 16, 24, 33, 33, 33, 33, 33};

constexpr uint32_t kStartHf1 = 5;
constexpr uint32_t kLimitsHf1[] = {0x2000, 0xc000, 0xe000, 0xf000, 0xf200, 0xf200, 0xf7e0, 0xffff};
constexpr uint32_t kBasesHf1[] = {0, 0, 0, 0, 0, 0, 4, 44, 60, 76, 80, 80, 127};

constexpr uint32_t kStartHf2 = 5;
constexpr uint32_t kLimitsHf2[] = {0x1000, 0x2400, 0x8000, 0xc000, 0xfa00, 0xffff, 0xffff, 0xffff};
constexpr uint32_t kBasesHf2[] = {0, 0, 0, 0, 0, 0, 2, 7, 53, 117, 233, 0, 0};

constexpr uint32_t kStartHf3 = 6;
constexpr uint32_t kLimitsHf3[] = {0x0800, 0x2400, 0xee00, 0xfe80, 0xffff, 0xffff, 0xffff};
constexpr uint32_t kBasesHf3[] = {0, 0, 0, 0, 0, 0, 0, 2, 16, 218, 251, 0, 0};

constexpr uint32_t kStartHf4 = 8;
constexpr uint32_t kLimitsHf4[] = {0xff00, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff};
constexpr uint32_t kBasesHf4[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0};

// Short-match length codes: code value (left-aligned in a byte) and length.
// Two tables, chosen by the running average of short lengths; the length of
// one code in each depends on the toggle m_shortTable. Index 15 ends the
// search with a zero-length code so it can never run off the table.
constexpr uint32_t kShortLen1[] = {1, 3, 4, 4, 5, 6, 7, 8, 8, 4, 4, 5, 6, 6, 4, 0};
// Index i matches when the top codeLength(i) bits of the peeked byte equal the top bits of this
// entry.
constexpr uint32_t kShortXor1[] = {0, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8, 0xfc, 0xfe,
                                   0xff, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0, 0};
constexpr uint32_t kShortLen2[] = {2, 3, 3, 3, 4, 4, 5, 6, 6, 4, 4, 5, 6, 6, 4, 0};
constexpr uint32_t kShortXor2[] = {0, 0x40, 0x60, 0xa0, 0xd0, 0xe0, 0xf0, 0xf8,
                                   0xfc, 0xc0, 0x80, 0x90, 0x98, 0x9c, 0xb0, 0};

// Bits the decoder may consume beyond the packed data before the input is
// called truncated (the last code may be peeked across the end).
constexpr uint64_t kOverrunSlackBits = 32;

} // namespace

Rar15Decoder::Rar15Decoder() : m_window(kWindowSize, 0)
{
    ResetTables();
}

// Bytes at or past m_inSize read as zero. A code that straddles the end is therefore decoded from
// zero padding, and the overrun shows only in m_bitPos.
uint32_t Rar15Decoder::PeekTail(size_t byte) const
{
    const uint32_t b0 = byte < m_inSize ? m_in[byte] : 0;
    const uint32_t b1 = byte + 1 < m_inSize ? m_in[byte + 1] : 0;
    const uint32_t b2 = byte + 2 < m_inSize ? m_in[byte + 2] : 0;
    return (b0 << 16) | (b1 << 8) | b2;
}

inline uint32_t Rar15Decoder::DecodeNumber(uint32_t startLength, const uint32_t* limits, const uint32_t* bases)
{
    const uint32_t value = PeekBits() & 0xfff0;
    // Worked example with the L1 table (start length 2) and value 0x9000. 0x8000 <= 0x9000 moves
    // the index to 1 and the length to 3. 0xa000 > 0x9000 stops the loop. Three bits are skipped,
    // and (0x1000 >> 13) + kBasesL1[3] gives symbol 2.
    uint32_t index = 0;
    uint32_t length = startLength;
    // Every table ends with 0xffff, above any masked value.
    while (limits[index] <= value) {
        ++index;
        ++length;
    }
    SkipBits(length);
    const uint32_t first = index ? limits[index - 1] : 0;
    // The code minus the first code of its length, shifted down to that length, gives the rank
    // within the length. bases[length] turns that rank into a place.
    return ((value - first) >> (16 - length)) + bases[length];
}

void Rar15Decoder::RebuildSet(uint16_t* set, uint8_t* placeCount)
{
    // Reset the usage counters kept in the low byte of every entry: eight
    // groups of 32 entries, counted from 7 down to 0.
    for (int group = 7; group >= 0; --group)
        for (int i = 0; i < 32; ++i, ++set)
            *set = static_cast<uint16_t>((*set & ~0xff) | group);
    // Each entry keeps its symbol in the high byte and a usage counter in the low byte.
    // placeCount[c] is the index of the first entry still holding counter c. Group 7 sits at the
    // front, so placeCount[7] stays 0 from the memset, and counter 6 starts at 32.
    std::memset(placeCount, 0, 256);
    for (int group = 6; group >= 0; --group)
        placeCount[group] = static_cast<uint8_t>((7 - group) * 32);
}

void Rar15Decoder::ResetTables()
{
    for (uint32_t i = 0; i < 256; ++i) {
        // The literal and long-distance sets start in identity order with counter 0. m_chSetA
        // holds distances as whole words. m_chSetC holds (-i) & 0xff, so the flag bytes run 0,
        // 255, 254 and so on.
        m_chSet[i] = m_chSetB[i] = static_cast<uint16_t>(i << 8);
        m_chSetA[i] = static_cast<uint16_t>(i);
        m_chSetC[i] = static_cast<uint16_t>(((~i + 1) & 0xff) << 8);
    }
    std::memset(m_placeLit, 0, sizeof m_placeLit);
    std::memset(m_placeB, 0, sizeof m_placeB);
    std::memset(m_placeC, 0, sizeof m_placeC);
    // Only the long-distance set gets grouped counters here. The other sets keep counter 0 and
    // all-zero place counts until their first rebuild.
    RebuildSet(m_chSetB, m_placeB);
}

bool Rar15Decoder::CopyMatch(uint32_t distance, uint32_t length)
{
    // m_remaining shrinks by the full length even when the match is later rejected.
    m_remaining -= length;
    if (length == 0)
        return true;
    // The distance must stay within the bytes decoded in this solid run, so a solid file may reach
    // back into the output of the file before it.
    if (distance == 0 || distance > m_totalOut || distance >= kWindowSize) {
        m_error = "match distance " + std::to_string(distance) + " points before the start of the data";
        return false;
    }
    // The mask wraps back around the window. Copying one byte at a time lets an overlapping match
    // repeat bytes it has just written; for example, distance 1 and length 4 writes the previous
    // byte four times.
    uint32_t from = (m_windowPos - distance) & kWindowMask;
    while (length--) {
        PutByte(m_window[from]);
        from = (from + 1) & kWindowMask;
    }
    return true;
}

void Rar15Decoder::ReadFlags()
{
    const uint32_t place = DecodeNumber(kStartHf2, kLimitsHf2, kBasesHf2);
    // The table can yield 256, which never codes a flag byte.
    if (place >= 256) {
        m_error = "corrupt flag code";
        return;
    }
    uint32_t flags;
    uint32_t newPlace;
    for (;;) {
        // The high byte becomes the next eight flag bits. The entry's old counter selects its new
        // place, and then the counter is incremented.
        flags = m_chSetC[place];
        m_flagBuf = flags >> 8;
        newPlace = m_placeC[flags++ & 0xff]++;
        if ((flags & 0xff) != 0)
            break;
        RebuildSet(m_chSetC, m_placeC);   // the counter wrapped: at most one retry
    }
    // The used entry swaps with the first entry of its old counter group, so frequently used flag
    // bytes move toward low places, which have shorter codes.
    m_chSetC[place] = m_chSetC[newPlace];
    m_chSetC[newPlace] = static_cast<uint16_t>(flags);
}

bool Rar15Decoder::Literal()
{
    // Peeked before decoding, so the run-mode test below sees the same 16 bits that carried the
    // place code.
    uint32_t bits = PeekBits();
    int place;
    if (m_avgLit > 0x75ff)
        place = DecodeNumber(kStartHf4, kLimitsHf4, kBasesHf4);
    else if (m_avgLit > 0x5dff)
        place = DecodeNumber(kStartHf3, kLimitsHf3, kBasesHf3);
    else if (m_avgLit > 0x35ff)
        place = DecodeNumber(kStartHf2, kLimitsHf2, kBasesHf2);
    else if (m_avgLit > 0x0dff)
        place = DecodeNumber(kStartHf1, kLimitsHf1, kBasesHf1);
    else
        place = DecodeNumber(kStartHf0, kLimitsHf0, kBasesHf0);
    place &= 0xff;

    if (m_runMode) {
        // In run mode, places shift down by one. Place 0 with bits <= 0xfff becomes -1, which is
        // the escape; place 0 with longer bits becomes 0x100 and then literal place 255.
        if (place == 0 && bits > 0xfff)
            place = 0x100;
        if (--place == -1) {
            // Escape inside a literal run: leave the run, or a short match.
            bits = PeekBits();
            SkipBits(1);
            if (bits & 0x8000) {
                m_literalCount = 0;
                m_runMode = false;
                return true;
            }
            const uint32_t length = (bits & 0x4000) ? 4 : 3;
            SkipBits(1);
            uint32_t distance = DecodeNumber(kStartHf2, kLimitsHf2, kBasesHf2);
            // The table gives the high part and five raw bits give the low part; for example, 3
            // and 10110 give 3 << 5 | 22 = 118.
            distance = (distance << 5) | (PeekBits() >> 11);
            SkipBits(5);
            return CopyMatch(distance, length);
        }
    } else if (m_literalCount++ >= 16 && m_flagsLeft == 0) {
        m_runMode = true;
    }

    // Each place is added and the average decays by 1/256, so the average settles near 256 times a
    // typical place and moves the choice of table.
    m_avgLit += place;
    m_avgLit -= m_avgLit >> 8;
    m_weightLiteral += 16;
    // Literals and long matches raise their own weight and halve the other's on overflow. Decode
    // compares the two weights to order the flag meanings.
    if (m_weightLiteral > 0xff) {
        m_weightLiteral = 0x90;
        m_weightLong >>= 1;
    }

    // The output byte is the symbol in the entry's high byte.
    PutByte(static_cast<uint8_t>(m_chSet[place] >> 8));
    --m_remaining;

    uint32_t current;
    uint32_t newPlace;
    for (;;) {
        current = m_chSet[place];
        newPlace = m_placeLit[current++ & 0xff]++;
        // A counter above 0xa1 makes every counter rebuild, and then the move is retried with the
        // fresh place counts.
        if ((current & 0xff) > 0xa1)
            RebuildSet(m_chSet, m_placeLit);
        else
            break;
    }
    m_chSet[place] = m_chSet[newPlace];
    m_chSet[newPlace] = static_cast<uint16_t>(current);
    return true;
}

bool Rar15Decoder::ShortMatch()
{
    m_literalCount = 0;
    uint32_t bits = PeekBits();
    // After two repeats of the last match by code 9, one bit comes first: 1 repeats the match
    // again, while 0 clears the count and shifts that bit out of the byte used below.
    if (m_repeatCount == 2) {
        SkipBits(1);
        if (bits >= 0x8000)
            return CopyMatch(m_lastDist, m_lastLength);
        bits <<= 1;
        m_repeatCount = 0;
    }
    // The top byte of the remaining bits is kept for matching against the short-length codes.
    bits >>= 8;

    const bool firstTable = m_avgLen1 < 37;
    const uint32_t* codeLengths = firstTable ? kShortLen1 : kShortLen2;
    const uint32_t* codes = firstTable ? kShortXor1 : kShortXor2;
    const uint32_t toggledIndex = firstTable ? 1 : 3;
    auto codeLength = [&](uint32_t index) {
        // The code at this index is 3 or 4 bits long, depending on m_shortTable.
        return index == toggledIndex ? m_shortTable + 3 : codeLengths[index];
    };
    uint32_t length = 0;
    while (length < 15 && ((bits ^ codes[length]) & (~(0xffu >> codeLength(length)) & 0xff)) != 0)
        ++length;
    SkipBits(codeLength(length));

    // Code 9 repeats the last match, code 14 carries an explicit long match, and codes 10 to 13
    // reuse one of the last four distances.
    if (length >= 9) {
        if (length == 9) {
            ++m_repeatCount;
            return CopyMatch(m_lastDist, m_lastLength);
        }
        if (length == 14) {
            m_repeatCount = 0;
            length = DecodeNumber(kStartL2, kLimitsL2, kBasesL2) + 5;
            // The top 15 peeked bits with the highest bit forced on give a distance from 0x8000 to
            // 0xffff.
            const uint32_t distance = (PeekBits() >> 1) | 0x8000;
            SkipBits(15);
            m_lastLength = length;
            m_lastDist = distance;
            return CopyMatch(distance, length);
        }
        m_repeatCount = 0;
        const uint32_t code = length;
        // m_oldDistPtr points at the next slot to write, so code 10 picks the most recent distance
        // and code 13 the one four back.
        const uint32_t distance = m_oldDist[(m_oldDistPtr - (code - 9)) & 3];
        length = DecodeNumber(kStartL1, kLimitsL1, kBasesL1) + 2;
        // This combination only flips which short code is 3 or 4 bits long. It produces no bytes
        // and leaves m_remaining untouched.
        if (length == 0x101 && code == 10) {
            m_shortTable ^= 1;
            return true;
        }
        if (distance > 256)
            ++length;
        if (distance >= m_maxDist3)
            ++length;
        m_oldDist[m_oldDistPtr++] = distance;
        m_oldDistPtr &= 3;
        m_lastLength = length;
        m_lastDist = distance;
        return CopyMatch(distance, length);
    }

    m_repeatCount = 0;
    // The average decays by 1/16 per short match, and kShortLen1 is used while it stays below 37.
    m_avgLen1 += length;
    m_avgLen1 -= m_avgLen1 >> 4;

    // Stored distances are one less than the real ones, so the entry at place 0 with value 0 means
    // distance 1.
    int place = static_cast<int>(DecodeNumber(kStartHf2, kLimitsHf2, kBasesHf2) & 0xff);
    uint32_t distance = m_chSetA[place];
    if (--place != -1) {
        // Move the used distance one step towards the front.
        m_chSetA[place + 1] = m_chSetA[place];
        m_chSetA[place] = static_cast<uint16_t>(distance);
    }
    length += 2;
    m_oldDist[m_oldDistPtr++] = ++distance;
    m_oldDistPtr &= 3;
    m_lastLength = length;
    m_lastDist = distance;
    return CopyMatch(distance, length);
}

bool Rar15Decoder::LongMatch()
{
    m_literalCount = 0;
    m_weightLong += 16;
    if (m_weightLong > 0xff) {
        m_weightLong = 0x90;
        m_weightLiteral >>= 1;
    }
    // Saved before this match updates the average, because m_maxDist3 is chosen from the earlier
    // value.
    const uint32_t oldAvgLen2 = m_avgLen2;

    uint32_t length;
    uint32_t bits = PeekBits();
    if (m_avgLen2 >= 122) {
        length = DecodeNumber(kStartL2, kLimitsL2, kBasesL2);
    } else if (m_avgLen2 >= 64) {
        length = DecodeNumber(kStartL1, kLimitsL1, kBasesL1);
    } else if (bits < 0x100) {
        length = bits;
        SkipBits(16);
    } else {
        length = 0;
        while (((bits << length) & 0x8000) == 0)   // bits >= 0x100: ends within 8 steps
            ++length;
        SkipBits(length + 1);
    }
    m_avgLen2 += length;
    m_avgLen2 -= m_avgLen2 >> 5;

    uint32_t place;
    if (m_avgDistB > 0x28ff)
        place = DecodeNumber(kStartHf2, kLimitsHf2, kBasesHf2);
    else if (m_avgDistB > 0x6ff)
        place = DecodeNumber(kStartHf1, kLimitsHf1, kBasesHf1);
    else
        place = DecodeNumber(kStartHf0, kLimitsHf0, kBasesHf0);
    m_avgDistB += place;
    m_avgDistB -= m_avgDistB >> 8;

    uint32_t distance;
    uint32_t newPlace;
    // The same rebuild rule as in ReadFlags applies: if incrementing the counter wraps it to 0,
    // the whole set is rebuilt and the move is retried.
    for (;;) {
        distance = m_chSetB[place & 0xff];
        newPlace = m_placeB[distance++ & 0xff]++;
        if (!(distance & 0xff))
            RebuildSet(m_chSetB, m_placeB);
        else
            break;
    }
    m_chSetB[place & 0xff] = m_chSetB[newPlace];
    m_chSetB[newPlace] = static_cast<uint16_t>(distance);

    // The entry's high byte is joined with the next 8 bits and the result is shifted right by one.
    // The last of those bits is dropped, so only 7 bits are consumed; for example, 0x12 and 0xab
    // give 0x12ab >> 1 = 0x0955.
    distance = ((distance & 0xff00) | (PeekBits() >> 8)) >> 1;
    SkipBits(7);

    const uint32_t oldAvgLen3 = m_avgLen3;
    // Lengths 1 and 4 leave m_avgLen3 unchanged. Length 0 with a distance no greater than
    // m_maxDist3 raises it, and any other length lowers it, but not below zero.
    if (length != 1 && length != 4) {
        if (length == 0 && distance <= m_maxDist3) {
            ++m_avgLen3;
            m_avgLen3 -= m_avgLen3 >> 8;
        } else if (m_avgLen3 > 0) {
            --m_avgLen3;
        }
    }
    // For example, length 0 at distance 100 becomes 0 + 3 + 8 = 11 bytes.
    length += 3;
    if (distance >= m_maxDist3)
        ++length;
    if (distance <= 256)
        length += 8;
    // The threshold chosen here sets the length bonus for the next match's distance.
    if (oldAvgLen3 > 0xb0 || (m_avgLit >= 0x2a00 && oldAvgLen2 < 0x40))
        m_maxDist3 = 0x7f00;
    else
        m_maxDist3 = 0x2001;
    m_oldDist[m_oldDistPtr++] = distance;
    m_oldDistPtr &= 3;
    m_lastLength = length;
    m_lastDist = distance;
    return CopyMatch(distance, length);
}

bool Rar15Decoder::Decode(const uint8_t* packed, size_t packedSize, uint64_t unpackedSize, bool solid,
                          std::vector<uint8_t>& out, std::string& error)
{
    // Input and output are bound only for this call, and the bit position restarts at the first
    // packed byte.
    m_in = packed;
    m_inSize = packedSize;
    m_bitPos = 0;
    m_out = &out;
    m_error.clear();

    // A non-solid file, the first call, or a call after a failure starts from fresh tables,
    // statistics and window.
    if (!solid || !m_started) {
        ResetTables();
        m_avgDistB = m_avgLen1 = m_avgLen2 = m_avgLen3 = m_literalCount = m_shortTable = 0;
        m_avgLit = 0x3500;
        m_maxDist3 = 0x2001;
        m_weightLiteral = m_weightLong = 0x80;
        std::fill(std::begin(m_oldDist), std::end(m_oldDist), 0u);
        m_oldDistPtr = 0;
        m_lastDist = m_lastLength = 0;
        m_windowPos = 0;
        m_totalOut = 0;
    }
    m_started = true;
    // The flag and run state resets for every file, even within a solid run.
    m_flagsLeft = 0;
    m_flagBuf = 0;
    m_runMode = false;
    m_repeatCount = 0;

    // PutByte stops appending at this size, so a final match that runs past the end of the file
    // still updates the window but adds nothing more to out.
    m_outLimit = out.size() + unpackedSize;
    // The reservation is capped at 64 MiB beyond the current size, so a huge declared size does
    // not preallocate all of it.
    out.reserve(static_cast<size_t>(std::min<uint64_t>(m_outLimit, out.size() + (64u << 20))));
    // The loop runs while m_remaining >= 0; for example, a size of 3 starts at 2 and reaches -1
    // after three bytes. A size of 0 reads no flags and returns true.
    m_remaining = static_cast<int64_t>(unpackedSize) - 1;
    if (m_remaining >= 0) {
        ReadFlags();
        m_flagsLeft = 8;
    }

    const uint64_t bitLimit = static_cast<uint64_t>(packedSize) * 8 + kOverrunSlackBits;
    while (m_remaining >= 0 && m_error.empty()) {
        // Every step consumes at least one bit, so this bounds the loop.
        if (m_bitPos > bitLimit) {
            m_error = "packed data ends before the file is complete";
            break;
        }
        bool ok;
        if (m_runMode) {
            ok = Literal();
        } else {
            // A leading 1 bit selects whichever of long match or literal has the larger weight, 01
            // selects the other, and 00 selects a short match.
            if (--m_flagsLeft < 0) {
                ReadFlags();
                m_flagsLeft = 7;
            }
            if (m_flagBuf & 0x80) {
                m_flagBuf = (m_flagBuf << 1) & 0xff;
                ok = m_weightLong > m_weightLiteral ? LongMatch() : Literal();
            } else {
                m_flagBuf = (m_flagBuf << 1) & 0xff;
                if (--m_flagsLeft < 0) {
                    ReadFlags();
                    m_flagsLeft = 7;
                }
                if (m_flagBuf & 0x80) {
                    m_flagBuf = (m_flagBuf << 1) & 0xff;
                    ok = m_weightLong > m_weightLiteral ? Literal() : LongMatch();
                } else {
                    m_flagBuf = (m_flagBuf << 1) & 0xff;
                    ok = ShortMatch();
                }
            }
        }
        if (!ok && m_error.empty())
            m_error = "corrupt data";
    }
    // The last step may have read past the limit after the loop's own check, so the limit is
    // checked once more.
    if (m_error.empty() && m_bitPos > bitLimit)
        m_error = "packed data ends before the file is complete";
    if (!m_error.empty()) {
        error = m_error;
        m_started = false;   // the state is unusable for a following solid file
        return false;
    }
    return true;
}

} // namespace platform::rar
