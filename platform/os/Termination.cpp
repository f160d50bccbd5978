#include "platform/os/Termination.h"

#include <SDL.h>

#include <time.h>

#include <atomic>
#include <csignal>
#include <cstdint>

namespace fendrel::os {
namespace {

// Milliseconds of the first request; 0 while none arrived.
std::atomic<std::int64_t> g_iFirstRequestMs{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "the signal handler needs a lock-free flag");

// A repeat this soon is the same request delivered twice (a wrapper such as
// timeout(1) signals the child and its process group), not a second Ctrl+C.
constexpr std::int64_t kRepeatWindowMs = 500;

std::int64_t MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + 1;
}

extern "C" void OnTerminationSignal(int signal)
{
    const std::int64_t now = MonotonicMs();
    std::int64_t first = 0;
    if (g_iFirstRequestMs.compare_exchange_strong(first, now))
        return;
    if (now - first >= kRepeatWindowMs) {
        // Asked again later: nobody is listening any more.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

}  // namespace

void InstallTerminationRequestHandler()
{
    // The window library would turn these signals into a quit event that only
    // a window's message pump sees; a headless player has none.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool TerminationRequested()
{
    return g_iFirstRequestMs.load() != 0;
}

}  // namespace fendrel::os
