#pragma once
// PublicRenderTargets: the render targets that can be found by name.
//
// A render target made public registers itself when its construction ends
// and unregisters in its destructor. Register first unregisters the target,
// so a target is listed once; the added event then fires with its name.
// Unregister fires the removed event (the target is still listed and alive
// while the handlers run) and then drops it. Handlers run synchronously, in
// subscription order, with the registry as sender.
//
// Objects that keep a pointer to a registered target (render-target
// references) watch the registry: once a target has been unregistered every
// watcher drops its pointer to it, so none is left pointing at a destroyed
// target.
//
// Kept header-only: the engine core's RenderTarget registers itself here,
// and the core library must not link the effects library.
//
// Like the rest of the engine, the registry is used from the rendering
// thread (or by commands under the command lock).

#include <cstring>
#include <unordered_set>

#include "bkcode/common/BKArray.h"
#include "bkcode/common/BKEvent.h"
#include "bkcode/common/BKSingleton.h"
#include "bkcode/common/BKString.h"
#include "engine/core/RenderTarget.h"

namespace molvar {

// Told when a target leaves the registry.
class IRenderTargetWatcher {
public:
    virtual void OnRenderTargetGone(RenderTarget* target) = 0;

protected:
    ~IRenderTargetWatcher() = default;
};

class PublicRenderTargets : public Brakko::Common::CBKSingleton<PublicRenderTargets> {
    friend class Brakko::Common::CBKSingleton<PublicRenderTargets>;

public:
    using EventArgs = Brakko::Common::GenericEventArgs<Brakko::Data::CBKString>;
    using Event = Brakko::Common::CBKEvent<PublicRenderTargets, EventArgs>;

    // False before the first use and after the registry was destroyed at
    // exit; objects destroyed that late skip their unregistration.
    static bool IsAvailable() { return s_bAvailable; }

    void Register(RenderTarget* target)
    {
        if (!target) return;
        RemoveListed(target);
        m_aTargets.Add(target);
        EventArgs args(target->GetName());
        m_CAdded.Fire(&args);
    }

    void Unregister(RenderTarget* target)
    {
        if (!target || !RemoveListed(target)) return;
        // Copied: a watcher may stop watching while it is told.
        const std::unordered_set<IRenderTargetWatcher*> watchers(m_CWatchers);
        for (IRenderTargetWatcher* watcher : watchers)
            if (m_CWatchers.count(watcher)) watcher->OnRenderTargetGone(target);
    }

    // The first registered target whose name is exactly that one, or null.
    // Exact: the editing tool offers the names as listed, and "Glow" and
    // "glow" may be two targets.
    RenderTarget* Find(const char* name) const
    {
        if (!name) return nullptr;
        for (RenderTarget* target : m_aTargets)
            if (std::strcmp(target->GetName().c_str(), name) == 0) return target;
        return nullptr;
    }

    bool IsRegistered(const RenderTarget* target) const
    {
        for (RenderTarget* listed : m_aTargets)
            if (listed == target) return true;
        return false;
    }

    // In registration order.
    const Brakko::Data::CBKArray<RenderTarget*>& GetTargets() const { return m_aTargets; }

    // The names in registration order, joined by "," (empty when none).
    Brakko::Data::CBKString GetNames() const
    {
        Brakko::Data::CBKString names;
        for (size_t i = 0; i < m_aTargets.GetSize(); ++i) {
            if (i > 0) names += ",";
            names += m_aTargets[i]->GetName();
        }
        return names;
    }

    Event& Added() { return m_CAdded; }
    Event& Removed() { return m_CRemoved; }

    void Watch(IRenderTargetWatcher* watcher) { m_CWatchers.insert(watcher); }
    void Unwatch(IRenderTargetWatcher* watcher) { m_CWatchers.erase(watcher); }

private:
    PublicRenderTargets() : m_CAdded(this), m_CRemoved(this) { s_bAvailable = true; }
    ~PublicRenderTargets() override { s_bAvailable = false; }

    // Fires the removed event and drops the target when it is listed.
    bool RemoveListed(RenderTarget* target)
    {
        for (size_t i = 0; i < m_aTargets.GetSize(); ++i) {
            if (m_aTargets[i] != target) continue;
            EventArgs args(target->GetName());
            m_CRemoved.Fire(&args);
            // A handler may have changed the list: look the target up again.
            for (size_t j = 0; j < m_aTargets.GetSize(); ++j) {
                if (m_aTargets[j] == target) {
                    m_aTargets.RemoveAt(j);
                    break;
                }
            }
            return true;
        }
        return false;
    }

    static inline bool s_bAvailable = false;

    Brakko::Data::CBKArray<RenderTarget*> m_aTargets;
    Event m_CAdded;
    Event m_CRemoved;
    std::unordered_set<IRenderTargetWatcher*> m_CWatchers;
};

}  // namespace molvar
