#pragma once
#include <cstddef>
#include <cstdint>

namespace NPlatform
{
// Scheduling levels relative to the process; on this system they map to nice
// values. Raising a thread above normal may need privileges and then fails.
enum class EThreadPriority
{
    Idle,
    Lowest,
    BelowNormal,
    Normal,
    AboveNormal,
    Highest,
    TimeCritical,
};

// Longest thread name the system keeps, without the terminator.
constexpr size_t kMaxThreadNameLength = 15;

using ThreadProc = uint32_t (*)(void* userData);

struct SThreadOptions
{
    // What the thread commits up front; it reserves at least kMinStackReserve.
    size_t stackSize = 0;
    // Shortened to kMaxThreadNameLength; may be null.
    const char* name = nullptr;
    EThreadPriority priority = EThreadPriority::Normal;
};

constexpr size_t kMinStackReserve = 1024 * 1024;

class CThread
{
public:
    CThread() = default;
    // Waits for the thread: a thread never outlives its owner.
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Returns once the thread runs with its name and priority set.
    bool Start(ThreadProc proc, void* userData, const SThreadOptions& options = {});
    // Waits for the end and returns the thread's exit code (0 when not started).
    uint32_t Join();

    bool IsStarted() const { return m_started; }
    uint64_t GetId() const { return m_id; }
    bool SetPriority(EThreadPriority priority);
    EThreadPriority GetPriority() const;

private:
    uintptr_t m_handle = 0;
    uint64_t m_id = 0;
    bool m_started = false;
};

uint64_t GetCurrentThreadId();
bool SetCurrentThreadPriority(EThreadPriority priority);
EThreadPriority GetCurrentThreadPriority();

// Names the calling thread for debuggers and tools, shortened to the limit.
void SetCurrentThreadName(const char* name);
// Names a thread of this process by its id; false when there is no such
// thread.
bool SetThreadName(uint64_t threadId, const char* name);
// The name as the system keeps it; out holds at least kMaxThreadNameLength + 1.
void GetCurrentThreadName(char* out, size_t size);
// Cuts a name to the limit. A trailing number is kept whole, so that numbered
// workers stay apart: "ConcWorkThread12" becomes "ConcWorkThrea12".
void ShortenThreadName(const char* name, char (&out)[kMaxThreadNameLength + 1]);

// The processors this process may run on, one bit each (the first 64).
uint64_t GetProcessAffinityMask();
// Set bits of the affinity mask.
uint32_t GetProcessorCount();
// Tests pretend the process may run on the first `count` processors; 0 ends it.
void SetForcedProcessorCount(uint32_t count);

void YieldThread();
} // namespace NPlatform
