// Writes the demo's tune as a WAV file: a short plucked melody over a soft
// bass, mono, 16 bits, 22050 Hz. The build turns it into Ogg Vorbis.
//
//   make-tune OUT.wav SECONDS
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Constants shared by the sample loop and the WAV header; kRate also sets the byte rate, 22050 * 2
// = 44100 bytes a second.
constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

// Writes the lowest `bytes` bytes of value, least significant first, as WAV header fields need:
// 22050 as four bytes gives 0x22 0x56 0x00 0x00.
void PutLE(std::FILE* out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        std::fputc(static_cast<int>((value >> (8 * i)) & 0xff), out);
}

// Equal temperament: +3 gives 440 * 2^(1/4) ≈ 523.25 Hz, and -24 gives 110 Hz.
double NoteFrequency(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-tune OUT.wav SECONDS\n");
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    // atof gives 0 for text that is not a number, and this test refuses that.
    if (!(seconds > 0.0 && seconds <= 600.0)) {
        std::fprintf(stderr, "make-tune: SECONDS must be between 0 and 600\n");
        return 2;
    }
    // Truncated: 2.5 seconds gives 55125 frames.
    const auto frames = static_cast<std::uint32_t>(seconds * kRate);
    // A minor pentatonic phrase, two notes a second.
    const int melody[] = {0, 3, 5, 7, 10, 7, 5, 3, 0, 5, 3, -2};
    const int bass[] = {-24, -24, -21, -19};
    std::vector<std::int16_t> samples(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // step counts half seconds. The melody repeats every 12 steps (6 s), and the bass changes
        // note each second over a 4-second cycle.
        const int step = static_cast<int>(t * 2.0);
        const double inNote = t * 2.0 - step;
        // The decay falls to e^-4 ≈ 0.018 at the end of each half-second note, which gives the
        // plucked sound.
        const double lead = std::sin(2.0 * kPi * NoteFrequency(melody[step % 12]) * t) * std::exp(-4.0 * inNote);
        const double low = std::sin(2.0 * kPi * NoteFrequency(bass[(step / 2) % 4]) * t) * 0.5;
        // Fades in over the first 1/8 s and out over the last 1/4 s.
        const double fade = std::fmin(1.0, std::fmin(t * 8.0, (seconds - t) * 4.0));
        // At most 0.5 + 0.3 = 0.8, scaled by 0.8 again, so the peak stays near 64% of full scale
        // and never clips.
        samples[i] = static_cast<std::int16_t>(std::lround((lead * 0.5 + low * 0.3) * fade * 32767.0 * 0.8));
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "make-tune: cannot write %s\n", argv[1]);
        return 1;
    }
    // 36 is the header bytes counted after the RIFF size field: 4 ("WAVE") + 8 + 16 + 8.
    const std::uint32_t dataBytes = frames * 2;
    std::fwrite("RIFF", 1, 4, out);
    PutLE(out, 36 + dataBytes, 4);
    std::fwrite("WAVEfmt ", 1, 8, out);
    PutLE(out, 16, 4);
    PutLE(out, 1, 2);  // PCM
    PutLE(out, 1, 2);  // mono
    PutLE(out, kRate, 4);
    PutLE(out, kRate * 2, 4);
    PutLE(out, 2, 2);
    PutLE(out, 16, 2);
    std::fwrite("data", 1, 4, out);
    PutLE(out, dataBytes, 4);
    for (std::int16_t s : samples)
        PutLE(out, static_cast<std::uint16_t>(s), 2);
    // A write error that was still buffered shows up here as a failed close.
    return std::fclose(out) == 0 ? 0 : 1;
}
