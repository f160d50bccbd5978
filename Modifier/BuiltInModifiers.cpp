/*
 * Registers a factory for each built-in modifier in the plugin factory, at that modifier's fixed
 * table position. It walks one static table that pairs each position with a function that makes
 * the factory.
 */
#include "Modifier/BuiltInModifiers.h"

#include "Modifier/Effects/EffectPostProcessingModifier.h"
#include "Modifier/Effects/RenderTextureModifier.h"
#include "Modifier/Misc/OGGPlayerModifier.h"
#include "Modifier/Misc/TimeLineModifier.h"

namespace Brakko::DemoSys {

namespace {

template <class T>
IEntityFactory* MakeFactory()
{
    return new CBKEntitityFactory<T>();
}

struct SBuiltInModifier {
    EBuiltInModifier m_ePosition;
    IEntityFactory* (*m_pMake)();
};

const SBuiltInModifier kModifiers[] = {
    {eOGGTuneModifier, &MakeFactory<COGGPlayerModifier>},
    {eTimeLineModifier, &MakeFactory<CTimeLineModifier>},
    {eRenderTextureModifier, &MakeFactory<CRenderTextureModifier>},
    {ePostProcessingModifier, &MakeFactory<CEffectPostProcessingModifier>},
};

}  // namespace

void RegisterBuiltInModifiers(CPluginFactory& table)
{
    // A factory is made only when its position is still free, so a factory registered there
    // earlier is kept and nothing is allocated for it.
    for (const SBuiltInModifier& modifier : kModifiers)
        if (!table.HasModifier(modifier.m_ePosition))
            table.RegisterModifier(modifier.m_ePosition, modifier.m_pMake());
}

}  // namespace Brakko::DemoSys
