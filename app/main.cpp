// The player's entry point: fault translation, the application object, the
// command line, the run, and a crash report for whatever escapes.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/Fendrel.h"
#include "app/MessageBox.h"
#include "bkcode/common/BKAssert.h"
#include "bkcode/common/BKEHTranslator.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"
#include "platform/os/AppWindow.h"
#include "platform/os/SystemInfo.h"
#include "platform/os/Termination.h"

using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;

// A call through a pure virtual function becomes an ordinary exception.
extern "C" void __cxa_pure_virtual()
{
    throw CBKException("Pure virtual function call!");
}

namespace {

// A crash box must never throw out of the handler that shows it.
void ShowCrash(const char* text)
{
    try {
        Brakko::GUI::CBKMessageBox box;
        box.ShowCrashReport(text);
    } catch (...) {
        std::fprintf(stderr, "%s: %s: %s\n", Brakko::GUI::kCrashCaption, Brakko::GUI::kCrashHeadline, text);
    }
}

bool HasOption(int argc, char** argv, const char* option)
{
    for (int i = 1; i < argc; ++i)
        if (strcasecmp(argv[i], option) == 0)
            return true;
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    // The command line as one text: program path, then the arguments.
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            tail += ' ';
        tail += argv[i];
    }
    const std::string commandLine = std::string(argv[0]) + (tail.empty() ? "" : " ") + tail;

    // Faults become exceptions unless the arguments start with -noseh.
    if (CFendrel::WantsFaultTranslation(tail.c_str()))
        Brakko::Common::CBKEHTranslator::Instance().Install();
    Brakko::Common::BKSetAssertionHandler(&Brakko::GUI::ShowAssertionReport);
    // Ctrl+C / SIGTERM end the demo like closing its window.
    fendrel::os::InstallTerminationRequestHandler();
    // Boxes go to standard error when nothing can be shown.
    Brakko::GUI::SetHeadless(HasOption(argc, argv, "-headless") || !fendrel::os::WindowSystemUsable());

    // Every run frames its error and info logs, even when nothing goes wrong.
    Brakko::Common::CBKLog::Instance().ErrorLog();
    Brakko::Common::CBKLog::Instance().InfoLog();

    int exitCode = 0;
    try {
        std::unique_ptr<CFendrel> application;
        try {
            Brakko::Common::BKRunTranslated([&] {
                application = std::make_unique<CFendrel>();
                const int parsed = application->ParseCommandLine(commandLine.c_str());
                if (parsed == CFendrel::eParseUsage) {
                    const std::string usage =
                        "Usage: " + fendrel::os::ModulePath() + " " + CFendrel::GetUsageText();
                    Brakko::GUI::ShowSystemBox("Demosystem options", usage.c_str());
                    exitCode = 1;
                } else if (parsed == CFendrel::eParseServiceDone) {
                    exitCode = 1;
                } else {
                    application->Run();
                    // Run's own result is not the exit code; a thumbnail or a
                    // capture that could not be written is, so that scripts notice.
                    exitCode = application->ShotFailed()      ? CFendrel::kShotFailedExitCode
                               : application->CaptureFailed() ? CFendrel::kCaptureFailedExitCode
                                                              : 0;
                }
            });
        } catch (...) {
            application.reset();  // destroyed before the box is shown
            throw;
        }
    } catch (CBKException& e) {
        ShowCrash(e.GetMessage());
        exitCode = 0;
    } catch (...) {
        ShowCrash(Brakko::GUI::kUnknownCrashText);
        exitCode = 0;
    }
    return exitCode;
}
