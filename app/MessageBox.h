// CBKMessageBox: the player's message dialog (picture, headline, text, OK and
// Cancel), its crash reports and assertion report. Without a display (or
// with -headless) a box writes "caption: headline: text" to standard error
// and the error log and counts as answered with OK.
#pragma once

#include <cstdint>
#include <vector>

#include "bkcode/common/BKString.h"

namespace Brakko::Common {
class CBKAssertionContext;
}

namespace Brakko::GUI {

// Whether boxes and windows can be shown at all (set once at start-up).
void SetHeadless(bool headless);
bool IsHeadless();

enum EBoxKind { eBoxInformation = 0, eBoxWarning = 1, eBoxCrash = 2 };
enum EBoxResult { eResultOk = 0, eResultCancel = 1 };

inline constexpr const char* kCrashCaption = "Fendrel.W32";
inline constexpr const char* kCrashHeadline = "An exception occurred. Terminating.";
inline constexpr const char* kListenerCrashHeadline = "Listening thread has been terminated due to an exception.";
inline constexpr const char* kUnknownCrashText =
    "Due to incompetence the reason of the crash could not be evaluated. We are happy that you chose Brakko "
    "though. Have a nicer day.";
inline constexpr const char* kDefaultCaption = "Brakko";
inline constexpr const char* kDefaultHeadline = "Errors show up exactly when you expected them. Here is one.";

// Decodes compiled-in artwork to 32-bit RGBA; false when missing or broken.
bool LoadArtworkRgba(int id, std::vector<std::uint8_t>& rgba, int& width, int& height);

// The plain system box (caption, text, OK); headless: "caption: text" to
// standard error and the error log.
void ShowSystemBox(const char* caption, const char* text);

class CBKMessageBox {
public:
    explicit CBKMessageBox(void* ownerWindow = nullptr, void* moduleInstance = nullptr);
    ~CBKMessageBox();
    CBKMessageBox(const CBKMessageBox&) = delete;
    CBKMessageBox& operator=(const CBKMessageBox&) = delete;

    int Show(const Brakko::Data::CBKString& caption, const Brakko::Data::CBKString& text,
             const Brakko::Data::CBKString& headline, int kind);
    int Show(const Brakko::Data::CBKString& caption, const Brakko::Data::CBKString& text);
    int Show(const Brakko::Data::CBKString& text);
    int ShowThree(const Brakko::Data::CBKString& caption, const Brakko::Data::CBKString& text,
                  const Brakko::Data::CBKString& headline);

    int GetResult() const { return m_iResult; }
    int GetKind() const { return m_iKind; }
    // The artwork id of the picture in use; 0 before the first Show.
    int GetPictureId() const { return m_iPictureId; }

    // Kind 2, caption "Fendrel.W32".
    void ShowCrashReport(const char* text, const char* headline = kCrashHeadline);

private:
    int ShowWithPicture(int pictureId);

    void* m_pOwner;
    void* m_pModuleInstance;
    std::vector<std::uint8_t> m_aPicture;  // RGBA, loaded on first use
    int m_iPictureWidth = 0, m_iPictureHeight = 0;
    int m_iPictureId = 0;
    Brakko::Data::CBKString m_CCaption;
    Brakko::Data::CBKString m_CText;
    Brakko::Data::CBKString m_CHeadline;
    int m_iKind = 0;
    int m_iResult = 0;
};

// Error-log lines and the box of a failed assertion site; installed as the
// assertion handler by the entry point.
void ShowAssertionReport(const Brakko::Common::CBKAssertionContext& context);

}  // namespace Brakko::GUI
