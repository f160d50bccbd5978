// The archive reader over the reference archives: every entry of every
// well-formed archive extracts to its recorded CRC (and to the known content
// where we have it); hostile and damaged archives fail cleanly.
#include "ArchiveTestSupport.h"

#include "platform/rar/RarArchive.h"
#include "platform/rar/RarWriter.h"

#include <algorithm>

using namespace archive_test;
namespace rar = platform::rar;

// For each .rar under real, Open succeeds with no listing error, and each file entry extracts to
// its recorded size and CRC32.
TEST(RarReader, EveryEntryOfEveryRealArchiveMatchesItsCrc)
{
    SKIP_WITHOUT_RAR_FIXTURES();
    const auto archives = FilesIn(RarFixtures() / "real", ".rar");
    // An empty list would make the loop pass without checking anything.
    ASSERT_FALSE(archives.empty());
    for (const auto& path : archives) {
        SCOPED_TRACE(path.filename().string());
        const auto bytes = ReadAll(path);
        rar::Archive archive;
        ASSERT_TRUE(archive.Open(bytes.data(), bytes.size())) << archive.ListingError();
        EXPECT_EQ(archive.ListingError(), "");
        int files = 0;
        for (const auto& entry : archive.Entries()) {
            if (entry.isDirectory())
                continue;
            ++files;
            std::vector<uint8_t> out;
            std::string error;
            EXPECT_TRUE(archive.Extract(entry, out, error)) << entry.name << ": " << error;
            EXPECT_EQ(out.size(), entry.unpackedSize) << entry.name;
            EXPECT_EQ(rar::Crc32(out.data(), out.size()), entry.crc) << entry.name;
        }
        // Each archive must have at least one file entry, so a listing that stops early does not
        // pass unnoticed.
        EXPECT_GT(files, 0);
    }
}

TEST(RarReader, ExtractionsEqualTheReferenceContent)
{
    SKIP_WITHOUT_RAR_FIXTURES();
    const auto real = RarFixtures() / "real";
    const auto etalon = ReadAll(real / "zxtune_etalon.bin");
    const auto wav = ReadAll(real / "junrar_BoatModernEnglish.wav");
    // ReadAll gives an empty vector for a missing file, and comparing against it would hide a
    // missing reference.
    ASSERT_FALSE(etalon.empty());
    ASSERT_FALSE(wav.empty());

    struct Case {
        const char* archive;
        const char* entry;   // null: every file entry
        const std::vector<uint8_t>* expected;
    };
    const Case cases[] = {
        {"zxtune_test_v2.rar", nullptr, &etalon},                                   // stored, m1..m5, multimedia
        {"junrar_BoatModernEnglish-regular-unpack15-dos.rar", "BOATMO~1.WAV", &wav},  // RAR 1.5
        {"junrar_BoatModernEnglish-regular-unpack20.rar", "BoatModernEnglish.wav", &wav},
        {"junrar_BoatModernEnglish-audio-text-unpack20.rar", "BoatModernEnglish.wav", &wav},  // audio blocks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const auto bytes = ReadAll(real / c.archive);
        rar::Archive archive;
        ASSERT_TRUE(archive.Open(bytes.data(), bytes.size()));
        int checked = 0;
        for (const auto& entry : archive.Entries()) {
            // With a null entry name, every file entry of the archive is compared with the same
            // reference content.
            if (entry.isDirectory() || (c.entry && entry.name != c.entry))
                continue;
            std::vector<uint8_t> out;
            std::string error;
            ASSERT_TRUE(archive.Extract(entry, out, error)) << error;
            // EXPECT_TRUE on the comparison prints only the entry name on failure, not both
            // buffers.
            EXPECT_TRUE(out == *c.expected) << entry.name;
            ++checked;
        }
        // Each case must reach at least one entry, so a misspelt entry name cannot pass silently.
        EXPECT_GT(checked, 0);
    }
}

TEST(RarReader, NameMatchingIgnoresCaseAndSeparators)
{
    struct Case {
        const char* requested;
        const char* stored;
        bool match;
    };
    // ASCII letters compare without case, and '/', '\' and '_' count as one character. The whole
    // name must match, with no prefix or suffix match, an empty request matches nothing, and bytes
    // above 127 compare exactly.
    const Case cases[] = {
        {"script.txt", "script.txt", true},
        {"SCRIPT.TXT", "script.txt", true},
        {"tex/wall.jpg", "tex\\wall.jpg", true},
        {"TEX\\Wall.JPG", "tex/wall.jpg", true},
        {"tex_wall.jpg", "tex\\wall.jpg", true},   // the separators and '_' are one character
        {"tex/wall.jpg", "tex/wall.jpgx", false},
        {"tex/wall.jpg", "tex/walls.jpg", false},
        {"", "a", false},
        {"\xC9t\xE9.txt", "\xE9t\xE9.txt", false},  // only ASCII letters fold
    };
    for (const Case& c : cases)
        EXPECT_EQ(rar::NamesMatch(c.requested, c.stored), c.match) << c.requested << " vs " << c.stored;
}

TEST(RarReader, FindReturnsTheFirstMatchingFileAndSkipsDirectories)
{
    // Two entries that both match "data/a.txt"; lookup is expected to take the first one written.
    std::vector<rar::StoredFile> files = {
        {"data\\a.txt", Bytes("first"), 0},
        {"DATA/A.TXT", Bytes("second"), 0},
    };
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(rar::WriteStoredArchive(files, bytes, error)) << error;
    rar::Archive archive;
    ASSERT_TRUE(archive.Open(bytes.data(), bytes.size()));
    std::vector<uint8_t> out;
    ASSERT_TRUE(archive.Extract("data/a.txt", out, error)) << error;
    EXPECT_EQ(out, Bytes("first"));
    // "data" is only the leading part of a stored name and matches no entry, so extraction fails.
    EXPECT_FALSE(archive.Extract("data", out, error));
    EXPECT_FALSE(archive.Extract("missing.txt", out, error));
    // The signature of the newer format followed by zeros; Open must refuse it and name RAR 5 in
    // the listing error.
    const uint8_t rar5[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00, 0, 0, 0, 0};
    rar::Archive newer;
    EXPECT_FALSE(newer.Open(rar5, sizeof rar5));
    EXPECT_NE(newer.ListingError().find("RAR 5"), std::string::npos);
    // error still holds the message of the failed "missing.txt" extraction, since the Open calls
    // above do not write to it.
    EXPECT_NE(error.find("missing.txt"), std::string::npos);
    // out held "first" after the earlier extraction, so a failed Extract must empty it.
    EXPECT_TRUE(out.empty());

    // The skip sits here so that the checks above run even without the reference archives.
    SKIP_WITHOUT_RAR_FIXTURES();
    const auto real = ReadAll(RarFixtures() / "real" / "Rar15.rar");
    ASSERT_TRUE(archive.Open(real.data(), real.size()));
    EXPECT_EQ(archive.Find("exe"), nullptr);   // a directory entry
    ASSERT_NE(archive.Find("exe/test.exe"), nullptr);
}

// The result of Open is ignored. The listing error and every extraction error are joined with '|',
// and the expected phrase may appear anywhere in them. An extraction that still succeeds must
// match its CRC, and a failed one must leave out empty.
TEST(RarReader, HostileArchivesFailWithAClearError)
{
    SKIP_WITHOUT_RAR_FIXTURES();
    struct Case {
        const char* file;
        const char* error;   // expected in the listing error or an extraction error
    };
    const Case cases[] = {
        {"junrar_abnormal_bad-header-crc.rar", "CRC"},
        {"junrar_abnormal_corrupt-header.rar", "header"},
        {"junrar_abnormal_loop.rar", "header"},
        {"junrar_abnormal_mainHeaderNull.rar", "not a RAR archive"},
        {"junrar_abnormal_flagsplace-oob.rar", "corrupt"},
        {"junrar_abnormal_void-dist-v15.rar", "distance"},
        {"junrar_abnormal_void-dist-v20.rar", "failed"},
        {"junrar_rar20-password-compressed.rar", "encrypted"},
        {"junrar_solid_v20-solid-negative-backref.rar", "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto bytes = ReadAll(RarFixtures() / "hostile" / c.file);
        ASSERT_FALSE(bytes.empty());
        rar::Archive archive;
        archive.Open(bytes.data(), bytes.size());
        std::string errors = archive.ListingError();
        for (const auto& entry : archive.Entries()) {
            std::vector<uint8_t> out;
            std::string error;
            if (archive.Extract(entry, out, error))
                EXPECT_EQ(rar::Crc32(out.data(), out.size()), entry.crc);
            else
                EXPECT_TRUE(out.empty());
            errors += "|" + error;
        }
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
    }
}

TEST(RarReader, TruncatedAndCorruptedArchivesNeverYieldWrongData)
{
    SKIP_WITHOUT_RAR_FIXTURES();
    // A fixed seed makes every damaged archive the same on each run.
    std::mt19937 random(1234);
    for (const char* name : {"Rar15.rar", "Rar2.rar", "zxtune_test_v2.rar", "junrar_BoatModernEnglish-audio-text-unpack20.rar"}) {
        SCOPED_TRACE(name);
        const auto original = ReadAll(RarFixtures() / "real" / name);
        ASSERT_FALSE(original.empty());
        for (int round = 0; round < 40; ++round) {
            auto bytes = original;
            // Even rounds truncate and odd rounds flip bytes, so each archive gets 20 of each.
            if (round % 2 == 0) {
                // The new length is from 0 to size - 1; size is not zero, as asserted above.
                bytes.resize(random() % bytes.size());
            } else {
                // One to four flips, each an XOR with a value from 1 to 255, so every flip changes
                // its byte.
                for (int flips = 1 + random() % 4; flips > 0; --flips)
                    bytes[random() % bytes.size()] ^= uint8_t(1 + random() % 255);
            }
            rar::Archive archive;
            archive.Open(bytes.data(), bytes.size());
            for (const auto& entry : archive.Entries()) {
                std::vector<uint8_t> out;
                std::string error;
                // Damage may be detected or not, but a successful extraction must never give wrong
                // bytes.
                if (archive.Extract(entry, out, error)) {
                    EXPECT_EQ(out.size(), entry.unpackedSize);
                    EXPECT_EQ(rar::Crc32(out.data(), out.size()), entry.crc);
                } else {
                    EXPECT_FALSE(error.empty());
                }
            }
        }
    }
}

TEST(RarReader, RefusesEntriesLargerThanTheLimitBeforeDecoding)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(rar::WriteStoredArchive({{"big.bin", std::vector<uint8_t>(4096, 7), 0}}, bytes, error));
    rar::Archive archive;
    ASSERT_TRUE(archive.Open(bytes.data(), bytes.size()));
    // The limit is set after Open and is below the 4096-byte entry, so Extract must refuse by
    // size.
    archive.SetMaxEntrySize(1024);
    std::vector<uint8_t> out;
    EXPECT_FALSE(archive.Extract("big.bin", out, error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

TEST(AppendedArchive, TrailerGivesTheArchiveOrNothing)
{
    // The program holds a RAR marker of its own, which must not be taken for the start of the
    // archive.
    const std::vector<uint8_t> program = Bytes("PROGRAM Rar!\x1a\x07 inside the code");
    const std::vector<uint8_t> archive = Bytes("Rar!ARCHIVE");

    auto image = program;
    rar::AppendArchive(image, archive);
    auto found = rar::FindAppendedArchive(image);
    EXPECT_EQ(std::vector<uint8_t>(found.begin(), found.end()), archive);

    // Appends the 4-byte little-endian size trailer the finder reads: size 11, the length of this
    // archive, gives 0B 00 00 00.
    auto withTrailer = [&](std::vector<uint8_t> body, int32_t size) {
        for (int i = 0; i < 4; ++i)
            body.push_back(uint8_t(uint32_t(size) >> (8 * i)));
        return body;
    };
    // The whole file before the trailer may be the archive.
    auto exact = withTrailer(archive, int32_t(archive.size()));
    found = rar::FindAppendedArchive(exact);
    EXPECT_EQ(std::vector<uint8_t>(found.begin(), found.end()), archive);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case none[] = {
        {"empty file", {}},
        {"shorter than the trailer", {1, 0, 0}},
        {"zero size", withTrailer(program, 0)},
        {"negative size", withTrailer(program, -5)},
        {"size larger than the file", withTrailer(program, int32_t(program.size() + 1))},
        {"huge size", withTrailer(program, 0x7FFFFFFF)},
    };
    // Each trailer here is too short, zero, negative, larger than the bytes before it, or huge,
    // and the finder must return an empty span.
    for (const Case& c : none)
        EXPECT_TRUE(rar::FindAppendedArchive(c.bytes).empty()) << c.what;
}
