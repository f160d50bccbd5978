#include "app/ListenerQueue.h"

#include <algorithm>
#include <chrono>

#include "bkcode/common/BKEHTranslator.h"

namespace Brakko::App {

CBKCommandQueue& CBKCommandQueue::Instance()
{
    static CBKCommandQueue s_instance;
    return s_instance;
}

bool CBKCommandQueue::Run(const std::function<void()>& task, const std::atomic<bool>& keepWaiting)
{
    SItem item;
    item.m_pTask = &task;
    std::unique_lock<std::mutex> lock(m_CMutex);
    if (m_bClosed)
        return false;
    m_aItems.push_back(&item);
    m_CArrived.notify_all();
    while (!item.m_bDone) {
        // A task the main thread has not taken yet may be withdrawn; one it
        // is running is always waited for (it refers to our message).
        if (!item.m_bStarted && (m_bClosed || !keepWaiting.load())) {
            m_aItems.erase(std::find(m_aItems.begin(), m_aItems.end(), &item));
            return false;
        }
        m_CDone.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (item.m_pError)
        std::rethrow_exception(item.m_pError);
    return true;
}

void CBKCommandQueue::RunPending()
{
    std::unique_lock<std::mutex> lock(m_CMutex);
    while (!m_aItems.empty()) {
        SItem* item = m_aItems.front();
        m_aItems.pop_front();
        item->m_bStarted = true;
        lock.unlock();
        std::exception_ptr error;
        try {
            // A fault in the task must come back here: jumping past this
            // bookkeeping would leave its listener waiting for good.
            Brakko::Common::BKRunTranslated([item] { (*item->m_pTask)(); });
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        item->m_pError = error;
        item->m_bDone = true;
        m_CDone.notify_all();
    }
}

void CBKCommandQueue::RunPendingFor(int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        RunPending();
        std::unique_lock<std::mutex> lock(m_CMutex);
        if (!m_CArrived.wait_until(lock, deadline, [this] { return !m_aItems.empty(); }))
            return;
    }
}

bool CBKCommandQueue::HasPending() const
{
    std::lock_guard<std::mutex> lock(m_CMutex);
    return !m_aItems.empty();
}

void CBKCommandQueue::Close()
{
    std::lock_guard<std::mutex> lock(m_CMutex);
    m_bClosed = true;
    m_CDone.notify_all();
    m_CArrived.notify_all();
}

void CBKCommandQueue::Reopen()
{
    std::lock_guard<std::mutex> lock(m_CMutex);
    m_bClosed = false;
}

}  // namespace Brakko::App
