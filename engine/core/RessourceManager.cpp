/*
 * Keeps resources by name and tracks the sum of their GetSize figures. Register, Unregister and
 * Remove adjust that sum as entries come and go. Resources the manager owns are deleted by Remove
 * and DeleteAll. A resource replaced through Register is moved to a retired list instead of being
 * deleted. DeleteAll also runs from the destructor.
 */
#include "engine/core/RessourceManager.h"

#include "bkcode/common/BKException.h"
#include "bkcode/common/BKLog.h"

namespace molvar {

using Brakko::Common::CBKLog;
using Brakko::Data::CBKString;

RessourceManager::~RessourceManager() { DeleteAll(); }

bool RessourceManager::Register(Ressource* resource, bool replace)
{
    if (!resource)
        return false;
    Ressource** stored = m_CResources.Find(resource->GetName());
    if (!stored) {
        m_CResources.Insert(resource->GetName(), resource);
        m_iTotalSize += resource->GetSize();
        return true;
    }
    // Registering the stored object again succeeds without changing the size total.
    if (*stored == resource)
        return true;
    if (!replace)
        return false;
    Ressource* old = *stored;
    // The replaced resource is unloaded but kept in the retired list, so pointers to it stay valid
    // until DeleteAll.
    old->Unload();
    m_iTotalSize -= old->GetSize();
    m_aRetired.emplace_back(old);
    *stored = resource;
    m_iTotalSize += resource->GetSize();
    return true;
}

void RessourceManager::Unregister(Ressource* resource)
{
    if (!resource)
        return;
    Ressource** stored = m_CResources.Find(resource->GetName());
    // This throws for an unknown name or for a different object under that name. On success the
    // entry is erased but not deleted, so the resource goes back to the caller.
    if (!stored || *stored != resource)
        throw Brakko::Data::Exceptions::CBKException(
            CBKString("[molvar]: Tried to unregister unknown Ressource: ") + resource->GetName());
    resource->Unload();
    m_iTotalSize -= resource->GetSize();
    m_CResources.Erase(resource->GetName());
}

Ressource* RessourceManager::Find(const char* name) const
{
    // A null name is looked up as the empty name.
    Ressource* const* stored = m_CResources.Find(CBKString(name ? name : ""));
    return stored ? *stored : nullptr;
}

Ressource* RessourceManager::Get(const char* name)
{
    Ressource* resource = Find(name);
    // The error line is the only difference from Find; null is still returned.
    if (!resource) {
        CBKLog::OutputStream& log = CBKLog::Instance().ErrorLog();
        CBKLog::Write(log, "[molvar]: Requested unknown Ressource: ");
        CBKLog::Write(log, name ? name : "");
        CBKLog::Write(log, ".\r\n");
    }
    return resource;
}

void RessourceManager::Remove(const char* name)
{
    const CBKString key(name ? name : "");
    Ressource** stored = m_CResources.Find(key);
    if (!stored)
        return;
    // The entry is erased before Unload and deleted when this scope ends.
    std::unique_ptr<Ressource> resource(*stored);
    m_CResources.Erase(key);
    resource->Unload();
    m_iTotalSize -= resource->GetSize();
}

void RessourceManager::DeleteAll()
{
    // Taken out first: a destructor may ask the manager about its neighbours.
    std::vector<std::unique_ptr<Ressource>> doomed;
    for (auto& entry : m_CResources)
        doomed.emplace_back(entry.value);
    m_CResources.RemoveAll();
    for (auto& resource : m_aRetired)
        doomed.push_back(std::move(resource));
    m_aRetired.clear();
    m_iTotalSize = 0;
    // Retired resources, already unloaded on replacement, get Unload a second time here; each
    // resource is deleted by clear().
    for (auto& resource : doomed)
        resource->Unload();
    doomed.clear();
}

void RessourceManager::LoadAll()
{
    for (auto& entry : m_CResources)
        entry.value->Load();
}

void RessourceManager::UnloadAll()
{
    for (auto& entry : m_CResources)
        entry.value->Unload();
}

}  // namespace molvar
