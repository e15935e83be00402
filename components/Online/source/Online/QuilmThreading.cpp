/*
 * Wraps the platform's lock, semaphore and thread classes in heap records that callers see only as
 * opaque pointers. The create functions release ownership to the caller, and the destroy functions
 * take it back into a unique_ptr that frees the record at the end of the scope. A thread's record
 * is also the argument of its start routine, so it has to outlive the thread.
 */
#include "Online/QuilmThreading.h"

#include "Base/Debug.h"
#include "platform/System/Sync.h"
#include "platform/System/Thread.h"

#include <cstdint>
#include <memory>

struct SQuilmLock
{
    NPlatform::CCriticalSection section;
};

struct SQuilmSemaphore
{
    NPlatform::CSemaphore semaphore;
    explicit SQuilmSemaphore(int initialCount) : semaphore(initialCount, 0x7FFFFFFF) {}
};

struct SQuilmThread
{
    NPlatform::CThread thread;
    QuilmThreadEntry entry = nullptr;
    void* userValue = nullptr;
    uint64_t threadId = 0;
    char name[kQuilmThreadNameLength + 1] = {};
};

namespace
{
// Reads entry and userValue, which are set before the start. threadId is stored only after it, so
// code on the new thread cannot count on that field.
uint32_t RunQuilmThread(void* record)
{
    SQuilmThread* thread = static_cast<SQuilmThread*>(record);
    thread->entry(thread->userValue);
    return 0;
}
} // namespace

SQuilmLock* CreateLock() { return std::make_unique<SQuilmLock>().release(); }

void DestroyLock(SQuilmLock* lock) { std::unique_ptr<SQuilmLock> owned(lock); }

void EnterLock(SQuilmLock* lock) { lock->section.Enter(); }

void LeaveLock(SQuilmLock* lock) { lock->section.Leave(); }

SQuilmSemaphore* CreateSemaphoreObject(int initialCount)
{
    return std::make_unique<SQuilmSemaphore>(initialCount).release();
}

void DestroySemaphoreObject(SQuilmSemaphore* semaphore) { std::unique_ptr<SQuilmSemaphore> owned(semaphore); }

void WaitSemaphoreObject(SQuilmSemaphore* semaphore) { semaphore->semaphore.Wait(); }

// At the maximum count the signal is dropped, with a debug line as the only trace.
void SignalSemaphoreObject(SQuilmSemaphore* semaphore)
{
    if (!semaphore->semaphore.Release(1))
        DebugPrintf("SignalSemaphoreObject: the semaphore is at its maximum count\n");
}

SQuilmThread* CreateNamedThread(const char* name, QuilmThreadEntry entry, void* userValue, size_t stackSize)
{
    auto thread = std::make_unique<SQuilmThread>();
    thread->entry = entry;
    thread->userValue = userValue;
    size_t length = 0;
    // A null name becomes an empty one. Of a 200-character name the first 127 are kept, and the
    // terminator goes to index 127 of the 128-byte array.
    for (; name && name[length] && length < kQuilmThreadNameLength; ++length)
        thread->name[length] = name[length];
    thread->name[length] = '\0';

    NPlatform::SThreadOptions options;
    options.stackSize = stackSize;
    options.name = thread->name;
    // A null entry is refused here because RunQuilmThread calls it unchecked. On failure the
    // unique_ptr still owns the record and frees it.
    if (!entry || !thread->thread.Start(&RunQuilmThread, thread.get(), options))
    {
        DebugPrintf("CreateNamedThread: could not start the thread \"%s\"\n", thread->name);
        return nullptr;
    }
    thread->threadId = thread->thread.GetId();
    return thread.release();
}

void JoinThread(SQuilmThread* thread)
{
    if (!thread)
        return;
    // Freed at the end of the scope, after Join, when the thread no longer uses the record.
    std::unique_ptr<SQuilmThread> owned(thread);
    owned->thread.Join();
}

const char* GetThreadName(const SQuilmThread* thread) { return thread ? thread->name : ""; }
