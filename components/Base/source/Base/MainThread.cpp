#include "Base/MainThread.h"

#include "platform/System/Thread.h"

namespace
{
// Recorded during static initialisation, before any thread can start.
const uint64_t g_mainThreadId = NPlatform::GetCurrentThreadId();
} // namespace

uint64_t MainThreadId() { return g_mainThreadId; }

bool IsMainThread() { return NPlatform::GetCurrentThreadId() == g_mainThreadId; }
