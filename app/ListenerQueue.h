// Commands from the editing connection run on the main thread, between two
// frames: the renderer and the graphics context belong to that thread. The
// listener thread reads a message, hands its execution to this queue, waits
// until the main thread has run it, and then sends the reply, so order,
// replies and the argument stack behave as if the listener ran it itself.
//
// The frame loop calls CBKCommandQueue::Instance().RunPending() once per
// iteration, before it renders and also while the demo is paused; it may
// spend the frame limiter's sleep in RunPendingFor, so that a command does
// not wait for the next frame.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace Brakko::App {

class CBKCommandQueue {
public:
    // The player's queue, run by its frame loop.
    static CBKCommandQueue& Instance();

    // Listener side: runs `task` on the thread that calls RunPending and
    // waits for it to finish; an exception the task throws is thrown here.
    // Returns false, without running the task, when `keepWaiting` is cleared
    // (or the queue is closed) before the main thread took it.
    bool Run(const std::function<void()>& task, const std::atomic<bool>& keepWaiting);

    // Main-thread side: runs every task waiting now, in order.
    void RunPending();
    // Main-thread side: runs tasks as they arrive until `milliseconds` have
    // passed (instead of sleeping them away).
    void RunPendingFor(int milliseconds);
    bool HasPending() const;

    // A closed queue refuses tasks; closing wakes every waiting listener.
    // The frame loop's owner closes it when no frame will run any more.
    void Close();
    void Reopen();

private:
    struct SItem {
        const std::function<void()>* m_pTask = nullptr;
        bool m_bStarted = false;
        bool m_bDone = false;
        std::exception_ptr m_pError;
    };

    mutable std::mutex m_CMutex;
    std::condition_variable m_CDone;
    std::condition_variable m_CArrived;
    std::deque<SItem*> m_aItems;
    bool m_bClosed = false;
};

}  // namespace Brakko::App
