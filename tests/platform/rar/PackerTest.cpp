// fendrel-pack as a demo author runs it: a folder becomes a stored RAR 2.x
// archive appended to the player; a second RAR reader agrees with the
// archive; the list and extract actions refuse what they must.
#include "ArchiveTestSupport.h"

#include "platform/rar/RarArchive.h"
#include "platform/rar/RarWriter.h"

#include <cstdlib>

using namespace archive_test;
namespace rar = platform::rar;

namespace {

// Output is discarded and the raw std::system status is returned; callers only compare it with 0.
int Shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Single quotes let the shell take a path with spaces as one word.
std::string Quote(const fs::path& path)
{
    return "'" + path.string() + "'";
}

std::string Pack()
{
    return Quote(FENDREL_PACK_TOOL);
}

// `command -v` exits with 0 only when the name is found.
bool HaveCommand(const char* name)
{
    return Shell(std::string("command -v ") + name) == 0;
}

struct DemoFolder {
    fs::path root;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;   // name with '\', content
};

DemoFolder MakeDemo(const fs::path& root)
{
    DemoFolder demo{root, {}};
    // Bytes vary with position, so a misplaced or dropped chunk changes the content: i = 1 gives
    // 131, and i = 128 gives uint8_t(16768 + 1) = 129.
    std::vector<uint8_t> binary(70000);
    for (size_t i = 0; i < binary.size(); ++i)
        binary[i] = uint8_t(i * 131 + (i >> 7));
    // script.txt must be present, since the packer refuses a folder without it. The set also holds
    // CRLF text, a nested file, a name with a space and an empty file.
    demo.files = {
        {"script.txt", Bytes("createmodifier\r\n")},
        {"music\\tune.ogg", binary},
        {"textures\\Wall Stone.jpg", Bytes("jpeg bytes")},
        {"empty.fx", {}},
    };
    for (const auto& [name, data] : demo.files) {
        std::string relative = name;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        WriteAll(root / relative, data);
    }
    return demo;
}

}  // namespace

TEST(Packer, PackedPlayerServesEveryFileOfTheFolder)
{
    TempFolder temp;
    const auto demo = MakeDemo(temp.Path() / "demo");
    // The player bytes hold a RAR-style marker and a NUL of their own, so the archive has to be
    // located through the trailer rather than by searching for a marker.
    static const char kPlayer[] = "\x7f" "ELF player code with Rar!\x1a\x07\x00 inside";
    // The explicit length drops only the literal's final NUL. It keeps the inner one, where a
    // C-string constructor would stop.
    const auto player = Bytes(std::string(kPlayer, sizeof kPlayer - 1));   // keeps the NUL inside
    WriteAll(temp.Path() / "player", player);
    const auto out = temp.Path() / "mydemo";

    ASSERT_EQ(Shell(Pack() + " " + Quote(temp.Path() / "player") + " --dir " + Quote(demo.root) + " -o " + Quote(out)), 0);
    const auto image = ReadAll(out);
    // The output is the player, then the archive, then a 4-byte size trailer, so it must be longer
    // than the player plus four.
    ASSERT_GT(image.size(), player.size() + 4);
    EXPECT_TRUE(std::equal(player.begin(), player.end(), image.begin()));
    EXPECT_TRUE((fs::status(out).permissions() & fs::perms::owner_exec) != fs::perms::none);

    const auto archive = rar::FindAppendedArchive(image);
    ASSERT_FALSE(archive.empty());
    // The archive starts right after the player bytes, with nothing between them.
    EXPECT_EQ(archive.data(), image.data() + player.size());
    rar::Archive reader;
    ASSERT_TRUE(reader.Open(archive.data(), archive.size()));
    EXPECT_EQ(reader.ListingError(), "");
    // The entry count equals the file count, so no directory entries are written for music or
    // textures.
    EXPECT_EQ(reader.Entries().size(), demo.files.size());
    for (const auto& [name, data] : demo.files) {
        std::vector<uint8_t> extracted;
        std::string error;
        ASSERT_TRUE(reader.Extract(name, extracted, error)) << name << ": " << error;
        EXPECT_EQ(extracted, data) << name;
        const rar::Entry* entry = reader.Find(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->name, name);   // stored with '\' separators
        EXPECT_EQ(entry->unpackVersion, 20);
        EXPECT_TRUE(entry->isStored());
    }

    // Packing an existing archive gives the same image, and packing onto a
    // packed player replaces its archive instead of stacking a second one.
    const auto archiveFile = temp.Path() / "demo.rar";
    // The archive cut out of the image, written as a standalone .rar file.
    WriteAll(archiveFile, std::vector<uint8_t>(archive.begin(), archive.end()));
    ASSERT_EQ(Shell(Pack() + " " + Quote(temp.Path() / "player") + " " + Quote(archiveFile) + " -o " + Quote(temp.Path() / "again")), 0);
    // Equal bytes show that packing is deterministic, and that packing from a folder and from its
    // own archive give the same image.
    EXPECT_EQ(ReadAll(temp.Path() / "again"), image);
    // Here the packed output serves as the player. The result still equals image, so its old
    // archive and trailer are dropped before the new one is added.
    ASSERT_EQ(Shell(Pack() + " " + Quote(out) + " " + Quote(archiveFile) + " -o " + Quote(temp.Path() / "repacked")), 0);
    EXPECT_EQ(ReadAll(temp.Path() / "repacked"), image);

    // A folder alone is packed onto the player the author names in FENDREL_PLAYER.
    ASSERT_EQ(Shell("FENDREL_PLAYER=" + Quote(temp.Path() / "player") + " " + Pack() + " " + Quote(demo.root) +
                    " -o " + Quote(temp.Path() / "folder-only")),
              0);
    EXPECT_EQ(ReadAll(temp.Path() / "folder-only"), image);
}

TEST(Packer, SecondReaderAcceptsTheArchive)
{
    if (!HaveCommand("lsar") || !HaveCommand("unar"))
        GTEST_SKIP() << "unar/lsar not installed";
    TempFolder temp;
    const auto demo = MakeDemo(temp.Path() / "demo");
    const auto archive = temp.Path() / "demo.rar";
    // --rar writes only the archive, with no player in front, so the outside tools can read it as
    // a plain .rar file.
    ASSERT_EQ(Shell(Pack() + " --rar " + Quote(demo.root) + " -o " + Quote(archive)), 0);

    // lsar -t checks every entry's CRC.
    EXPECT_EQ(Shell("lsar -t " + Quote(archive) + " | grep -q '4 passed, 0 failed'"), 0);
    const auto unpacked = temp.Path() / "unpacked";
    ASSERT_EQ(Shell("unar -q -D -o " + Quote(unpacked) + " " + Quote(archive)), 0);
    for (const auto& [name, data] : demo.files) {
        std::string relative = name;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        EXPECT_EQ(ReadAll(unpacked / relative), data) << name;
    }
}

TEST(Packer, RefusesAFolderWithoutScriptAndArchivesThatAreNot)
{
    TempFolder temp;
    WriteAll(temp.Path() / "demo" / "scene.mvz", Bytes("scene"));
    WriteAll(temp.Path() / "player", Bytes("player"));
    const auto out = temp.Path() / "out";
    // The demo folder has no script.txt. The three commands pack it onto a player, pack it as a
    // bare archive, and pass a non-archive where an archive is expected.
    EXPECT_NE(Shell(Pack() + " " + Quote(temp.Path() / "player") + " --dir " + Quote(temp.Path() / "demo") + " -o " + Quote(out)), 0);
    EXPECT_NE(Shell(Pack() + " --rar " + Quote(temp.Path() / "demo") + " -o " + Quote(out)), 0);
    EXPECT_NE(Shell(Pack() + " " + Quote(temp.Path() / "player") + " " + Quote(temp.Path() / "player") + " -o " + Quote(out)), 0);
    // None of the refused commands leaves an output file behind.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_NE(Shell(Pack() + " --bogus"), 0);
}

TEST(Packer, ListAndExtractReadPackedPlayersAndStayInsideTheTarget)
{
    TempFolder temp;
    std::vector<uint8_t> archive;
    std::string error;
    // The writer stores the unsafe names as given, one climbing out with .. and one absolute, so
    // that extraction can be checked against them.
    ASSERT_TRUE(rar::WriteStoredArchive({{"script.txt", Bytes("go"), 0},
                                         {"..\\escaped.txt", Bytes("bad"), 0},
                                         {"/abs.txt", Bytes("bad"), 0},
                                         {"sub\\ok.txt", Bytes("fine"), 0}},
                                        archive, error));
    auto image = Bytes("player");
    rar::AppendArchive(image, archive);
    WriteAll(temp.Path() / "packed", image);

    EXPECT_EQ(Shell(Pack() + " --list " + Quote(temp.Path() / "packed")), 0);
    // The target is two levels deep, so a name climbing one level would land in a, where it is
    // looked for below.
    const auto target = temp.Path() / "a" / "b";
    // Unsafe names are skipped (and reported by the exit code); the rest is written.
    EXPECT_NE(Shell(Pack() + " --extract " + Quote(temp.Path() / "packed") + " " + Quote(target)), 0);
    EXPECT_EQ(ReadAll(target / "script.txt"), Bytes("go"));
    EXPECT_EQ(ReadAll(target / "sub" / "ok.txt"), Bytes("fine"));
    EXPECT_FALSE(fs::exists(temp.Path() / "a" / "escaped.txt"));
    EXPECT_FALSE(fs::exists(target / "escaped.txt"));
    // A /abs.txt already on the machine is tolerated unless it holds this test's content.
    EXPECT_FALSE(fs::exists("/abs.txt") && ReadAll("/abs.txt") == Bytes("bad"));
}
