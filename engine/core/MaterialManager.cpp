/*
 * Creates materials by name inside a resource manager and keeps one process-wide manager, made on
 * first Instance and deleted by Destroy.
 */
#include "engine/core/MaterialManager.h"

#include <memory>

#include "engine/core/Material.h"

namespace molvar {

namespace {

MaterialManagerSingleton* s_pInstance = nullptr;

}  // namespace

bool MaterialManager::Load(const char* name)
{
    // A null or already registered name gives false without creating anything.
    if (!name || Contains(name))
        return false;
    return Register(new Material(name), false);
}

// dynamic_cast gives null when the entry is not a Material.
Material* MaterialManager::GetMaterial(const char* name) { return dynamic_cast<Material*>(Get(name)); }

MaterialManagerSingleton& MaterialManagerSingleton::Instance()
{
    if (!s_pInstance)
        s_pInstance = new MaterialManagerSingleton();
    return *s_pInstance;
}

MaterialManagerSingleton* MaterialManagerSingleton::Existing() { return s_pInstance; }

void MaterialManagerSingleton::Destroy()
{
    // Cleared before the delete, so a later Instance builds a new manager.
    MaterialManagerSingleton* manager = s_pInstance;
    s_pInstance = nullptr;
    delete manager;
}

}  // namespace molvar
