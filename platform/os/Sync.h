#pragma once
// In-process stand-ins for named mutexes and events. Objects opened under the
// same name share one instance while any holder keeps it alive.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace fendrel::os {

// A mutex that the owning thread may take again (like the named mutexes the
// engine was written against). Release must be called once per successful Wait.
class NamedMutex {
public:
    enum class WaitResult { Acquired, Timeout };

    static std::shared_ptr<NamedMutex> Open(const std::string& name);

    const std::string& Name() const { return m_name; }

    WaitResult Wait();
    WaitResult Wait(std::chrono::milliseconds timeout);
    // False when the calling thread does not own the mutex.
    bool Release();

    explicit NamedMutex(std::string name) : m_name(std::move(name)) {}
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

private:
    std::string m_name;
    std::mutex m_lock;
    std::condition_variable m_released;
    std::thread::id m_owner;
    unsigned m_depth = 0;
};

// Takes a NamedMutex for one scope.
class NamedMutexGuard {
public:
    explicit NamedMutexGuard(NamedMutex& mutex) : m_mutex(mutex), m_result(mutex.Wait()) {}
    ~NamedMutexGuard() { if (Owned()) m_mutex.Release(); }
    bool Owned() const { return m_result != NamedMutex::WaitResult::Timeout; }
    NamedMutex::WaitResult Result() const { return m_result; }
    NamedMutexGuard(const NamedMutexGuard&) = delete;
    NamedMutexGuard& operator=(const NamedMutexGuard&) = delete;

private:
    NamedMutex& m_mutex;
    NamedMutex::WaitResult m_result;
};

// An event with manual or automatic reset.
class NamedEvent {
public:
    static std::shared_ptr<NamedEvent> Open(const std::string& name, bool manualReset, bool initiallySet);

    const std::string& Name() const { return m_name; }

    void Set();
    void Reset();
    bool IsSet();
    // True when the event was signalled within the timeout (an automatic-reset
    // event is reset again by the waiter that saw it).
    bool Wait(std::chrono::milliseconds timeout);

    NamedEvent(std::string name, bool manualReset, bool initiallySet)
        : m_name(std::move(name)), m_manualReset(manualReset), m_set(initiallySet) {}
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

private:
    std::string m_name;
    bool m_manualReset;
    bool m_set;
    std::mutex m_lock;
    std::condition_variable m_changed;
};

} // namespace fendrel::os
