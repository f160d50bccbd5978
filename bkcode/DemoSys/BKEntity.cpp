/*
 * Hands an entity back to the factory that made it, or deletes it directly when it was made
 * without one.
 */
#include "bkcode/DemoSys/BKEntity.h"

#include "bkcode/DemoSys/BKEntityFactory.h"

namespace Brakko::DemoSys {

// The object is gone after this call in either case, so no caller may use it again.
void CBKEntity::Release()
{
    if (m_pFactory)
        m_pFactory->DestroyEntity(this);
    else
        delete this;
}

}  // namespace Brakko::DemoSys
