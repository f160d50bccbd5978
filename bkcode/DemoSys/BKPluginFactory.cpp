/*
 * Keeps, for modifiers and for controllers separately, a factory list parallel to an ascending
 * list of table positions, so that factories registered in any order come out in table order.
 */
#include "bkcode/DemoSys/BKPluginFactory.h"

namespace Brakko::DemoSys {

CPluginFactory& CPluginFactory::Instance()
{
    static CPluginFactory instance;
    return instance;
}

void CPluginFactory::Register(CBKArray<int>& positions, FactoryList& list, int position, IEntityFactory* factory)
{
    // Example: positions 0,5 and registering 3 gives index 1; registering 5 again replaces that
    // entry's factory in place instead of adding one.
    size_t index = 0;
    while (index < positions.GetSize() && positions[index] < position) ++index;
    if (index < positions.GetSize() && positions[index] == position) {
        list[index] = factory;
        return;
    }
    positions.Insert(index, position);
    list.Insert(index, CBKSmartPtr<IEntityFactory>(factory));
}

bool CPluginFactory::Has(const CBKArray<int>& positions, int position)
{
    // Linear scan; the tables hold only a few dozen entries.
    for (int known : positions)
        if (known == position) return true;
    return false;
}

void CPluginFactory::RegisterModifier(int position, IEntityFactory* factory)
{
    Register(m_aModifierPositions, m_aModifierFactories, position, factory);
}

void CPluginFactory::RegisterController(int position, IEntityFactory* factory)
{
    Register(m_aControllerPositions, m_aControllerFactories, position, factory);
}

bool CPluginFactory::HasModifier(int position) const { return Has(m_aModifierPositions, position); }

bool CPluginFactory::HasController(int position) const { return Has(m_aControllerPositions, position); }

}  // namespace Brakko::DemoSys
