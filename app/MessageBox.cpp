/*
 * Shows message boxes with a picture decoded from compiled-in artwork, falling back to the plain
 * system box, or to a text line on standard error and the error log when headless or when no box
 * can be shown. Show stores the caption, text, headline and kind, picks a picture by kind and
 * hands over to ShowWithPicture, which loads the picture once per box object and then writes the
 * line, falls back, or runs the platform dialog, throwing when it fails. The shorter Show
 * overloads, ShowThree and ShowCrashReport all end in the four-argument Show. ShowAssertionReport
 * logs a failed assertion, shows a crash box, then breaks into the debugger.
 */
#include "app/MessageBox.h"

#include <atomic>
#include <cstdio>
#include <span>
#include <string>

#include "bkcode/common/BKAssert.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "io/BKResources.h"
#include "platform/image/Image.h"
#include "platform/os/MessageDialog.h"
#include "platform/os/SystemInfo.h"
#include "resources/Artwork.h"

namespace Brakko::GUI {

using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;

namespace {
// Atomic so that the flag, set once at start-up, can be read from any thread that shows a box.
std::atomic<bool> g_bHeadless{false};

// One line for a box nobody can see: standard error and the error log.
void WriteUnseenBox(const std::string& line)
{
    // Standard error comes first and is flushed at once, so the text is out even when the log is
    // shut down or throws.
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    if (!CBKLog::IsShutDown()) {
        try {
            auto& log = CBKLog::Instance().ErrorLog();
            CBKLog::Write(log, line.c_str());
            CBKLog::Write(log, "\r\n");
        } catch (...) {
            // The error log itself failing must not hide the box's text.
        }
    }
}
}  // namespace

void SetHeadless(bool headless) { g_bHeadless = headless; }
bool IsHeadless() { return g_bHeadless; }

// Only the 32-bit formats A8R8G8B8 and X8R8G8B8 are accepted, and only the first surface is read;
// any other format, a missing resource or a failed decode returns false with `rgba` untouched.
bool LoadArtworkRgba(int id, std::vector<std::uint8_t>& rgba, int& width, int& height)
{
    const void* data = nullptr;
    int size = 0;
    FendrelRegisterArtwork();
    if (!Brakko::IO::BKFindResource(id, data, size) || !data || size <= 0)
        return false;
    auto decoded = fendrel::image::decodeImage(
        std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), static_cast<size_t>(size)));
    if (!decoded || decoded.image->surfaces.empty())
        return false;
    const fendrel::image::Image& image = *decoded.image;
    const bool hasAlpha = image.format == fendrel::image::Format::A8R8G8B8;
    if (!hasAlpha && image.format != fendrel::image::Format::X8R8G8B8)
        return false;
    const fendrel::image::Surface& surface = image.surfaces[0];
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    // Four bytes per pixel, packed without padding: a 64 x 32 picture takes 8192 bytes.
    rgba.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // Source rows are addressed by the surface's pitch, which may be wider than width * 4.
        const std::uint8_t* row = surface.bytes.data() + static_cast<size_t>(y) * surface.pitch;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* out = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            // A source pixel B=10, G=20, R=30, A=40 becomes 30, 20, 10, 40; an X8R8G8B8 source
            // gets alpha 255.
            out[0] = row[x * 4 + 2];  // stored as B, G, R, A
            out[1] = row[x * 4 + 1];
            out[2] = row[x * 4 + 0];
            out[3] = hasAlpha ? row[x * 4 + 3] : 0xFF;
        }
    }
    return true;
}

void ShowSystemBox(const char* caption, const char* text)
{
    // When headless, the system box is never tried; when it is tried and fails, the text goes to
    // the unseen line instead. A null caption or text counts as empty.
    if (IsHeadless() || !fendrel::os::ShowSystemMessageBox(caption, text))
        WriteUnseenBox(std::string(caption ? caption : "") + ": " + (text ? text : ""));
}

CBKMessageBox::CBKMessageBox(void* ownerWindow, void* moduleInstance)
    : m_pOwner(ownerWindow), m_pModuleInstance(moduleInstance)
{
}

CBKMessageBox::~CBKMessageBox() = default;

int CBKMessageBox::Show(const CBKString& caption, const CBKString& text, const CBKString& headline, int kind)
{
    m_CCaption = caption;
    m_CText = text;
    m_CHeadline = headline;
    m_iKind = kind;
    m_iResult = eResultOk;
    // Any kind other than crash and warning gets the information picture.
    const int pictureId = kind == eBoxCrash ? eArtworkCrashBox
                          : kind == eBoxWarning ? eArtworkWarningBox
                                                : eArtworkInformationBox;
    return ShowWithPicture(pictureId);
}

int CBKMessageBox::ShowWithPicture(int pictureId)
{
    // The first Show decides the picture for the life of the box.
    if (m_aPicture.empty()) {
        // A failed load leaves the buffer empty, so the next Show on this box tries to load again.
        if (LoadArtworkRgba(pictureId, m_aPicture, m_iPictureWidth, m_iPictureHeight))
            m_iPictureId = pictureId;
        else
            m_aPicture.clear();
    }
    if (IsHeadless()) {
        WriteUnseenBox(std::string(m_CCaption.c_str()) + ": " + m_CHeadline.c_str() + ": " + m_CText.c_str());
        return m_iResult = eResultOk;
    }
    // Without a picture the plain system box is shown; the result stays the OK that Show set.
    if (m_aPicture.empty()) {
        CBKLog::Write(CBKLog::Instance().DebugLog(),
                      "No Bitmap Resource found for Message Box. Displaying fallback - resources linked?\r\n");
        ShowSystemBox(m_CCaption.c_str(), m_CText.c_str());
        return m_iResult;
    }
    fendrel::os::DialogPicture picture{m_aPicture.data(), m_iPictureWidth, m_iPictureHeight};
    std::string error;
    // An empty caption or headline is replaced by the default text.
    const fendrel::os::DialogResult result = fendrel::os::ShowMessageDialog(
        m_CCaption.GetLength() ? m_CCaption.c_str() : kDefaultCaption,
        m_CHeadline.GetLength() ? m_CHeadline.c_str() : kDefaultHeadline, m_CText.c_str(), picture, error);
    // A failed dialog throws, carrying the platform's error text.
    if (result == fendrel::os::DialogResult::Failed)
        throw CBKException(CBKString::FromFormat(
            "An exception occurred in CBKMessageBox::Show. GetLastError returned: '%s'", error.c_str()));
    // OK and Cancel both end the dialog with 0.
    return m_iResult = eResultOk;
}

int CBKMessageBox::Show(const CBKString& caption, const CBKString& text)
{
    // No headline, information kind.
    return Show(caption, text, CBKString(""), eBoxInformation);
}

int CBKMessageBox::Show(const CBKString& text) { return Show(CBKString(""), text, CBKString(""), eBoxInformation); }

int CBKMessageBox::ShowThree(const CBKString& caption, const CBKString& text, const CBKString& headline)
{
    return Show(caption, text, headline, eBoxInformation);
}

void CBKMessageBox::ShowCrashReport(const char* text, const char* headline)
{
    // Null pointers become empty strings; the box's result is not returned.
    Show(CBKString(kCrashCaption), CBKString(text ? text : ""), CBKString(headline ? headline : ""), eBoxCrash);
}

// The details go to the error log before the box, so they are recorded even if the box never
// appears or blocks. A sample line: Assertion failed in a.cpp:12(f).
void ShowAssertionReport(const Brakko::Common::CBKAssertionContext& c)
{
    auto& log = CBKLog::Instance().ErrorLog();
    CBKLog::Write(log, "Assertion failed in ");
    CBKLog::Write(log, c.m_CFile.c_str());
    CBKLog::Write(log, ":");
    CBKLog::Write(log, c.m_iLine);
    CBKLog::Write(log, "(");
    CBKLog::Write(log, c.m_CFunction.c_str());
    CBKLog::Write(log, ")\r\nExpression: '");
    CBKLog::Write(log, c.m_CExpression.c_str());
    CBKLog::Write(log, "'\r\n");
    if (c.m_CMessage.GetLength()) {
        CBKLog::Write(log, "Message: '");
        CBKLog::Write(log, c.m_CMessage.c_str());
        CBKLog::Write(log, "'\r\n");
    }
    if (c.m_aValues.GetSize()) {
        CBKLog::Write(log, "Values:\r\n");
        for (const auto& value : c.m_aValues) {
            CBKLog::Write(log, "\t");
            CBKLog::Write(log, value.name.c_str());
            CBKLog::Write(log, " = '");
            CBKLog::Write(log, value.value.c_str());
            CBKLog::Write(log, "'\r\n");
        }
    }
    CBKString text = CBKString::FromFormat("Expression: '%s'\r\n File: '%s'\r\n Line: '%d'\r\n Function: '%s'",
                                           c.m_CExpression.c_str(), c.m_CFile.c_str(), c.m_iLine,
                                           c.m_CFunction.c_str());
    CBKString headline("Assertion failed");
    if (c.m_CMessage.GetLength()) {
        headline += ": '";
        headline += c.m_CMessage;
        headline += "'";
    }
    CBKMessageBox box;
    box.Show(CBKString("Tarnholm"), text, headline, eBoxCrash);
    // Reached only after the box has returned.
    fendrel::os::BreakIntoDebugger();
}

}  // namespace Brakko::GUI
