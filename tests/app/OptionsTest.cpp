// What the option parser stores, and how the command line is split.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/Fendrel.h"
#include "app/MessageBox.h"

namespace AppTest {
namespace {

// The parser writes these globals and they outlive each test, so every test starts again from
// fullscreen at 1024 x 768.
class Options : public ::testing::Test {
protected:
    void SetUp() override
    {
        Brakko::GUI::SetHeadless(true);
        g_bFullScreen = true;
        g_wRenderWidth = 1024;
        g_wRenderHeight = 768;
    }
};

// The first token is the file name taken from the second argument; the line is then cut at each
// run of spaces, with quotes kept as characters.
TEST_F(Options, TokensSplitAtSpacesWithoutQuoting)
{
    // The quoted path with a space in it therefore becomes two tokens, each keeping its quote
    // mark.
    const auto tokens = CFendrel::Tokenize("\"/opt/my demos/fendrel\"   -w  -dim 640 480 ", "/opt/my demos/fendrel");
    const char* expected[] = {"fendrel", "\"/opt/my", "demos/fendrel\"", "-w", "-dim", "640", "480"};
    ASSERT_EQ(tokens.GetSize(), std::size(expected));
    for (size_t i = 0; i < tokens.GetSize(); ++i)
        EXPECT_STREQ(tokens[i].c_str(), expected[i]) << i;
    // An empty line still yields the program's name as its one token.
    EXPECT_EQ(CFendrel::Tokenize("", "fendrel").GetSize(), 1u);
}

// Only the first six characters of the tail are compared, case-sensitively, so "-nosehx" also
// turns translation off, while a leading space or a later position leaves it on.
TEST_F(Options, NoSehCountsOnlyAtTheVeryStart)
{
    struct {
        const char* tail;
        bool translated;
    } cases[] = {
        {"-noseh", false},    {"-noseh -w", false}, {"-nosehx", false},  // the first six characters decide
        {"-NOSEH", true},     {"-w -noseh", true},  {" -noseh", true},
        {"", true},           {"-nose", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFendrel::WantsFaultTranslation(c.tail), c.translated) << "'" << c.tail << "'";
}

// With nothing but the program's name, the defaults hold: fullscreen, a 4:3 ratio, 4 samples, no
// video capture, and the settings dialog shown.
TEST_F(Options, DisplayDefaultsAndTheirOptions)
{
    {
        CFendrel app;
        ASSERT_EQ(app.ParseCommandLine("fendrel"), CFendrel::eParseRun);
        EXPECT_TRUE(g_bFullScreen);
        EXPECT_FLOAT_EQ(app.GetAspectRatio(), 4.0f / 3.0f);
        EXPECT_EQ(app.GetMultisampling(), 4);
        EXPECT_FALSE(app.IsVideoCapture());
        EXPECT_TRUE(app.GetShowSettings());  // as the usage text says: -s skips the dialog
    }
    CFendrel app;
    // Here 16:10 gives 1.6, -dim writes both render globals, and -s turns the settings dialog off.
    ASSERT_EQ(app.ParseCommandLine("fendrel -W -ratio 16:10 -dim 800 600 -multisampling 8 -video -wh 77 -s"),
              CFendrel::eParseRun);
    EXPECT_FALSE(app.GetShowSettings());
    EXPECT_FALSE(g_bFullScreen);
    EXPECT_FLOAT_EQ(app.GetAspectRatio(), 1.6f);
    EXPECT_EQ(g_wRenderWidth, 800);
    EXPECT_EQ(g_wRenderHeight, 600);
    EXPECT_EQ(app.GetMultisampling(), 8);
    EXPECT_TRUE(app.IsVideoCapture());
    EXPECT_EQ(app.GetWindowHandleOverride(), 77);
}

// A ratio with no colon, a zero height or a negative part, and a negative or missing sample count,
// each leave the defaults; 0 samples and 16:9 are both accepted.
TEST_F(Options, RefusedValuesKeepTheDefaults)
{
    struct {
        const char* line;
        float ratio;
        int samples;
    } cases[] = {
        {"fendrel -ratio 16", 4.0f / 3.0f, 4},
        {"fendrel -ratio 16:0", 4.0f / 3.0f, 4},
        {"fendrel -ratio -4:3", 4.0f / 3.0f, 4},
        {"fendrel -multisampling -1", 4.0f / 3.0f, 4},
        {"fendrel -multisampling", 4.0f / 3.0f, 4},
        {"fendrel -multisampling 0 -ratio 16:9", 16.0f / 9.0f, 0},
    };
    for (const auto& c : cases) {
        CFendrel app;
        EXPECT_EQ(app.ParseCommandLine(c.line), CFendrel::eParseRun) << c.line;
        EXPECT_FLOAT_EQ(app.GetAspectRatio(), c.ratio) << c.line;
        EXPECT_EQ(app.GetMultisampling(), c.samples) << c.line;
    }
}

// The default is "Plugins" beside the running executable, found here through /proc/self/exe.
TEST_F(Options, PluginDirectoryDefaultsBesideTheExecutable)
{
    const std::filesystem::path dir = std::filesystem::current_path() / "plugin_dir_option";
    std::filesystem::create_directories(dir);
    std::filesystem::path file = dir / "a_file";
    { std::ofstream(file.string()) << "x"; }

    CFendrel app;
    const std::string standard = app.GetPluginDirectory().c_str();
    const std::string self = std::filesystem::canonical("/proc/self/exe").parent_path().string();
    EXPECT_EQ(standard, self + "/Plugins");
    // A path that does not exist, or one naming a regular file, is ignored and the default stays.
    for (const std::string& ignored : {std::string("no/such/dir"), file.string()}) {
        CFendrel other;
        ASSERT_EQ(other.ParseCommandLine(("fendrel -pl " + ignored).c_str()), CFendrel::eParseRun);
        EXPECT_STREQ(other.GetPluginDirectory().c_str(), standard.c_str()) << ignored;
    }
    CFendrel chosen;
    // An existing directory is stored as given.
    ASSERT_EQ(chosen.ParseCommandLine(("fendrel -pl " + dir.string()).c_str()), CFendrel::eParseRun);
    EXPECT_STREQ(chosen.GetPluginDirectory().c_str(), dir.string().c_str());
}

// -i takes a kind and a value; both are stored, and an input object is created for them.
TEST_F(Options, InputArgumentsAreStoredWhenTheyFit)
{
    const std::filesystem::path script = std::filesystem::current_path() / "options_script.txt";
    { std::ofstream(script.string()) << "5;3;abc;"; }
    CFendrel app;
    ASSERT_EQ(app.ParseCommandLine(("fendrel -i file " + script.string()).c_str()), CFendrel::eParseRun);
    EXPECT_STREQ(app.GetInputKind(), "file");
    EXPECT_STREQ(app.GetInputValue(), script.string().c_str());
    EXPECT_NE(app.m_pInput, nullptr);
}

}  // namespace
}  // namespace AppTest
