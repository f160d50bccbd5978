/*
 * Checks the named synchronisation objects. Opening the same name twice gives the same object. The
 * mutex can be taken again by its owning thread, while other threads time out waiting for it or
 * fail to release it. One event stays set until it is reset; the other clears after waking one
 * waiter. Other threads come from std::async.
 */
#include "platform/os/Sync.h"

#include <gtest/gtest.h>

#include <future>

using fendrel::os::NamedEvent;
using fendrel::os::NamedMutex;

TEST(NamedMutex, SameNameSharesOneObjectWhileHeld) {
    auto a = NamedMutex::Open("audio-test-mutex");
    auto b = NamedMutex::Open("audio-test-mutex");
    // Both opens of one name give equal handles, while a different name gives a different object.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, NamedMutex::Open("audio-test-other"));
    ASSERT_EQ(a->Wait(), NamedMutex::WaitResult::Acquired);
    // A lock taken through a can be released through b because both handles are the same object.
    EXPECT_TRUE(b->Release()) << "one mutex behind both handles";
}

TEST(NamedMutex, OwnerMayReenterOthersWait) {
    // An empty name still gives a usable mutex.
    auto mutex = NamedMutex::Open("");
    ASSERT_EQ(mutex->Wait(), NamedMutex::WaitResult::Acquired);
    ASSERT_EQ(mutex->Wait(), NamedMutex::WaitResult::Acquired);

    auto other = [&] { return mutex->Wait(std::chrono::milliseconds(20)); };
    EXPECT_EQ(std::async(std::launch::async, other).get(), NamedMutex::WaitResult::Timeout);
    EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex->Release(); }).get()) << "not the owner";

    EXPECT_TRUE(mutex->Release());
    // Taken twice and released once, the mutex stays held until the second release.
    EXPECT_EQ(std::async(std::launch::async, other).get(), NamedMutex::WaitResult::Timeout) << "still held once";
    EXPECT_TRUE(mutex->Release());
    EXPECT_FALSE(mutex->Release());

    // Once the mutex is fully released, another thread acquires it within its timeout.
    auto taken = std::async(std::launch::async, [&] {
        auto result = mutex->Wait(std::chrono::milliseconds(1000));
        mutex->Release();
        return result;
    });
    EXPECT_EQ(taken.get(), NamedMutex::WaitResult::Acquired);
}

TEST(NamedEvent, ManualResetStaysSetAutoResetWakesOnce) {
    auto manual = NamedEvent::Open("", true, true);
    EXPECT_TRUE(manual->Wait(std::chrono::milliseconds(0)));
    EXPECT_TRUE(manual->Wait(std::chrono::milliseconds(0)));
    manual->Reset();
    EXPECT_FALSE(manual->Wait(std::chrono::milliseconds(5)));

    auto automatic = NamedEvent::Open("", false, false);
    auto waiter = std::async(std::launch::async, [&] { return automatic->Wait(std::chrono::milliseconds(2000)); });
    automatic->Set();
    EXPECT_TRUE(waiter.get());
    // The auto-reset event cleared itself when it woke the waiter.
    EXPECT_FALSE(automatic->IsSet());
}
