// Extraction throughput of the archive reader (bytes are unpacked bytes).
#include "io/BKIRARStream.h"
#include "platform/rar/RarArchive.h"
#include "platform/rar/RarWriter.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> ReadFixture(const char* name)
{
    // The whole file is read from FENDREL_FIXTURES_DIR/rar/real/name. A missing file yields an
    // empty vector, which the caller treats as absent.
    std::ifstream in(std::filesystem::path(FENDREL_FIXTURES_DIR) / "rar" / "real" / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ExtractEntry(benchmark::State& state, const char* archiveName, const char* entryName)
{
    const auto bytes = ReadFixture(archiveName);
    platform::rar::Archive archive;
    // A missing fixture, an archive that does not open, or a missing entry each skip the benchmark
    // with the same text.
    if (bytes.empty() || !archive.Open(bytes.data(), bytes.size()) || !archive.Find(entryName)) {
        state.SkipWithError("reference archive not present");
        return;
    }
    const platform::rar::Entry& entry = *archive.Find(entryName);
    std::vector<uint8_t> out;
    std::string error;
    // The same output vector is reused for every extraction of the one entry.
    for (auto _ : state) {
        // A failed extraction ends the benchmark with the reader's own error text.
        if (!archive.Extract(entry, out, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput counts the entry's unpacked size once per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(entry.unpackedSize));
}

// RAR 2.0, best method, 1 MB dictionary (libunarr).
void BM_ExtractRar20(benchmark::State& state)
{
    ExtractEntry(state, "junrar_BoatModernEnglish-regular-unpack20.rar", "BoatModernEnglish.wav");
}
BENCHMARK(BM_ExtractRar20);

void BM_ExtractRar20Exe(benchmark::State& state)
{
    ExtractEntry(state, "Rar2.rar", "exe\\test.exe");
}
BENCHMARK(BM_ExtractRar20Exe);

// RAR 1.5 (our own decoder).
void BM_ExtractRar15(benchmark::State& state)
{
    ExtractEntry(state, "junrar_BoatModernEnglish-regular-unpack15-dos.rar", "BOATMO~1.WAV");
}
BENCHMARK(BM_ExtractRar15);

void BM_ExtractRar15Exe(benchmark::State& state)
{
    ExtractEntry(state, "Rar15.rar", "EXE\\TEST.EXE");
}
BENCHMARK(BM_ExtractRar15Exe);

// What the stream dispatcher does per resource: open a 1 MB stored entry by
// name through the archive stream.
void BM_StreamOpenStored1MB(benchmark::State& state)
{
    std::vector<uint8_t> data(1 << 20);
    // Each byte is bits 24 to 31 of i times the constant, so the contents are not a single
    // repeated value.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 2654435761u >> 24);
    // Both entries are written stored, and the 1 MiB entry comes second in the archive.
    std::vector<platform::rar::StoredFile> files = {{"script.txt", {'x'}}, {"textures\\big.dds", data}};
    std::vector<uint8_t> archive;
    std::string error;
    platform::rar::WriteStoredArchive(files, archive, error);
    Brakko::IO::CBKIRARStream<char> stream(reinterpret_cast<const char*>(archive.data()), int(archive.size()));
    // The lookup name differs from the stored one in case and in path separator.
    const Brakko::Data::CBKString name("TEXTURES/BIG.DDS");
    for (auto _ : state) {
        stream.Open(name);
        benchmark::DoNotOptimize(stream.GetEntryAddress());
    }
    // A full 1 MiB is counted per iteration, although each iteration only opens the entry and
    // takes its address.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_StreamOpenStored1MB);

}  // namespace
