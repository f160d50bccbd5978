#pragma once
// Entity factories and plugin factories.
//
// Every entity type has a factory; factories are grouped into a plugin
// factory (modifier factories, then controller factories). The built-in
// plugin factory lives in the player; a plugin library exports
//   extern "C" Brakko::DemoSys::CBKPluginFactory* GetPluginFactory();
// and must be built with the same compiler and foundation headers as the
// player (see docs/plugins.md).

#include "bkcode/DemoSys/BKEntity.h"
#include "bkcode/common/BKArray.h"
#include "bkcode/common/BKSmartPtr.h"

namespace Brakko::DemoSys {

class IEntityFactory {
public:
    virtual ~IEntityFactory() = default;
    // A new entity, or null on failure.
    virtual IEntity* CreateEntity() = 0;
    // Deletes the entity (nothing for null).
    virtual void DestroyEntity(IEntity* entity) = 0;
};

// The factory of entity class T, which is constructed with the factory.
template <class T>
class CBKEntitityFactory : public IEntityFactory {
public:
    IEntity* CreateEntity() override { return static_cast<IEntity*>(new T(this)); }
    void DestroyEntity(IEntity* entity) override { delete entity; }
};

class CBKPluginFactory {
public:
    using FactoryList = CBKArray<CBKSmartPtr<IEntityFactory>>;

    CBKPluginFactory() = default;
    virtual ~CBKPluginFactory() = default;
    CBKPluginFactory(const CBKPluginFactory&) = delete;
    CBKPluginFactory& operator=(const CBKPluginFactory&) = delete;

    // Null at or beyond the count.
    virtual IEntityFactory* GetModifierFactory(size_t index)
    {
        return index < m_aModifierFactories.GetSize() ? m_aModifierFactories[index].Get() : nullptr;
    }
    virtual IEntityFactory* GetControllerFactory(size_t index)
    {
        return index < m_aControllerFactories.GetSize() ? m_aControllerFactories[index].Get() : nullptr;
    }

    size_t GetModifierFactoryCount() const { return m_aModifierFactories.GetSize(); }
    size_t GetControllerFactoryCount() const { return m_aControllerFactories.GetSize(); }

    // Takes ownership.
    void AddModifierFactory(IEntityFactory* factory) { m_aModifierFactories.Add(CBKSmartPtr<IEntityFactory>(factory)); }
    void AddControllerFactory(IEntityFactory* factory)
    {
        m_aControllerFactories.Add(CBKSmartPtr<IEntityFactory>(factory));
    }

protected:
    FactoryList m_aModifierFactories;
    FactoryList m_aControllerFactories;
};

// The entry point a plugin library exports under this plain name.
using BKGetPluginFactoryFunction = CBKPluginFactory* (*)();
inline constexpr const char* kPluginEntryPointName = "GetPluginFactory";

}  // namespace Brakko::DemoSys
