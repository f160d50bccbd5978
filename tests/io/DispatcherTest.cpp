/*
 * Checks how CBKStreamDispatcher turns a requested name into input bytes, from the file system,
 * from an archive file on disk, or from an archive already in memory. Init picks the source, and
 * Open without it falls back to the file system. After each Open the current entry can be read
 * through GetDataAddress and GetDataSize, or handed over with TakeStream, which leaves the
 * dispatcher holding no data. Close also clears the data. The helpers build the expected entry
 * contents so that the stored and compressed archives are checked the same way.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bkcode/common/BKException.h"
#include "io/BKIRARStream.h"
#include "io/BKStreamDispatcher.h"
#include "platform/rar/RarArchive.h"
#include "tests/io/TempDir.h"
#include "tests/support/WrittenArchive.h"

using namespace Brakko::IO;
using Brakko::Common::CBKSmartPtr;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;
using Brakko::Data::Exceptions::CBKFileNotFoundException;
using Brakko::DemoSys::CBKStreamDispatcher;
using fendrel::test::TempDir;
using fendrel::test::WriteTestArchive;

namespace {

// Reads in 4096-byte chunks until Read returns zero or less, so the stream is left at its end.
std::string ReadAll(IBKIStream<char>& stream)
{
    std::string out;
    char buffer[4096];
    for (int n; (n = stream.Read(buffer, sizeof(buffer))) > 0;)
        out.append(buffer, size_t(n));
    return out;
}

// Copies exactly GetDataSize bytes, so zero bytes inside binary entries such as the sound are kept
// and compared.
std::string DataOf(const CBKStreamDispatcher& dispatcher)
{
    return std::string(dispatcher.GetDataAddress(), size_t(dispatcher.GetDataSize()));
}

// A missing file gives an empty string, because the failed stream yields no characters.
std::string Slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// An archive with a sound and a licence text, and what the two entries hold.
struct SArchive {
    // Label for SCOPED_TRACE, so a failure names the archive variant.
    std::string what;
    // The whole archive as it would sit on disk.
    std::string bytes;
    // Expected contents of the sound entry, looked up by name.
    std::string sound;
    std::string license;
};

// One written here with stored entries, everywhere; and, where the reference
// archives are present, one with compressed entries (RAR 2.0) made by the
// archiver itself.
std::vector<SArchive> Archives()
{
    // 64 KiB of deterministic pseudo-random bytes: each step of the linear congruential generator
    // keeps the state's top byte, so zeros and high bytes occur and every copy must respect
    // length.
    std::string sound(64 * 1024, '\0');
    uint32_t state = 12345;
    for (char& c : sound)
        c = char((state = state * 1103515245u + 12345u) >> 24);
    const std::string license = "Permission is granted to read this text from an archive.";
    std::vector<SArchive> archives = {
        {"written, stored", Text(WriteTestArchive({{"BoatModernEnglish.wav", sound}, {"LICENSE.txt", license}})), sound,
         license}};

    const std::filesystem::path real = std::filesystem::path(FENDREL_FIXTURES_DIR) / "rar" / "real";
    const std::filesystem::path reference = real / "junrar_BoatModernEnglish-regular-unpack20.rar";
    if (std::filesystem::exists(reference)) {
        // The licence stays empty here and is filled from the archive reader below.
        SArchive archive{"reference, compressed", Slurp(reference), Slurp(real / "junrar_BoatModernEnglish.wav"), ""};
        // No loose copy of its licence exists: the reader (tested on its own)
        // gives the text the dispatcher must serve; its size is known.
        platform::rar::Archive directory;
        std::vector<uint8_t> text;
        std::string error;
        EXPECT_TRUE(directory.Open(archive.bytes.data(), archive.bytes.size()) &&
                    directory.Extract("LICENSE.txt", text, error))
            << error;
        // Pins the reader's output to the known size, so an empty or short extraction cannot
        // become the expectation.
        EXPECT_EQ(text.size(), 107u);
        archive.license = Text(text);
        archives.push_back(archive);
    }
    return archives;
}

}  // namespace

// --- file system ---------------------------------------------------------------

TEST(Dispatcher, ServesTheFileSystemWhenNeverInitialised)
{
    TempDir dir;
    std::string path = dir.Write("scene.mvz", "scene bytes");
    CBKStreamDispatcher dispatcher;

    // No Init was called, yet Open succeeds and leaves the dispatcher initialised on the file
    // system.
    IBKIStream<char>* in = dispatcher.Open(path.c_str());
    EXPECT_TRUE(dispatcher.IsInitialised());
    EXPECT_EQ(dispatcher.GetKind(), CBKStreamDispatcher::eFileSystem);
    EXPECT_EQ(DataOf(dispatcher), "scene bytes");
    EXPECT_EQ(ReadAll(*in), "scene bytes");

    dispatcher.Close();
    // Close drops the data view: a null address and size zero.
    EXPECT_EQ(dispatcher.GetDataAddress(), nullptr);
    EXPECT_EQ(dispatcher.GetDataSize(), 0);
}

TEST(Dispatcher, TakeStreamHandsOverTheOpenFile)
{
    TempDir dir;
    CBKStreamDispatcher dispatcher;
    IBKIStream<char>* opened = dispatcher.Open(dir.Write("script.txt", "commands").c_str());

    CBKSmartPtr<IBKIStream<char>> taken = dispatcher.TakeStream();
    // The stream handed over is the very object Open returned, and the dispatcher keeps no data
    // for it.
    ASSERT_EQ(taken.Get(), opened);
    EXPECT_EQ(dispatcher.GetDataAddress(), nullptr);
    EXPECT_EQ(dispatcher.GetDataSize(), 0);
    EXPECT_TRUE(dispatcher.TakeStream().IsNull());  // nothing left to hand over

    // Later opens and a close leave the taken stream alone.
    dispatcher.Open(dir.Write("texture.png", "png").c_str());
    EXPECT_EQ(DataOf(dispatcher), "png");
    dispatcher.Close();
    // The taken stream was never read by the later Open or Close, so it still starts at its first
    // byte.
    EXPECT_EQ(ReadAll(*taken), "commands");
}

TEST(Dispatcher, MissingFileThrowsAndLeavesNoData)
{
    TempDir dir;
    CBKStreamDispatcher dispatcher;
    dispatcher.Open(dir.Write("a", "aaa").c_str());
    std::string missing = dir.Path("missing.png");
    try {
        dispatcher.Open(missing.c_str());
        ADD_FAILURE() << "opened";
    } catch (const CBKFileNotFoundException& e) {
        EXPECT_STREQ(e.GetMessage(), ("No such file or directory Filename: '" + missing + "'").c_str());
    }
    // A failed Open also discards the data and stream of the earlier successful Open of "a".
    EXPECT_EQ(dispatcher.GetDataAddress(), nullptr);
    EXPECT_EQ(dispatcher.GetDataSize(), 0);
    EXPECT_TRUE(dispatcher.TakeStream().IsNull());
}

// Scripts written on Windows use '\'; the name as given wins when it exists.
TEST(Dispatcher, FileSystemAcceptsBackslashSeparators)
{
    TempDir dir;
    dir.MakeCurrent();
    dir.Write("textures/wall.jpg", "wall");
    CBKStreamDispatcher dispatcher;
    dispatcher.Open("textures\\wall.jpg");
    EXPECT_EQ(DataOf(dispatcher), "wall");

    // On POSIX a backslash is an ordinary name character, so this creates a second file whose name
    // contains it; Open then prefers that literal name over the translated path.
    dir.Write("textures\\wall.jpg", "literal");
    dispatcher.Open("textures\\wall.jpg");
    EXPECT_EQ(DataOf(dispatcher), "literal");
}

TEST(Dispatcher, UnknownKindIsRefused)
{
    CBKStreamDispatcher dispatcher;
    // Each of these values is refused with the same exception, and the exact message text is
    // compared.
    for (int kind : {0, 4, -1}) {
        try {
            dispatcher.Init(nullptr, kind, 0);
            ADD_FAILURE() << "kind " << kind << " accepted";
        } catch (const CBKException& e) {
            EXPECT_STREQ(e.GetMessage(), "Unkown stream type for Init");
        }
    }
}

// --- file list -----------------------------------------------------------------

TEST(Dispatcher, FileListRecordsEveryRequestedName)
{
    TempDir dir;
    dir.MakeCurrent();
    dir.Write("a.txt", "a");
    dir.Write("sub/b.txt", "b");
    CBKStreamDispatcher dispatcher;

    // Only names opened while recording is on are written: in order, as spelled, with missing ones
    // included, and each ending in CRLF.
    dispatcher.Open("a.txt");  // before recording: not listed
    dispatcher.SetFileList(true);
    dispatcher.Open("a.txt");
    EXPECT_THROW(dispatcher.Open("missing.txt"), CBKFileNotFoundException);  // listed all the same
    dispatcher.Open("sub\\b.txt");
    dispatcher.SetFileList(false);
    dispatcher.Open("a.txt");
    EXPECT_EQ(dir.Read("filelist.txt"), "a.txt\r\nmissing.txt\r\nsub\\b.txt\r\n");

    // Turning recording on again starts a fresh list that overwrites filelist.txt.
    dispatcher.SetFileList(true);  // a new list replaces the old one
    dispatcher.Open("sub/b.txt");
    dispatcher.SetFileList(false);
    EXPECT_EQ(dir.Read("filelist.txt"), "sub/b.txt\r\n");
}

// --- archives ------------------------------------------------------------------

TEST(Dispatcher, ServesEntriesOfAnArchiveFileInsteadOfTheFileSystem)
{
    for (const SArchive& archive : Archives()) {
        SCOPED_TRACE(archive.what);
        TempDir dir;
        dir.MakeCurrent();
        // A loose copy with different text shows that the archive, not the file system, answers
        // once an archive is the source.
        dir.Write("LICENSE.txt", "the file system copy");
        const std::string path = dir.Write("demo.rar", archive.bytes);
        CBKStreamDispatcher dispatcher;
        dispatcher.Init(path.c_str(), CBKStreamDispatcher::eArchiveFile, 0);
        EXPECT_EQ(dispatcher.GetKind(), CBKStreamDispatcher::eArchiveFile);

        // Entry lookup ignores case: this finds "BoatModernEnglish.wav".
        IBKIStream<char>* in = dispatcher.Open("boatmodernenglish.WAV");
        EXPECT_EQ(DataOf(dispatcher), archive.sound);
        CBKSmartPtr<IBKIStream<char>> taken = dispatcher.TakeStream();
        ASSERT_FALSE(taken.IsNull());
        // From an archive, TakeStream gives a new memory stream, not the entry stream Open
        // returned.
        EXPECT_NE(taken.Get(), in);  // a memory stream of its own
        EXPECT_EQ(dispatcher.GetDataSize(), 0);

        // The next entry does not disturb the taken one.
        dispatcher.Open("LICENSE.txt");
        EXPECT_EQ(DataOf(dispatcher), archive.license);
        EXPECT_EQ(ReadAll(*taken), archive.sound);

        // A missing entry is an empty input, not a failure.
        IBKIStream<char>* missing = dispatcher.Open("nothing.here");
        EXPECT_EQ(dispatcher.GetDataSize(), 0);
        char byte;
        // The missing entry's stream yields no bytes instead of throwing.
        EXPECT_EQ(missing->Read(&byte, 1), 0);
        dispatcher.Close();
    }
}

// The start-up path: the archive appended to an executable, found through the
// four-byte trailer with the file seek rule, served from the mapped image.
TEST(Dispatcher, ServesTheArchiveAppendedToAnExecutable)
{
    for (const SArchive& archive : Archives()) {
        SCOPED_TRACE(archive.what);
        const int32_t size = int32_t(archive.bytes.size());
        std::string trailer(4, '\0');
        // Little-endian size: byte i holds bits 8i to 8i+7, so a size of 0x00012345 is written as
        // 45 23 01 00. The file is 1000 filler bytes, then the archive, then the trailer.
        for (int i = 0; i < 4; ++i)
            trailer[size_t(i)] = char((uint32_t(size) >> (8 * i)) & 0xFF);
        TempDir dir;
        const std::string player = dir.Write("player", std::string(1000, '\x7f') + archive.bytes + trailer);

        CBKIFStream<char> image;
        image.SetAccess(CBKFStream<char>::eAccessRead);
        image.Open(CBKString(player.c_str()));
        // Seek returns the new position, here the first trailer byte.
        ASSERT_EQ(image.Seek(-4, BK_SEEK_END), image.GetSize() - 4);
        int32_t stored = 0;
        ASSERT_EQ(image.Read(reinterpret_cast<char*>(&stored), 4), 4);
        ASSERT_EQ(stored, size);
        // Going back the stored size plus the four trailer bytes lands at offset 1000, the first
        // archive byte.
        ASSERT_EQ(image.Seek(-stored - 4, BK_SEEK_END), 1000);

        CBKStreamDispatcher dispatcher;
        // The archive is served straight from the open image, starting at the current read
        // position, with the size read from the trailer.
        dispatcher.Init(image.GetCurrentAddress(), CBKStreamDispatcher::eMemoryArchive, stored);
        dispatcher.Open("license.TXT");
        // Taken first, as a script would be, so that the next Open cannot change what it holds.
        CBKSmartPtr<IBKIStream<char>> script = dispatcher.TakeStream();
        dispatcher.Open("BoatModernEnglish.wav");
        EXPECT_EQ(DataOf(dispatcher), archive.sound);
        EXPECT_EQ(ReadAll(*script), archive.license);
    }
}

// A stored entry whose bytes no longer match the CRC-32 in its header: the
// loader gets an empty input and the stream says why, never the damaged
// bytes; the other entries of the archive are still served.
TEST(Dispatcher, DamagedEntryGivesAnEmptyInputAndTheCrcError)
{
    const std::string tune(5000, 'T');
    std::vector<uint8_t> bytes = WriteTestArchive({{"script.txt", "commands"}, {"music\\tune.ogg", tune}});
    // The entry name uses a backslash, while the Open below uses '/', so both separators reach the
    // same entry.
    fendrel::test::DamageStoredEntry(bytes, "music\\tune.ogg", 4321);

    CBKStreamDispatcher dispatcher;
    dispatcher.Init(reinterpret_cast<const char*>(bytes.data()), CBKStreamDispatcher::eMemoryArchive,
                    int(bytes.size()));
    IBKIStream<char>* in = dispatcher.Open("music/tune.ogg");
    EXPECT_EQ(dispatcher.GetDataAddress(), nullptr);
    EXPECT_EQ(dispatcher.GetDataSize(), 0);
    char byte;
    EXPECT_EQ(in->Read(&byte, 1), 0);
    // Archive entries are served as CBKIRARStream, which keeps the extraction error text.
    auto* entry = dynamic_cast<CBKIRARStream<char>*>(in);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->GetExtractError().find("CRC mismatch (data is corrupt)"), std::string::npos)
        << entry->GetExtractError();
    CBKSmartPtr<IBKIStream<char>> taken = dispatcher.TakeStream();
    // Whether or not a stream is handed over, none of the damaged bytes reach the caller.
    EXPECT_TRUE(taken.IsNull() || ReadAll(*taken).empty());

    dispatcher.Open("script.txt");
    // One damaged entry does not stop the others from being extracted.
    EXPECT_EQ(DataOf(dispatcher), "commands");
}

TEST(Dispatcher, MissingArchiveFileFailsAndKeepsThePreviousSource)
{
    TempDir dir;
    CBKStreamDispatcher dispatcher;
    const char junk[] = "not an archive";
    // Bytes that are not an archive are still accepted by Init, and lookups in them yield empty
    // inputs.
    dispatcher.Init(junk, CBKStreamDispatcher::eMemoryArchive, int(sizeof(junk)));
    std::string missing = dir.Path("demo.rar");
    EXPECT_THROW(dispatcher.Init(missing.c_str(), CBKStreamDispatcher::eArchiveFile, 0), CBKFileNotFoundException);

    // The failed Init leaves the earlier memory source in place, so the dispatcher still reads
    // from it.
    EXPECT_EQ(dispatcher.GetKind(), CBKStreamDispatcher::eMemoryArchive);
    IBKIStream<char>* in = dispatcher.Open("script.txt");
    char byte;
    EXPECT_EQ(in->Read(&byte, 1), 0);
}
