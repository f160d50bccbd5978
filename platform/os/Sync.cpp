/*
 * Provides in-process named sync objects. Open with a name gives every caller the same shared
 * object for as long as any holder keeps it alive, while an empty name gives a private object.
 * NamedMutex is recursive: it tracks the owner thread and a depth under an internal mutex and
 * condition variable. NamedEvent is a flag that Wait either clears (auto-reset) or leaves set
 * (manual reset).
 */
#include "platform/os/Sync.h"

#include <map>

namespace fendrel::os {

namespace {

// Name registry: weak references, so an object dies with its last holder and a
// later Open under the same name starts afresh.
template <typename T>
struct Registry {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<T>> objects;
};

template <typename T>
Registry<T>& RegistryOf() {
    static Registry<T> registry;
    return registry;
}

// The registry lock is held across make(), so two threads opening the same name cannot both create
// an object. Expired entries stay in the map and are refilled by the next Open of that name.
template <typename T, typename Make>
std::shared_ptr<T> OpenNamed(const std::string& name, Make make) {
    if (name.empty())
        return make();
    auto& registry = RegistryOf<T>();
    std::lock_guard guard(registry.lock);
    auto& slot = registry.objects[name];
    if (auto existing = slot.lock())
        return existing;
    auto created = make();
    slot = created;
    return created;
}

} // namespace

std::shared_ptr<NamedMutex> NamedMutex::Open(const std::string& name) {
    return OpenNamed<NamedMutex>(name, [&] { return std::make_shared<NamedMutex>(name); });
}

NamedMutex::WaitResult NamedMutex::Wait() {
    std::unique_lock guard(m_lock);
    const auto self = std::this_thread::get_id();
    // The owning thread passes straight through; depth counts how many Release calls are still
    // needed.
    m_released.wait(guard, [&] { return m_depth == 0 || m_owner == self; });
    m_owner = self;
    ++m_depth;
    return WaitResult::Acquired;
}

NamedMutex::WaitResult NamedMutex::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock guard(m_lock);
    const auto self = std::this_thread::get_id();
    if (!m_released.wait_for(guard, timeout, [&] { return m_depth == 0 || m_owner == self; }))
        return WaitResult::Timeout;
    m_owner = self;
    ++m_depth;
    return WaitResult::Acquired;
}

bool NamedMutex::Release() {
    std::lock_guard guard(m_lock);
    // Returns false for an unheld mutex or a caller that does not own it. Only the last release
    // clears the owner and wakes one waiter.
    if (m_depth == 0 || m_owner != std::this_thread::get_id())
        return false;
    if (--m_depth == 0) {
        m_owner = {};
        m_released.notify_one();
    }
    return true;
}

// For a name that already exists, manualReset and initiallySet are ignored and the existing event
// is returned.
std::shared_ptr<NamedEvent> NamedEvent::Open(const std::string& name, bool manualReset, bool initiallySet) {
    return OpenNamed<NamedEvent>(name, [&] { return std::make_shared<NamedEvent>(name, manualReset, initiallySet); });
}

void NamedEvent::Set() {
    std::lock_guard guard(m_lock);
    m_set = true;
    m_changed.notify_all();
}

void NamedEvent::Reset() {
    std::lock_guard guard(m_lock);
    m_set = false;
}

bool NamedEvent::IsSet() {
    std::lock_guard guard(m_lock);
    return m_set;
}

bool NamedEvent::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock guard(m_lock);
    if (!m_changed.wait_for(guard, timeout, [&] { return m_set; }))
        return false;
    // An auto-reset event is cleared by the first waiter that sees it set. After Set wakes
    // everyone, the other auto-reset waiters find it false again and keep waiting.
    if (!m_manualReset)
        m_set = false;
    return true;
}

} // namespace fendrel::os
