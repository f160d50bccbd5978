// Translation of hardware faults into C++ exceptions, per thread.
//
// A thread that calls InstallFaultTranslation() has its hardware faults
// (invalid memory access, bus error, illegal instruction, arithmetic faults)
// handed to a thrower function, which throws the caller's exception type.
// Faults in other threads keep their previous handling (the default action,
// or whatever handler was installed before, e.g. a sanitizer's).
//
// How a fault reaches the thrower:
//  - Inside RunWithFaultRecovery(): the signal handler jumps back to the
//    recovery point of that call, which then calls the thrower in ordinary
//    code. This always lands, but the frames between the recovery point and
//    the fault are abandoned without running their destructors.
//  - Anywhere else in an installed thread: the thrower is called inside the
//    signal handler, so the exception unwinds from the faulting instruction.
//    Destructors run, but the unwinder can only leave the faulting function
//    when that function was compiled with -fnon-call-exceptions; otherwise
//    the exception ends in std::terminate (as the fault would have ended the
//    process anyway).
// Faults are handled on a per-thread alternate signal stack, so stack
// overflows are translated too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::os {

// Codes of the translated faults.
enum FaultCode : std::uint32_t {
    kFaultDatatypeMisalignment = 0x80000002u,
    kFaultBreakpoint = 0x80000003u,
    kFaultSingleStep = 0x80000004u,
    kFaultAccessViolation = 0xC0000005u,
    kFaultInPageError = 0xC0000006u,
    kFaultIllegalInstruction = 0xC000001Du,
    kFaultNoncontinuable = 0xC0000025u,
    kFaultInvalidDisposition = 0xC0000026u,
    kFaultArrayBoundsExceeded = 0xC000008Cu,
    kFaultFltDenormalOperand = 0xC000008Du,
    kFaultFltDivideByZero = 0xC000008Eu,
    kFaultFltInexactResult = 0xC000008Fu,
    kFaultFltInvalidOperation = 0xC0000090u,
    kFaultFltOverflow = 0xC0000091u,
    kFaultFltStackCheck = 0xC0000092u,
    kFaultFltUnderflow = 0xC0000093u,
    kFaultIntDivideByZero = 0xC0000094u,
    kFaultIntOverflow = 0xC0000095u,
    kFaultPrivilegedInstruction = 0xC0000096u,
    kFaultStackOverflow = 0xC00000FDu,
};

struct FaultInfo {
    std::uint32_t code;          // one of FaultCode
    std::uintptr_t address;      // the faulting instruction
    std::uintptr_t dataAddress;  // the memory address involved (si_addr)
    int signalNumber;
    int signalCode;              // si_code
    const void* record;          // the signal's siginfo_t (a per-thread copy)
    const void* context;         // the interrupted ucontext_t (a per-thread copy)
};

// Throws the caller's exception for a fault. Must not return.
using FaultThrower = void (*)(const FaultInfo& fault);

// Maps a signal and its si_code to a fault code (SIGSEGV gives an access
// violation; a stack overflow is recognised from the fault address only).
std::uint32_t FaultCodeFromSignal(int signalNumber, int signalCode);

// Turns fault translation on for the calling thread (again: replaces the
// thrower). The record and context copies handed to the thrower stay valid
// until the next translated fault in the same thread.
void InstallFaultTranslation(FaultThrower thrower);
// Turns it off again; also happens when the thread ends.
void UninstallFaultTranslation();
bool IsFaultTranslationInstalled();

// Calls fn(context); a fault inside it (in a thread where translation is
// installed) resumes here and calls the thrower. Calls nest.
void RunWithFaultRecovery(void (*fn)(void*), void* context);

}  // namespace platform::os
