/*
 * Tests CBKPath's file search and name helpers. The fixture is a directory of three files and one
 * subdirectory, recreated under the build tree by SetUp and removed by TearDown. FindNext is
 * called repeatedly with a wildcard pattern and yields one match per call until it returns false.
 * FindAll gathers the names into a set, so the order of matches does not matter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "bkcode/common/BKPath.h"

using Brakko::Common::CBKPath;

namespace {

class PathSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = std::filesystem::path(FENDREL_BINARY_DIR) / "tests" / "strings" / "path_fixture";
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "Sub");
        // The file names differ in letter case, so the searches below show that *.txt also finds
        // b.TXT.
        for (const char* name : {"b.TXT", "a.txt", "c.dat"}) std::ofstream(root / name) << "x";
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::set<std::string> FindAll(CBKPath& path, const std::string& pattern)
    {
        std::set<std::string> names;
        while (path.FindNext(pattern.c_str())) names.insert(path.GetFoundName());
        return names;
    }

    std::filesystem::path root;
};

TEST_F(PathSearch, GlobInTheNamedDirectoryWithEitherSeparator)
{
    CBKPath path;
    const std::set<std::string> texts{"a.txt", "b.TXT"};
    EXPECT_EQ(FindAll(path, root.string() + "/*.txt"), texts);
    CBKPath backslashes;
    EXPECT_EQ(FindAll(backslashes, root.string() + "\\*.TXT"), texts);
    CBKPath everything;
    EXPECT_EQ(FindAll(everything, root.string() + "/*.*"), (std::set<std::string>{"Sub", "a.txt", "b.TXT", "c.dat"}));

    CBKPath one;
    // ? matches a single character and case is ignored, so s?b finds the directory Sub.
    ASSERT_TRUE(one.FindNext((root.string() + "/s?b").c_str()));
    EXPECT_TRUE(one.IsFoundDirectory());
    // The same pattern in other letter case continues the search instead of restarting it.
    EXPECT_FALSE(one.FindNext((root.string() + "/S?B").c_str()));
    CBKPath none;
    EXPECT_FALSE(none.FindNext((root.string() + "/*.png").c_str()));
    // A directory that does not exist yields no match rather than a throw.
    EXPECT_FALSE(none.FindNext((root.string() + "/missing/*").c_str()));
}

TEST(Path, FileNameAndCurrentDirectory)
{
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"file.txt", "file.txt"},        {"C:\\demo\\file.txt", "file.txt"},
        {"demo/textures/a.jpg", "a.jpg"}, {"C:\\demo\\", "demo\\"},
        {"\\", "\\"},                      {"", ""},
    };
    // GetFileName keeps what follows the last / or \. A path ending in a separator gives the last
    // directory name with its separator, and the empty path stays empty.
    for (const Case& c : cases) EXPECT_STREQ(CBKPath::GetFileName(c.path).c_str(), c.name) << c.path;

    EXPECT_STREQ(CBKPath::GetCurrentDirectory().c_str(), std::filesystem::current_path().c_str());
    CBKPath path;
    // A ':' or '|' in a name makes it invalid.
    EXPECT_TRUE(path.IsValidFileName("scene.mvz"));
    EXPECT_FALSE(path.IsValidFileName("a:b"));
    EXPECT_FALSE(path.IsValidFileName("a|b"));
}

}  // namespace
