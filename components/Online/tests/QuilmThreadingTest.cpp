/*
 * Checks the threads, locks and semaphores of QuilmThreading with real threads. Each test passes a
 * small struct to the thread's entry function and reads the results after JoinThread, so the
 * checks that follow a join do not depend on timing. The handles are plain pointers that the test
 * has to destroy itself.
 */
#include "Online/QuilmThreading.h"
#include "platform/System/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace
{
struct SThreadProbe
{
    std::atomic<int> calls{0};
    char systemName[NPlatform::kMaxThreadNameLength + 1] = {};
};

void RecordCall(void* userValue)
{
    auto* probe = static_cast<SThreadProbe*>(userValue);
    // The name is asked for on the new thread itself, because the call answers for the thread that
    // runs it.
    NPlatform::GetCurrentThreadName(probe->systemName, sizeof(probe->systemName));
    probe->calls.fetch_add(1);
}

struct SLockedCounter
{
    SQuilmLock* lock = nullptr;
    int value = 0;
};

void AddUnderLock(void* userValue)
{
    auto* counter = static_cast<SLockedCounter*>(userValue);
    for (int i = 0; i < 10000; ++i)
    {
        EnterLock(counter->lock);
        EnterLock(counter->lock); // re-entrant for its owner
        // The increment is not atomic: without the lock two threads could read the same value and
        // one of the counts would be lost.
        ++counter->value;
        LeaveLock(counter->lock);
        // Two enters need two leaves; with one missing the other thread would wait for ever.
        LeaveLock(counter->lock);
    }
}
} // namespace

TEST(QuilmThreading, ThreadRunsEntryAndKeepsTheFirst127CharactersOfItsName)
{
    SThreadProbe probe;
    // 11 characters plus 189 make 200, well past the limit.
    const std::string longName = "QuilmClient" + std::string(189, 'x');
    SQuilmThread* thread = CreateNamedThread(longName.c_str(), &RecordCall, &probe, 16 * 1024);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(std::string(GetThreadName(thread)), longName.substr(0, kQuilmThreadNameLength));
    JoinThread(thread);
    EXPECT_EQ(probe.calls.load(), 1);
    char expected[NPlatform::kMaxThreadNameLength + 1];
    // The system's name can be shorter still. It is made from the name already cut, so the
    // expected text is built in the same two steps.
    NPlatform::ShortenThreadName(longName.substr(0, kQuilmThreadNameLength).c_str(), expected);
    EXPECT_STREQ(probe.systemName, expected);
}

TEST(QuilmThreading, LockKeepsTwoThreadsApartAndLetsItsOwnerIn)
{
    SLockedCounter counter;
    counter.lock = CreateLock();
    SQuilmThread* first = CreateNamedThread("first", &AddUnderLock, &counter, 0);
    SQuilmThread* second = CreateNamedThread("second", &AddUnderLock, &counter, 0);
    JoinThread(first);
    JoinThread(second);
    // Two threads of 10000 rounds each, with no count lost.
    EXPECT_EQ(counter.value, 20000);
    DestroyLock(counter.lock);
}

TEST(QuilmThreading, EachSignalLetsOneWaitThrough)
{
    SQuilmSemaphore* semaphore = CreateSemaphoreObject(0);
    SignalSemaphoreObject(semaphore);
    SignalSemaphoreObject(semaphore);
    WaitSemaphoreObject(semaphore);
    WaitSemaphoreObject(semaphore);

    // A third wait blocks until the next signal.
    std::atomic<bool> passed{false};
    struct SWaiter
    {
        SQuilmSemaphore* semaphore;
        std::atomic<bool>* passed;
    } waiter{semaphore, &passed};
    SQuilmThread* thread = CreateNamedThread(
        "waiter",
        [](void* userValue) {
            auto* w = static_cast<SWaiter*>(userValue);
            WaitSemaphoreObject(w->semaphore);
            w->passed->store(true);
        },
        &waiter, 0);
    // The count is back at 0 here, so the waiter cannot have passed, whether or not it has started
    // yet.
    EXPECT_FALSE(passed.load());
    SignalSemaphoreObject(semaphore);
    JoinThread(thread);
    EXPECT_TRUE(passed.load());
    DestroySemaphoreObject(semaphore);
}

TEST(QuilmThreading, NullHandlesAreIgnoredByDestroyAndJoin)
{
    DestroyLock(nullptr);
    DestroySemaphoreObject(nullptr);
    JoinThread(nullptr);
    // Without an entry function no thread is made and the handle is null.
    EXPECT_EQ(CreateNamedThread("none", nullptr, nullptr, 0), nullptr);
}
