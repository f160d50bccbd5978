/*
 * Tests the event classes. An event bound to a sender calls its subscribed handlers in
 * subscription order, passing that sender and the fired args, and CBKEventHandler turns a receiver
 * object's member function into such a handler. Receiver appends tag:sender:value to a shared
 * journal, so the order of calls reads back as one string. A handler may also unsubscribe itself
 * during firing, and CBKMethodPtr calls a parameterless member function through IMethodPtr.
 */
#include <gtest/gtest.h>

#include <string>

#include "bkcode/common/BKEvent.h"
#include "bkcode/common/BKMethodPtr.h"
#include "bkcode/common/BKSmartPtr.h"
#include "bkcode/common/BKString.h"

using namespace Brakko::Common;
using Brakko::Data::CBKString;

namespace {

struct Sender {
    std::string name;
};

using Args = GenericEventArgs<CBKString>;

struct Receiver {
    std::string* journal;
    std::string tag;
    void OnEvent(Sender* sender, Args* args)
    {
        *journal += tag + ":" + sender->name + ":" + args->GetValue().c_str() + " ";
    }
};

}  // namespace

TEST(Event, FiresHandlersInSubscriptionOrderWithSenderAndArgs)
{
    std::string journal;
    Sender sender{"s"};
    Receiver first{&journal, "a"}, second{&journal, "b"};
    CBKEventHandler<Sender, Args, Receiver> handlerA(&first, &Receiver::OnEvent);
    CBKEventHandler<Sender, Args, Receiver> handlerB(&second, &Receiver::OnEvent);

    CBKEvent<Sender, Args> event(&sender);
    Args args(CBKString("x"));
    event.Fire(&args);  // no handlers: nothing happens
    EXPECT_EQ(journal, "");

    // Subscribing the same handler twice adds two entries, so the journal below shows b, a, b.
    event.Subscribe(&handlerB);
    event.Subscribe(&handlerA);
    event.Subscribe(&handlerB);  // twice subscribed: called twice
    EXPECT_TRUE(event.IsSubscribed(&handlerA));
    event.Fire(&args);
    EXPECT_EQ(journal, "b:s:x a:s:x b:s:x ");

    journal.clear();
    // Each Unsubscribe removes a single entry, so one of handlerB's two entries stays and is the
    // only call on the next Fire.
    event.Unsubscribe(&handlerB);
    event.Unsubscribe(&handlerA);
    EXPECT_FALSE(event.IsSubscribed(&handlerA));
    event.Fire(&args);
    EXPECT_EQ(journal, "b:s:x ");
}

namespace {

// Unsubscribes itself while the event is firing.
struct OneShot : IBKEventHandler<Sender, Args> {
    CBKEvent<Sender, Args>* event = nullptr;
    int calls = 0;
    void Invoke(Sender*, Args*) override
    {
        ++calls;
        event->Unsubscribe(this);
    }
};

}  // namespace

TEST(Event, HandlerMayUnsubscribeWhileFiring)
{
    Sender sender{"s"};
    CBKEvent<Sender, Args> event(&sender);
    // Both handlers unsubscribe themselves on their first call. The second Fire therefore reaches
    // neither, and no handlers are left.
    OneShot once, other;
    once.event = other.event = &event;
    event.Subscribe(&once);
    event.Subscribe(&other);
    Args args;
    event.Fire(&args);
    event.Fire(&args);
    EXPECT_EQ(once.calls, 1);
    EXPECT_EQ(other.calls, 1);
    EXPECT_EQ(event.GetHandlerCount(), 0u);
}

TEST(MethodPtr, InvokesTheBoundMemberThroughTheInterface)
{
    struct Parameter {
        int changes = 0;
        void OnChange() { ++changes; }
    } parameter;
    CBKSmartPtr<IMethodPtr> callback(new CBKMethodPtr<Parameter>(&parameter, &Parameter::OnChange));
    callback->Invoke();
    callback->Invoke();
    EXPECT_EQ(parameter.changes, 2);
}
