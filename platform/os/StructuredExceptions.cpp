/*
 * Turns fault signals into calls of a per-thread thrower. One process-wide set of signal actions,
 * installed once, sends SIGSEGV, SIGBUS, SIGILL and SIGFPE to FaultHandler, which reads the
 * faulting thread's thread-local state. Threads without a thrower forward the signal to whatever
 * handled it before. For installed threads the handler copies the signal data, fills FaultInfo,
 * and then either jumps back to the innermost recovery point pushed by RunWithFaultRecovery or
 * calls the thrower inside the handler. Each thread must call InstallFaultTranslation first, which
 * sets its thrower, records its stack bounds and maps its alternate stack.
 */
#include "platform/os/StructuredExceptions.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform::os {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int kFaultSignalCount = sizeof(kFaultSignals) / sizeof(kFaultSignals[0]);

// Large enough for the unwinder and a sanitizer's bigger frames.
constexpr std::size_t kAltStackSize = 256 * 1024;
// Faults this far below the stack's lowest address count as stack overflow.
constexpr std::uintptr_t kStackOverflowWindow = 256 * 1024;

// Lives in RunWithFaultRecovery's frame and is chained through previous, so nested guarded calls
// are resumed innermost first.
struct RecoveryPoint {
    sigjmp_buf env;
    RecoveryPoint* previous;
};

// thread_local, so the handler touches only the faulting thread's copy; the destructor frees the
// alternate stack when the thread ends.
struct ThreadState {
    bool installed = false;
    FaultThrower thrower = nullptr;
    RecoveryPoint* recovery = nullptr;
    void* altStack = nullptr;
    stack_t previousAltStack{};
    // Stays 0 when the bounds could not be read, which turns stack-overflow detection off.
    std::uintptr_t stackLow = 0;
    std::uintptr_t stackHigh = 0;
    FaultInfo fault{};
    // Copies of the signal data, kept in the thread state because the originals live in the
    // handler's frame, which is gone once the handler jumps or throws.
    siginfo_t record{};
    ucontext_t context{};

    ~ThreadState() { Uninstall(); }

    // Puts back the alternate stack that was active before, then unmaps this one, so the kernel is
    // not left pointing at freed memory. The process-wide handlers stay installed; with installed
    // false they forward this thread's faults.
    void Uninstall()
    {
        if (!installed)
            return;
        installed = false;
        thrower = nullptr;
        recovery = nullptr;
        if (altStack != nullptr) {
            sigaltstack(&previousAltStack, nullptr);
            munmap(altStack, kAltStackSize);
            altStack = nullptr;
        }
    }
};

thread_local ThreadState t_state;

// Filled by the single InstallHandlers call and read by ForwardToPrevious to chain to the earlier
// handler of each signal.
struct sigaction g_previousActions[kFaultSignalCount];
std::once_flag g_handlersOnce;

// Reads the program counter from the saved machine context on the listed architectures. Elsewhere
// it falls back to si_addr, which for memory faults is the data address.
std::uintptr_t InstructionAddress(const ucontext_t* context, [[maybe_unused]] const siginfo_t* info)
{
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(context->uc_mcontext.pc);
#else
    (void)context;
    return reinterpret_cast<std::uintptr_t>(info->si_addr);
#endif
}

// Hands a signal we do not translate to whoever handled it before us.
void ForwardToPrevious(int signalNumber, siginfo_t* info, void* context)
{
    // Finds the signal's slot. A previous SA_SIGINFO handler gets all three arguments, and a plain
    // handler gets only the signal number.
    for (int i = 0; i < kFaultSignalCount; ++i) {
        if (kFaultSignals[i] != signalNumber)
            continue;
        const struct sigaction& previous = g_previousActions[i];
        if (previous.sa_flags & SA_SIGINFO) {
            if (previous.sa_sigaction != nullptr) {
                previous.sa_sigaction(signalNumber, info, context);
                return;
            }
        } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signalNumber);
            return;
        }
        // SIG_DFL, SIG_IGN and a null sa_sigaction all fall through to the default action.
        break;
    }
    // Default action: returning re-executes the faulting instruction, which
    // now ends the process the ordinary way (with a core dump).
    signal(signalNumber, SIG_DFL);
}

void FaultHandler(int signalNumber, siginfo_t* info, void* rawContext)
{
    ThreadState& state = t_state;
    // Threads that never installed, or have uninstalled, keep the earlier behaviour.
    if (!state.installed || state.thrower == nullptr) {
        ForwardToPrevious(signalNumber, info, rawContext);
        return;
    }
    const auto* context = static_cast<const ucontext_t*>(rawContext);
    state.record = *info;
    state.context = *context;

    FaultInfo& fault = state.fault;
    fault.signalNumber = signalNumber;
    fault.signalCode = info->si_code;
    fault.dataAddress = reinterpret_cast<std::uintptr_t>(info->si_addr);
    fault.address = InstructionAddress(context, info);
    fault.code = FaultCodeFromSignal(signalNumber, info->si_code);
    // Example: with stackLow at 0x70000000, a SIGSEGV at 0x6FFC0000 (exactly 256 KiB below) counts
    // as a stack overflow. One at 0x6FFBFFFF, or at stackLow or above, stays an access violation.
    if (signalNumber == SIGSEGV && state.stackLow != 0 && fault.dataAddress < state.stackLow &&
        fault.dataAddress + kStackOverflowWindow >= state.stackLow)
        fault.code = kFaultStackOverflow;
    fault.record = &state.record;
    fault.context = &state.context;

    if (RecoveryPoint* point = state.recovery) {
        // The point is popped before the jump, so the recovery code, and any fault raised in it,
        // sees the enclosing point.
        state.recovery = point->previous;
        siglongjmp(point->env, 1);
    }
    // SA_NODEFER keeps the signal unblocked, so a later fault in this thread
    // is translated as well after this exception leaves the handler.
    state.thrower(fault);
    // A thrower that returns leaves us nothing to recover to.
    ForwardToPrevious(signalNumber, info, rawContext);
}

// SA_ONSTACK runs the handler on the thread's alternate stack when one is set, which leaves room
// to run after a stack overflow. The old actions are saved for forwarding.
void InstallHandlers()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = FaultHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kFaultSignalCount; ++i)
        sigaction(kFaultSignals[i], &action, &g_previousActions[i]);
}

// If pthread_getattr_np fails, both bounds stay 0. stackLow is the lowest address of the stack, so
// an overflow faults just below it.
void RecordStackBounds(ThreadState& state)
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
        state.stackLow = reinterpret_cast<std::uintptr_t>(low);
        state.stackHigh = state.stackLow + size;
    }
    pthread_attr_destroy(&attributes);
}

}  // namespace

// Example: SIGFPE with FPE_INTDIV gives kFaultIntDivideByZero. Unlisted SIGFPE codes give invalid
// operation, and SIGSEGV or any other unlisted signal gives an access violation.
std::uint32_t FaultCodeFromSignal(int signalNumber, int signalCode)
{
    switch (signalNumber) {
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTDIV: return kFaultIntDivideByZero;
        case FPE_INTOVF: return kFaultIntOverflow;
        case FPE_FLTDIV: return kFaultFltDivideByZero;
        case FPE_FLTOVF: return kFaultFltOverflow;
        case FPE_FLTUND: return kFaultFltUnderflow;
        case FPE_FLTRES: return kFaultFltInexactResult;
        // FPE_FLTSUB is the subscript-out-of-range code.
        case FPE_FLTSUB: return kFaultArrayBoundsExceeded;
        default: return kFaultFltInvalidOperation;
        }
    case SIGILL:
        switch (signalCode) {
        case ILL_PRVOPC:
        case ILL_PRVREG: return kFaultPrivilegedInstruction;
        default: return kFaultIllegalInstruction;
        }
    case SIGBUS:
        return signalCode == BUS_ADRALN ? kFaultDatatypeMisalignment : kFaultInPageError;
    case SIGTRAP:
        return signalCode == TRAP_TRACE ? kFaultSingleStep : kFaultBreakpoint;
    default:
        return kFaultAccessViolation;
    }
}

// The handlers are installed process-wide on the first call from any thread; later calls only
// replace this thread's thrower. If mmap or sigaltstack fails, translation is still marked
// installed, but the handler then runs on the thread's normal stack.
void InstallFaultTranslation(FaultThrower thrower)
{
    std::call_once(g_handlersOnce, InstallHandlers);
    ThreadState& state = t_state;
    state.thrower = thrower;
    if (state.installed)
        return;
    RecordStackBounds(state);
    void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) {
        stack_t altStack{};
        altStack.ss_sp = memory;
        altStack.ss_size = kAltStackSize;
        altStack.ss_flags = 0;
        if (sigaltstack(&altStack, &state.previousAltStack) == 0)
            state.altStack = memory;
        else
            munmap(memory, kAltStackSize);
    }
    state.installed = true;
}

void UninstallFaultTranslation()
{
    t_state.Uninstall();
}

bool IsFaultTranslationInstalled()
{
    return t_state.installed;
}

// sigsetjmp returns 0 on the first pass and 1 when FaultHandler jumps back. The point is pushed
// only after sigsetjmp and popped on a normal return and on a C++ exception, so the chain holds
// only frames that are still running.
void RunWithFaultRecovery(void (*fn)(void*), void* context)
{
    ThreadState& state = t_state;
    RecoveryPoint point;
    point.previous = state.recovery;
    // The handler blocks no signal (SA_NODEFER, empty mask), so jumping back
    // needs no saved mask: saving it would cost a system call on every
    // guarded call, and every command runs guarded.
    if (sigsetjmp(point.env, 0) == 0) {
        state.recovery = &point;
        try {
            fn(context);
        } catch (...) {
            state.recovery = point.previous;
            throw;
        }
        state.recovery = point.previous;
        return;
    }
    // Back from the handler, which already restored the previous point.
    FaultInfo fault = state.fault;
    if (state.thrower != nullptr)
        state.thrower(fault);
    std::abort();  // a thrower must throw
}

}  // namespace platform::os
