// MaterialManager: materials by name. A scene keeps one of its own for the
// materials of its file; MaterialManagerSingleton is the process-wide one
// (made on first use of Instance(), destroyed with Destroy() by the engine's
// teardown, before the Core).
#pragma once

#include "engine/core/RessourceManager.h"

namespace molvar {

class Material;

class MaterialManager : public RessourceManager {
public:
    MaterialManager() = default;
    ~MaterialManager() override = default;

    // Makes and registers a default Material of that name; false (nothing
    // made) when the name is taken.
    bool Load(const char* name) override;
    // Get as a material (null for an unknown name, after Get's error line).
    Material* GetMaterial(const char* name);
};

class MaterialManagerSingleton : public MaterialManager {
public:
    static MaterialManagerSingleton& Instance();
    // Null when none exists.
    static MaterialManagerSingleton* Existing();
    // Deletes the manager and every material it holds. Safe to repeat.
    static void Destroy();

private:
    MaterialManagerSingleton() = default;
    ~MaterialManagerSingleton() override = default;
};

}  // namespace molvar
