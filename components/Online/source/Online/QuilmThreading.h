#pragma once
#include <cstddef>

// Threads, locks and semaphores of the online client, as handles that the
// caller owns: every Create has its Destroy (JoinThread for threads). The
// lock is re-entrant for the thread that holds it. Destroy and join accept a
// null handle.
struct SQuilmLock;
struct SQuilmSemaphore;
struct SQuilmThread;

// Longest thread name a thread record keeps, without the terminator.
constexpr size_t kQuilmThreadNameLength = 127;

using QuilmThreadEntry = void (*)(void* userValue);

SQuilmLock* CreateLock();
void DestroyLock(SQuilmLock* lock);
void EnterLock(SQuilmLock* lock);
void LeaveLock(SQuilmLock* lock);

// Counts signals up to 0x7FFFFFFF; each wait takes one.
SQuilmSemaphore* CreateSemaphoreObject(int initialCount);
void DestroySemaphoreObject(SQuilmSemaphore* semaphore);
void WaitSemaphoreObject(SQuilmSemaphore* semaphore);
void SignalSemaphoreObject(SQuilmSemaphore* semaphore);

// Starts `entry(userValue)` on a new thread named `name` (the record keeps
// kQuilmThreadNameLength characters, the system its own shorter form). The
// stack is at least the platform's default, whatever `stackSize` asks: TLS
// and JSON work need more than a few kilobytes. Null when no thread could
// be started.
SQuilmThread* CreateNamedThread(const char* name, QuilmThreadEntry entry, void* userValue, size_t stackSize);
// Waits for the thread to end and frees its record.
void JoinThread(SQuilmThread* thread);
// The name as the record keeps it.
const char* GetThreadName(const SQuilmThread* thread);
