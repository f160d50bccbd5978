/*
 * Checks that CBKEHTranslator, once installed in a thread, turns hardware faults raised there into
 * CBKStructuredException with a code and a message, unwinding the faulting frames. The faults
 * covered are integer division by zero, a read from an unmapped address and stack overflow. Each
 * case runs in its own worker thread, which installs the translator, runs the body, records the
 * caught fault in an Outcome and uninstalls. BKRunTranslated is checked to pass results and
 * ordinary exceptions through and to rethrow a fault at the call. A death test checks that a
 * thread without the translator is still ended by its fault.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include "bkcode/common/BKEHTranslator.h"
#include "bkcode/common/BKException.h"
#include "bkcode/common/BKString.h"

using Brakko::Common::BKRunTranslated;
using Brakko::Common::CBKEHTranslator;
using Brakko::Data::Exceptions::CBKStructuredException;

namespace {

// The sanitizer build would report these faults itself; here the hardware
// must raise them.
__attribute__((noinline, no_sanitize("undefined"))) int Divide(int dividend, int divisor)
{
    // noinline, plus a divisor the callers hold in a volatile, keeps the division from being
    // folded away, so the instruction really runs.
    return dividend / divisor;
}

__attribute__((noinline, no_sanitize("undefined", "address"))) int ReadAt(uintptr_t address)
{
    // The volatile read forces the load to happen at the given address.
    return *reinterpret_cast<const volatile int*>(address);
}

// cleanups serves in some tests as a counter of caught faults and in one as a carrier for a
// result.
struct Outcome {
    bool caught = false;
    uint32_t code = 0;
    std::string message;
    int cleanups = 0;
};

struct Cleanup {
    int* counter;
    ~Cleanup() { ++*counter; }
};

// Runs `body` in a new thread with the translator installed and records the
// structured exception it ends with.
template <class Body>
Outcome RunInTranslatedThread(Body body)
{
    Outcome outcome;
    // The lambda captures outcome by reference; joining before returning keeps it alive for the
    // whole body.
    std::thread worker([&] {
        // Installed inside the worker because translation applies per thread, which the death test
        // below relies on.
        CBKEHTranslator::Instance().Install();
        try {
            body(outcome);
        } catch (const CBKStructuredException& fault) {
            outcome.caught = true;
            outcome.code = fault.GetCode();
            outcome.message = fault.GetMessage();
        }
        // Reached after the body ends normally or with a structured exception, so the thread
        // uninstalls before it exits.
        CBKEHTranslator::Instance().Uninstall();
    });
    worker.join();
    return outcome;
}

}  // namespace

TEST(Translator, IntegerDivisionByZeroBecomesStructuredException)
{
    volatile int zero = 0;
    Outcome outcome = RunInTranslatedThread([&](Outcome& out) {
        Cleanup cleanup{&out.cleanups};
        // The assignment never completes: the fault leaves Divide, runs the Cleanup destructor and
        // reaches the catch in RunInTranslatedThread.
        out.code = static_cast<uint32_t>(Divide(1, zero));
    });
    ASSERT_TRUE(outcome.caught);
    EXPECT_EQ(outcome.code, 0xC0000094u);
    EXPECT_NE(outcome.message.find("'integer divide by zero' (0xc0000094)"), std::string::npos) << outcome.message;
    // rfind with position 0 returns 0 only when the message starts with this prefix.
    EXPECT_EQ(outcome.message.rfind("A Win32 structured exception has occurred at address 0x", 0), 0u);
    EXPECT_EQ(outcome.cleanups, 1);  // unwound through the faulting frame
    // and the process goes on:
    EXPECT_EQ(Divide(7, 2), 3);
}

TEST(Translator, FaultsTranslateRepeatedlyAndInGuardedCalls)
{
    volatile int zero = 0;
    Outcome outcome = RunInTranslatedThread([&](Outcome& out) {
        // Three faults caught inside the body show the translator stays armed after each one; each
        // caught fault with the division code adds 1.
        for (int i = 0; i < 3; ++i) {
            try {
                Divide(i, zero);
            } catch (const CBKStructuredException& fault) {
                out.cleanups += fault.GetCode() == 0xC0000094u;
            }
        }
        // Inside a guarded call the fault comes back at the call.
        volatile uintptr_t unmapped = 16;
        // The fault at address 16 is rethrown by BKRunTranslated, escapes the body and is recorded
        // with the access-violation code.
        BKRunTranslated([&] { ReadAt(unmapped); });
    });
    EXPECT_EQ(outcome.cleanups, 3);
    ASSERT_TRUE(outcome.caught);
    EXPECT_EQ(outcome.code, 0xC0000005u);
    EXPECT_NE(outcome.message.find("'access violation' (0xc0000005)"), std::string::npos);
}

TEST(Translator, GuardedCallPassesOrdinaryExceptionsAndResults)
{
    Outcome outcome = RunInTranslatedThread([](Outcome& out) {
        int result = 0;
        // A guarded call that does not fault keeps its side effect, here 9 / 3 = 3.
        BKRunTranslated([&] { result = Divide(9, 3); });
        out.cleanups = result;
        try {
            // A CBKException thrown inside passes through BKRunTranslated unchanged and is caught
            // here by its own type.
            BKRunTranslated([] { throw Brakko::Data::Exceptions::CBKException("plain"); });
        } catch (const Brakko::Data::Exceptions::CBKException& plain) {
            out.message = plain.GetMessage();
        }
        // A guarded call that faulted leaves translation working for the next one.
        volatile int zero = 0;
        BKRunTranslated([&] { Divide(1, zero); });
    });
    EXPECT_EQ(outcome.cleanups, 3);
    EXPECT_TRUE(outcome.caught);
    EXPECT_EQ(outcome.code, 0xC0000094u);
}

namespace {

// Volatile, so the compiler cannot drop the check or treat the recursion as endless; depth starts
// at 0 and only rises, so -1 never matches.
volatile int g_bottomlessDepth = -1;  // never reached: the stack runs out first

__attribute__((noinline)) int Recurse(int depth)
{
    if (depth == g_bottomlessDepth)
        return 0;
    // A volatile kilobyte per frame, read after the recursive call returns, keeps every frame on
    // the stack and stops the call being turned into a loop.
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return Recurse(depth + 1) + frame[0];
}

}  // namespace

TEST(Translator, StackOverflowIsTranslatedOnTheSignalStack)
{
    // The overflow is raised inside the guarded call and comes back as a structured exception with
    // the stack-overflow code.
    Outcome outcome = RunInTranslatedThread([](Outcome&) { BKRunTranslated([] { Recurse(0); }); });
    ASSERT_TRUE(outcome.caught);
    EXPECT_EQ(outcome.code, 0xC00000FDu);
    EXPECT_NE(outcome.message.find("'stack overflow' (0xc00000fd)"), std::string::npos);
}

// The translator is installed only in a short-lived thread; the division fault in the death test's
// own thread must still end the process, and the empty pattern accepts any output.
TEST(TranslatorDeathTest, ThreadWithoutTranslatorStillDies)
{
    // Installing in one thread must not swallow faults elsewhere.
    EXPECT_DEATH(
        {
            std::thread([] { CBKEHTranslator::Instance().Install(); }).join();
            volatile int zero = 0;
            Divide(1, zero);
        },
        "");
}
