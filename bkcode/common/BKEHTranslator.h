// CBKEHTranslator: turns hardware faults in a thread into
// CBKStructuredException.
//
// Install() switches translation on for the calling thread. A fault then
// surfaces as a CBKStructuredException:
//  - inside BKRunTranslated(fn): always, thrown where BKRunTranslated was
//    called (the frames of fn between are abandoned without destructors);
//  - elsewhere: thrown at the faulting instruction, which works when that
//    code is compiled with -fnon-call-exceptions (otherwise the process ends
//    in std::terminate, as it would have without translation).
// A debugger attached to the process sees the fault before the translation.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

#include "bkcode/common/BKSingleton.h"

namespace Brakko::Common {

class CBKEHTranslator : public CBKSingleton<CBKEHTranslator> {
public:
    // For the calling thread.
    void Install();
    void Uninstall();
    bool IsInstalled() const;

protected:
    CBKEHTranslator() = default;
    friend class CBKSingleton<CBKEHTranslator>;
};

namespace EHTranslatorDetail {
void RunGuarded(void (*call)(void*), void* context);
}

// Runs fn() so that a hardware fault inside it comes back here as a
// CBKStructuredException (in a thread with the translator installed).
// Ordinary exceptions from fn pass through unchanged.
template <class F>
void BKRunTranslated(F&& fn)
{
    using Fn = std::remove_reference_t<F>;
    EHTranslatorDetail::RunGuarded([](void* context) { (*static_cast<Fn*>(context))(); },
                                   const_cast<void*>(static_cast<const void*>(&fn)));
}

}  // namespace Brakko::Common
