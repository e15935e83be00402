#include "Base/MainThread.h"

#include "platform/System/Process.h"
#include "platform/System/Thread.h"

// The thread that started the process carries the process's id. Asked at
// each call, not recorded once: a forked child (a death test's) has its own
// process id, and the thread that forked is its main thread.
uint64_t MainThreadId() { return static_cast<uint64_t>(NPlatform::GetCurrentProcessId()); }

bool IsMainThread() { return NPlatform::GetCurrentThreadId() == MainThreadId(); }
