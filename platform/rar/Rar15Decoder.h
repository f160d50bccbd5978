#pragma once
// Decoder for the RAR 1.5 compression method (unpack versions 13 to 15): an
// LZ scheme whose literals, lengths and distances are coded with fixed code
// tables over adaptively reordered symbol sets, switching between literal
// runs, short and long matches by flag bytes that are themselves coded.
//
// One decoder instance decodes the files of one solid run in order; state
// (window, symbol sets, statistics) carries over when a file is solid.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::rar {

class Rar15Decoder {
public:
    Rar15Decoder();

    // Decodes one file of `unpackedSize` bytes from `packed`, appending them
    // to `out`. `solid` keeps the state of the previous file. Returns false
    // with `error` set on corrupt input; never reads outside `packed` and
    // never references bytes before the start of the decoded stream.
    bool Decode(const uint8_t* packed, size_t packedSize, uint64_t unpackedSize, bool solid,
                std::vector<uint8_t>& out, std::string& error);

private:
    static constexpr uint32_t kWindowSize = 0x10000;   // power of two, above the largest distance (0xffff)
    static constexpr uint32_t kWindowMask = kWindowSize - 1;

    // Bit input over the packed bytes; reads past the end deliver zeros and
    // are counted so that a truncated stream is detected.
    uint32_t PeekBits() const   // next 16 bits, MSB first
    {
        const size_t byte = static_cast<size_t>(m_bitPos >> 3);
        const uint32_t window = byte + 2 < m_inSize
            ? (uint32_t(m_in[byte]) << 16) | (uint32_t(m_in[byte + 1]) << 8) | m_in[byte + 2]
            : PeekTail(byte);
        return (window >> (8 - (m_bitPos & 7))) & 0xffff;
    }
    uint32_t PeekTail(size_t byte) const;   // the last bytes, zeros beyond the end
    void SkipBits(uint32_t count) { m_bitPos += count; }
    uint32_t DecodeNumber(uint32_t startLength, const uint32_t* limits, const uint32_t* bases);

    void ResetTables();
    static void RebuildSet(uint16_t* set, uint8_t* placeCount);
    void ReadFlags();
    bool ShortMatch();
    bool LongMatch();
    bool Literal();
    bool CopyMatch(uint32_t distance, uint32_t length);
    void PutByte(uint8_t value)
    {
        m_window[m_windowPos] = value;
        m_windowPos = (m_windowPos + 1) & kWindowMask;
        ++m_totalOut;
        if (m_out->size() < m_outLimit)
            m_out->push_back(value);
    }

    // input
    const uint8_t* m_in = nullptr;
    size_t m_inSize = 0;
    uint64_t m_bitPos = 0;

    // output
    std::vector<uint8_t> m_window;
    uint32_t m_windowPos = 0;
    uint64_t m_totalOut = 0;   // bytes decoded in this solid run
    int64_t m_remaining = 0;   // bytes of the current file still to produce
    std::vector<uint8_t>* m_out = nullptr;
    uint64_t m_outLimit = 0;   // output size at which the current file ends
    std::string m_error;

    // adaptive state
    uint16_t m_chSet[256], m_chSetA[256], m_chSetB[256], m_chSetC[256];
    uint8_t m_placeLit[256], m_placeB[256], m_placeC[256];
    uint32_t m_avgLit = 0, m_avgDistB = 0, m_avgLen1 = 0, m_avgLen2 = 0, m_avgLen3 = 0;
    uint32_t m_literalCount = 0, m_shortTable = 0, m_maxDist3 = 0;
    uint32_t m_weightLiteral = 0, m_weightLong = 0;
    uint32_t m_flagBuf = 0;
    int m_flagsLeft = 0;
    bool m_runMode = false;
    uint32_t m_repeatCount = 0;
    uint32_t m_oldDist[4] = {};
    uint32_t m_oldDistPtr = 0;
    uint32_t m_lastDist = 0, m_lastLength = 0;
    bool m_started = false;
};

} // namespace platform::rar
