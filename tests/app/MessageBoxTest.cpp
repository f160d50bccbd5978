// Message boxes without a display, and the assertion report.
#include <gtest/gtest.h>

#include "AppTestUtil.h"
#include "app/MessageBox.h"
#include "bkcode/common/BKAssert.h"
#include "bkcode/common/BKLog.h"
#include "resources/Artwork.h"

namespace AppTest {
namespace {

using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;

// Captures the error log for the life of the object.
class CErrorLogCapture {
public:
    // Closing any open error log first makes the next error write go through this factory, which
    // keeps a plain pointer to the stream it hands over so that Text can read it later.
    CErrorLogCapture()
    {
        CBKLog::Instance().CloseErrorLog();
        CBKLog::Instance().SetFactory(CBKLog::eError, [this] {
            m_pStream = new CStringStream();
            return CBKLog::StreamPtr(m_pStream);
        });
    }
    // Closing the log first ends its use of the captured stream, and clearing the factory then
    // removes the lambda that captures this object.
    ~CErrorLogCapture()
    {
        CBKLog::Instance().CloseErrorLog();
        CBKLog::Instance().SetFactory(CBKLog::eError, nullptr);
    }
    // Empty until the first error write has made the factory create the stream.
    std::string Text() const { return m_pStream ? m_pStream->m_sText : std::string(); }

private:
    CStringStream* m_pStream = nullptr;
};

// Headless, Show returns OK without waiting for input; stderr gets lines ending in a bare newline
// while the error log's lines end in CRLF.
TEST(MessageBox, UnseenBoxGoesToStandardErrorAndTheErrorLog)
{
    Brakko::GUI::SetHeadless(true);
    CErrorLogCapture log;
    Brakko::GUI::CBKMessageBox box;
    testing::internal::CaptureStderr();
    EXPECT_EQ(box.Show(CBKString("Caption"), CBKString("Text"), CBKString("Headline"), Brakko::GUI::eBoxWarning),
              Brakko::GUI::eResultOk);
    box.ShowCrashReport("It broke");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Caption: Headline: Text\nFendrel.W32: An exception occurred. Terminating.: It broke\n");
    EXPECT_NE(log.Text().find("Caption: Headline: Text\r\n"), std::string::npos);
    // The picture follows the kind of the first Show, whatever comes later.
    EXPECT_EQ(box.GetPictureId(), eArtworkWarningBox);
    EXPECT_EQ(box.GetKind(), Brakko::GUI::eBoxCrash);
}

// Each listed picture must decode to four bytes per pixel, so 64 x 32 gives 8192 bytes; an id
// outside the list, such as 999, makes the loader return false.
TEST(MessageBox, CompiledInArtworkDecodes)
{
    for (int id : {eArtworkInformationBox, eArtworkWarningBox, eArtworkCrashBox, eArtworkIcon, eArtworkSettingsHeader,
                   eArtworkLoader}) {
        std::vector<std::uint8_t> rgba;
        int width = 0, height = 0;
        ASSERT_TRUE(Brakko::GUI::LoadArtworkRgba(id, rgba, width, height)) << id;
        EXPECT_GT(width, 0);
        EXPECT_EQ(rgba.size(), static_cast<size_t>(width) * height * 4);
    }
    std::vector<std::uint8_t> rgba;
    int width = 0, height = 0;
    EXPECT_FALSE(Brakko::GUI::LoadArtworkRgba(999, rgba, width, height));
}

// The log gets one CRLF line per part, with each recorded value tab-indented under Values.
TEST(MessageBox, AssertionReportLinesAndBox)
{
    Brakko::GUI::SetHeadless(true);
    CErrorLogCapture log;
    Brakko::Common::CBKAssertionContext context("slot < 4", "slot out of bounds", "Mod.cpp", 42, "Connect");
    context.Value("slot", 7);
    testing::internal::CaptureStderr();
    Brakko::GUI::ShowAssertionReport(context);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.Text().find("Assertion failed in Mod.cpp:42(Connect)\r\n"
                              "Expression: 'slot < 4'\r\n"
                              "Message: 'slot out of bounds'\r\n"
                              "Values:\r\n"
                              "\tslot = '7'\r\n"),
              std::string::npos)
        << log.Text();
    // Stderr gets the same facts as one message whose parts are joined by CRLF and a space, ending
    // in a single newline.
    EXPECT_EQ(err, "Tarnholm: Assertion failed: 'slot out of bounds': Expression: 'slot < 4'\r\n File: 'Mod.cpp'\r\n"
                   " Line: '42'\r\n Function: 'Connect'\n");
}

}  // namespace
}  // namespace AppTest
