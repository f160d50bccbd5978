/*
 * Defines the throwing helpers declared by the array and stack headers; each raises a CBKException
 * with a fixed message.
 */
#include "bkcode/common/BKArray.h"

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKStack.h"

namespace Brakko::Data {

void BKThrowIndexOutOfBounds()
{
    throw Exceptions::CBKException("Index out of bounds");
}

void BKThrowStackUnderflow()
{
    throw Exceptions::CBKException("FATAL: A stack underflow occurred!");
}

}  // namespace Brakko::Data
