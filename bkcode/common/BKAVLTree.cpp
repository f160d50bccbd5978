/*
 * Formats the failed-key message for CBKMap::Lookup into a fixed-size stack buffer through
 * BKFormat and throws it as a CBKException.
 */
#include "bkcode/common/BKAVLTree.h"

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKFormat.h"

namespace Brakko::Data {

void BKThrowMapLookupFailed(const char* keyText)
{
    char message[Common::BK_FORMAT_BUFFER_SIZE];
    Common::BKFormat(message, sizeof message, "BKMap: Error looking up key '%s'!", keyText);
    throw Exceptions::CBKException(message);
}

}  // namespace Brakko::Data
