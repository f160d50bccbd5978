// Publisher/subscriber events: CBKEvent<S, A> calls its subscribed handlers
// with the sender fixed at construction and the arguments given to Fire.
#pragma once

#include "bkcode/common/BKArray.h"

namespace Brakko::Common {

class CBKEventArgs {
public:
    virtual ~CBKEventArgs() = default;
};

// Arguments carrying one value.
template <class V>
class GenericEventArgs : public CBKEventArgs {
public:
    GenericEventArgs() = default;
    explicit GenericEventArgs(const V& value) : m_Value(value) {}

    const V& GetValue() const { return m_Value; }
    void SetValue(const V& value) { m_Value = value; }

private:
    V m_Value{};
};

template <class S, class A>
class IBKEventHandler {
public:
    virtual ~IBKEventHandler() = default;
    virtual void Invoke(S* sender, A* args) = 0;
};

// Calls receiver->method(sender, args). The receiver is not owned.
template <class S, class A, class R>
class CBKEventHandler : public IBKEventHandler<S, A> {
public:
    using Method = void (R::*)(S*, A*);

    CBKEventHandler(R* receiver, Method method) : m_pReceiver(receiver), m_pMethod(method) {}

    void Invoke(S* sender, A* args) override
    {
        if (m_pReceiver != nullptr && m_pMethod != nullptr)
            (m_pReceiver->*m_pMethod)(sender, args);
    }

private:
    R* m_pReceiver;
    Method m_pMethod;
};

// The event does not own its handlers; a handler must be unsubscribed before
// it dies.
template <class S, class A>
class CBKEvent {
public:
    using Handler = IBKEventHandler<S, A>;

    explicit CBKEvent(S* sender) : m_pSender(sender) {}

    bool IsSubscribed(Handler* handler) const
    {
        for (size_t i = 0; i < m_aHandlers.GetSize(); ++i)
            if (m_aHandlers[i] == handler)
                return true;
        return false;
    }

    // Appends the handler; subscribing it twice makes it run twice per Fire.
    void Subscribe(Handler* handler) { m_aHandlers.Add(handler); }

    // Removes the handler's first subscription.
    void Unsubscribe(Handler* handler)
    {
        for (size_t i = 0; i < m_aHandlers.GetSize(); ++i) {
            if (m_aHandlers[i] == handler) {
                m_aHandlers.RemoveAt(i);
                return;
            }
        }
    }

    // Calls every handler in subscription order, in the calling thread. The
    // list is taken before the first call, so handlers may subscribe or
    // unsubscribe while the event fires.
    void Fire(A* args)
    {
        const Brakko::Data::CBKArray<Handler*> handlers(m_aHandlers);
        for (size_t i = 0; i < handlers.GetSize(); ++i)
            handlers[i]->Invoke(m_pSender, args);
    }

    S* GetSender() const { return m_pSender; }
    size_t GetHandlerCount() const { return m_aHandlers.GetSize(); }

private:
    S* m_pSender;
    Brakko::Data::CBKArray<Handler*> m_aHandlers;
};

}  // namespace Brakko::Common
