/*
 * Raises CBKBad_Any_Cast for every failing any_cast of CBKAny.
 */
#include "Data/BKAny.h"

#include "bkcode/common/BKException.h"

namespace Brakko::Data {

void BKThrowBadAnyCast()
{
    throw CBKBad_Any_Cast();
}

}  // namespace Brakko::Data
