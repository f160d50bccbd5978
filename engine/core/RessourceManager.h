// RessourceManager: resources by name (any letter case), in name order.
//
// Ownership: the manager owns every resource it stores and deletes it in
// Remove, DeleteAll and its destructor. A resource replaced by Register
// (replace) is unloaded but kept alive until DeleteAll or the destructor,
// because render-target slots and texture stages may still point at it.
// A resource Register refuses (the name is taken, no replace) stays the
// caller's. Unregister hands a resource back to the caller.
#pragma once

#include <memory>
#include <vector>

#include "bkcode/common/BKAVLTree.h"
#include "bkcode/common/BKString.h"
#include "engine/core/Ressource.h"

namespace molvar {

class RessourceManager {
public:
    RessourceManager() = default;
    virtual ~RessourceManager();
    RessourceManager(const RessourceManager&) = delete;
    RessourceManager& operator=(const RessourceManager&) = delete;

    // Stores the resource under its name. When the name is taken: without
    // replace the stored one stays and false is returned (the new one is
    // still the caller's); with replace the stored one is unloaded and
    // retired (see above). Null: false.
    virtual bool Register(Ressource* resource, bool replace);
    // Unloads the resource and drops its entry without deleting it; the
    // caller owns it again. An unknown name throws CBKException
    // "[molvar]: Tried to unregister unknown Ressource: <name>".
    virtual void Unregister(Ressource* resource);
    // Makes the named resource available; true when it is.
    virtual bool Load(const char* name) = 0;
    // The resource, or null after the error-log line
    // "[molvar]: Requested unknown Ressource: <name>.".
    virtual Ressource* Get(const char* name);
    // Unloads, deletes and drops it; unknown names are ignored.
    virtual void Remove(const char* name);
    // Unloads and deletes every resource, the retired ones too, and empties
    // the manager.
    virtual void DeleteAll();
    virtual void LoadAll();
    virtual void UnloadAll();

    // Without the error line of Get.
    bool Contains(const char* name) const { return m_CResources.Contains(Brakko::Data::CBKString(name)); }
    Ressource* Find(const char* name) const;
    std::size_t GetCount() const { return m_CResources.GetSize(); }
    // Replaced resources waiting for DeleteAll.
    std::size_t GetRetiredCount() const { return m_aRetired.size(); }
    int GetTotalSize() const { return m_iTotalSize; }

private:
    Brakko::Data::CBKMap<Brakko::Data::CBKString, Ressource*> m_CResources;
    std::vector<std::unique_ptr<Ressource>> m_aRetired;
    int m_iTotalSize = 0;
};

}  // namespace molvar
