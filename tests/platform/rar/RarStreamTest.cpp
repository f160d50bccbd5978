// CBKIRARStream: entries by name from a mapped archive file and from memory,
// the empty stream for a missing entry, the memory seek rule and hand-over.
#include "ArchiveTestSupport.h"

#include "io/BKIRARStream.h"
#include "platform/rar/RarArchive.h"
#include "platform/rar/RarWriter.h"
#include "tests/support/WrittenArchive.h"

#include <algorithm>
#include <cctype>
#include <memory>

using namespace archive_test;
using Brakko::Data::CBKString;
using Brakko::IO::CBKIMStream;
using Brakko::IO::CBKIRARStream;
namespace rar = platform::rar;

namespace {

// Reads 4096-byte chunks until Read returns 0 or less.
std::vector<uint8_t> ReadWhole(CBKIRARStream<char>& stream)
{
    std::vector<uint8_t> out;
    char chunk[4096];
    for (int n; (n = stream.Read(chunk, int(sizeof chunk))) > 0;)
        out.insert(out.end(), chunk, chunk + n);
    return out;
}

// The same name as a demo script might write it: other letter case, other
// separator.
std::string Disguise(std::string name)
{
    // Every ASCII letter swaps case and '\' becomes '/', so "data\\Other.bin" becomes
    // "DATA/oTHER.BIN". The unsigned char casts keep bytes above 127 valid for the ctype calls.
    for (char& c : name) {
        if (c == '\\')
            c = '/';
        else if (std::isalpha(static_cast<unsigned char>(c)))
            c = char(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
    }
    return name;
}

// Writes a 10-byte script.txt and a 3-byte file under data.
std::vector<uint8_t> SmallArchive()
{
    return fendrel::test::WriteTestArchive({{"script.txt", "0123456789"}, {"data\\other.bin", "xyz"}});
}

}  // namespace

TEST(RarStream, ServesEveryEntryFromFileAndMemoryByDisguisedName)
{
    SKIP_WITHOUT_RAR_FIXTURES();
    for (const char* name : {"Rar15.rar", "Rar2.rar", "Rar.rar", "zxtune_test_v2.rar"}) {
        SCOPED_TRACE(name);
        const auto path = RarFixtures() / "real" / name;
        const auto bytes = ReadAll(path);
        rar::Archive directory;
        // rar::Archive lists the entries independently of the stream and serves as the reference
        // for names, sizes and CRCs.
        ASSERT_TRUE(directory.Open(bytes.data(), bytes.size()));

        // One stream maps the archive file and the other reads the same bytes from memory; both
        // must serve the same entries.
        CBKIRARStream<char> fromFile(path.string().c_str());
        CBKIRARStream<char> fromMemory(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
        EXPECT_EQ(fromFile.GetArchiveSize(), int(bytes.size()));
        for (CBKIRARStream<char>* stream : {&fromFile, &fromMemory}) {
            for (const auto& entry : directory.Entries()) {
                // Unicode names are compared as stored; only ASCII names are disguised.
                if (entry.isDirectory() || directory.Find(entry.name) != &entry)
                    continue;
                stream->Open(CBKString(Disguise(entry.name).c_str()));
                EXPECT_TRUE(stream->IsOpen());
                EXPECT_EQ(stream->GetSize(), int(entry.unpackedSize)) << entry.name << " " << stream->GetExtractError();
                const auto data = ReadWhole(*stream);
                EXPECT_EQ(rar::Crc32(data.data(), data.size()), entry.crc) << entry.name;
                // An empty entry need not report end of stream.
                EXPECT_TRUE(stream->IsEOF() || entry.unpackedSize == 0);
            }
        }
    }
}

TEST(RarStream, MissingEntryOrBrokenArchiveGivesAnOpenEmptyStream)
{
    const auto bytes = SmallArchive();
    const std::vector<uint8_t> garbage = Bytes("not an archive at all");
    // Both a valid archive that lacks the name and bytes that are no archive at all.
    for (const auto* archive : {&bytes, &garbage}) {
        CBKIRARStream<char> stream(reinterpret_cast<const char*>(archive->data()), int(archive->size()));
        stream.Open(CBKString("nothere.txt"));
        // Open never leaves the stream closed; it gives size 0, no entry address and an error
        // text.
        EXPECT_TRUE(stream.IsOpen());
        EXPECT_EQ(stream.GetSize(), 0);
        EXPECT_EQ(stream.GetEntryAddress(), nullptr);
        EXPECT_FALSE(stream.GetExtractError().empty());
        char c;
        EXPECT_EQ(stream.Read(&c, 1), 0);
        EXPECT_EQ(stream.Seek(0, 0), -1);
    }
}

TEST(RarStream, CorruptStoredEntryIsRefusedByItsCrc)
{
    // Stored entries are served straight from the archive bytes, so the
    // check must happen on that path too.
    auto bytes = SmallArchive();
    const std::string content = "0123456789";
    // Stored data sits verbatim in the archive bytes, so the content can be found by searching for
    // it.
    const auto at = std::search(bytes.begin(), bytes.end(), content.begin(), content.end());
    ASSERT_NE(at, bytes.end());
    // Changes '4' to 'X', so the data no longer matches the CRC in the header.
    at[4] = 'X';
    CBKIRARStream<char> stream(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    stream.Open(CBKString("script.txt"));
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_NE(stream.GetExtractError().find("CRC mismatch"), std::string::npos) << stream.GetExtractError();
    // A refused entry does not stop the next Open from serving another one.
    stream.Open(CBKString("data/other.bin"));
    EXPECT_EQ(stream.GetSize(), 3);
}

TEST(RarStream, FollowsTheMemorySeekRule)
{
    const auto bytes = SmallArchive();
    CBKIRARStream<char> stream(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    stream.Open(CBKString("SCRIPT.TXT"));
    ASSERT_EQ(stream.GetSize(), 10);
    // Origin 2 counts from the last byte: with size 10, offset 0 gives 9, and offset -3 below
    // gives 6.
    EXPECT_EQ(stream.Seek(0, 2), 9);   // the last byte, not one past it
    char buffer[10] = {};
    EXPECT_EQ(stream.Read(buffer, 10), 1);
    EXPECT_EQ(buffer[0], '9');
    EXPECT_TRUE(stream.IsEOF());
    EXPECT_EQ(stream.Read(buffer, 10), 0);
    // Origin 0 counts from the start. Offset 10 is one past the last byte, so it is refused and
    // the position becomes -1.
    EXPECT_EQ(stream.Seek(10, 0), -1);
    EXPECT_EQ(stream.GetPosition(), -1);
    EXPECT_EQ(stream.Read(buffer, 10), 0);
    EXPECT_EQ(stream.Seek(-3, 2), 6);
    EXPECT_FALSE(stream.IsEOF());
    EXPECT_EQ(stream.Read(buffer, 10), 4);   // from size - 1 - 3
    EXPECT_EQ(std::string(buffer, 4), "6789");
    // The count sums the bytes read since Open: 1 + 0 + 0 + 4 = 5.
    EXPECT_EQ(stream.GetReadCount(), 5);
}

TEST(RarStream, HandOverKeepsTheEntryAliveAcrossTheNextOpen)
{
    const auto bytes = SmallArchive();
    CBKIRARStream<char> stream(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    stream.Open(CBKString("script.txt"));
    // HandOver passes the entry to a new memory stream that the caller owns, and the RAR stream is
    // closed afterwards.
    std::unique_ptr<CBKIMStream<char>> script(stream.HandOver());
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.GetEntryAddress(), nullptr);

    stream.Open(CBKString("data/other.bin"));
    EXPECT_EQ(ReadWhole(stream), Bytes("xyz"));
    // This Open releases the stream's current entry, while the handed-over script keeps its own
    // bytes.
    stream.Open(CBKString("script.txt"));   // releases the previous entry
    EXPECT_EQ(stream.GetSize(), 10);

    ASSERT_EQ(script->GetSize(), 10);
    EXPECT_EQ(script->GetReleaseMode(), CBKIMStream<char>::eReleaseFree);
    char buffer[16];
    EXPECT_EQ(script->Read(buffer, 16), 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    script->Close();

    // A missing entry hands over an empty stream.
    stream.Open(CBKString("missing"));
    // HandOver still returns a stream for a missing entry, with size 0.
    std::unique_ptr<CBKIMStream<char>> empty(stream.HandOver());
    EXPECT_EQ(empty->GetSize(), 0);
    EXPECT_EQ(empty->Read(buffer, 1), 0);
}

TEST(RarStream, AppendedArchiveIsFoundThroughTheTrailerOnly)
{
    // The program part contains a RAR marker of its own, as the player does.
    std::vector<uint8_t> image = Bytes("ELF...Rar!\x1a\x07");
    image.push_back(0);
    // Padding to 4096 bytes puts the archive well past the program's own marker.
    image.resize(4096, 0x90);
    rar::AppendArchive(image, SmallArchive());

    const char* archive = nullptr;
    int size = 0;
    // The archive's pointer and size come back through the last two arguments.
    ASSERT_TRUE(Brakko::IO::BKFindAppendedArchive(reinterpret_cast<const char*>(image.data()),
                                                  int64_t(image.size()), archive, size));
    CBKIRARStream<char> stream(archive, size);
    stream.Open(CBKString("Script.Txt"));
    EXPECT_EQ(ReadWhole(stream), Bytes("0123456789"));

    image.resize(image.size() - 4);
    // The trailer is replaced by a zero size, which the finder refuses.
    image.insert(image.end(), {0, 0, 0, 0});
    EXPECT_FALSE(Brakko::IO::BKFindAppendedArchive(reinterpret_cast<const char*>(image.data()),
                                                   int64_t(image.size()), archive, size));
}
