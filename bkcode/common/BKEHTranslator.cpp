/*
 * Connects CBKEHTranslator and BKRunTranslated to the platform fault layer, which does the
 * per-thread work.
 */
#include "bkcode/common/BKEHTranslator.h"

#include "bkcode/common/BKException.h"
#include "platform/os/StructuredExceptions.h"

namespace Brakko::Common {

namespace {

// Handed to the platform layer on Install as the routine that raises a fault's
// CBKStructuredException, carrying its address, code and platform records.
[[noreturn]] void ThrowStructuredException(const platform::os::FaultInfo& fault)
{
    throw Brakko::Data::Exceptions::CBKStructuredException(fault.address, fault.code, fault.record, fault.context);
}

}  // namespace

void CBKEHTranslator::Install()
{
    platform::os::InstallFaultTranslation(ThrowStructuredException);
}

void CBKEHTranslator::Uninstall()
{
    platform::os::UninstallFaultTranslation();
}

bool CBKEHTranslator::IsInstalled() const
{
    return platform::os::IsFaultTranslationInstalled();
}

void EHTranslatorDetail::RunGuarded(void (*call)(void*), void* context)
{
    platform::os::RunWithFaultRecovery(call, context);
}

}  // namespace Brakko::Common
