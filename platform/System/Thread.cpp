/*
 * Wraps pthreads and Linux scheduling calls so that threads can be started, joined, named and
 * prioritised, and usable processors counted. Start hands a block on its own stack to the
 * trampoline and waits until the new thread has applied its options and published its id; Join
 * then collects the exit code and makes the object startable again. Priorities are stored nowhere:
 * they are turned into nice values around the process's base and worked out again from what the
 * kernel reports. The cached thread id serves both the priority calls and naming, and is cleared
 * in a forked child.
 */
#include "platform/System/Thread.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace NPlatform
{
namespace
{
// The nice value every level is relative to: the process's at load time.
const int g_baseNice = getpriority(PRIO_PROCESS, 0);

// Zero means no override, so the real affinity is asked for.
std::atomic<uint32_t> g_forcedProcessorCount{0};

struct SPriorityLevel
{
    EThreadPriority priority;
    int niceOffset;
};

// Idle stands first because PriorityFromNice starts from the first entry and keeps the earlier one
// on a tie.
constexpr SPriorityLevel kPriorityLevels[] = {
    {EThreadPriority::Idle, 19},         {EThreadPriority::Lowest, 2},
    {EThreadPriority::BelowNormal, 1},   {EThreadPriority::Normal, 0},
    {EThreadPriority::AboveNormal, -1},  {EThreadPriority::Highest, -2},
    {EThreadPriority::TimeCritical, -5},
};

// The clamp keeps the sum inside the nice range: with a base of 10, Idle gives 29 and becomes 19.
// A value outside the table falls back to the base.
int NiceFor(EThreadPriority priority)
{
    for (const SPriorityLevel& level : kPriorityLevels)
        if (level.priority == priority)
            return std::clamp(g_baseNice + level.niceOffset, -20, 19);
    return g_baseNice;
}

// Picks the level whose offset lies nearest, since a nice value may have been clamped or set
// elsewhere. With a base of 0, nice 10 is 9 away from Idle and 8 from Lowest, so it reads as
// Lowest; nice 11 is 8 from both and stays Idle. After clamping, a level may therefore read back
// as a different one.
EThreadPriority PriorityFromNice(int nice)
{
    const int offset = nice - g_baseNice;
    const SPriorityLevel* best = &kPriorityLevels[0];
    for (const SPriorityLevel& level : kPriorityLevels)
        if (std::abs(level.niceOffset - offset) < std::abs(best->niceOffset - offset))
            best = &level;
    return best->priority;
}

// Linux keeps a nice value for each thread, so PRIO_PROCESS with a thread id touches that thread
// alone.
bool SetNice(uint64_t threadId, EThreadPriority priority)
{
    return setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), NiceFor(priority)) == 0;
}

EThreadPriority GetNice(uint64_t threadId)
{
    // -1 is a valid nice value as well as the error return, so only errno, cleared beforehand,
    // tells them apart.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(threadId));
    if (errno != 0)
        return EThreadPriority::Normal;
    return PriorityFromNice(nice);
}

// Lives on the starter's stack until the new thread has copied what it needs.
struct SThreadStart
{
    ThreadProc proc;
    void* userData;
    // Points at the caller's options, which are only sure to exist while Start is waiting; the
    // trampoline reads them before it sets started.
    const SThreadOptions* options;
    std::mutex mutex;
    std::condition_variable ready;
    uint64_t id = 0;
    bool started = false;
};

// Everything needed from the start block is taken before started is set, because Start may return
// and its stack frame vanish right after. A refused priority does not stop the thread from
// running.
void* ThreadTrampoline(void* argument)
{
    auto* start = static_cast<SThreadStart*>(argument);
    const ThreadProc proc = start->proc;
    void* const userData = start->userData;
    if (start->options->name)
        SetCurrentThreadName(start->options->name);
    if (start->options->priority != EThreadPriority::Normal)
        SetCurrentThreadPriority(start->options->priority);
    {
        // Notifying under the mutex keeps the starter inside its wait until notify_one is done, so
        // the condition variable is not destroyed while in use.
        std::lock_guard lock(start->mutex);
        start->id = GetCurrentThreadId();
        start->started = true;
        start->ready.notify_one();
    }
    // The 32-bit code travels inside the pointer-sized thread result, and Join unpacks it the same
    // way.
    const uint32_t code = proc(userData);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(code));
}

bool EndsWithDigit(const char* name, size_t length)
{
    return length > 0 && name[length - 1] >= '0' && name[length - 1] <= '9';
}
} // namespace

CThread::~CThread() { Join(); }

// Fails on a null proc, on a thread not yet joined, or when the system refuses a new thread; in
// each case the object keeps its earlier state.
bool CThread::Start(ThreadProc proc, void* userData, const SThreadOptions& options)
{
    if (m_started || !proc)
        return false;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Smaller requests, the default 0 included, are raised to 1 MiB.
    const size_t stackSize = std::max(options.stackSize, kMinStackReserve);
    pthread_attr_setstacksize(&attributes, stackSize);

    SThreadStart start{proc, userData, &options, {}, {}, 0, false};
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, &ThreadTrampoline, &start);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return false;
    {
        std::unique_lock lock(start.mutex);
        // The predicate covers a thread that signalled before this wait began, as well as spurious
        // wakeups.
        start.ready.wait(lock, [&] { return start.started; });
    }
    m_handle = static_cast<uintptr_t>(thread);
    m_id = start.id;
    m_started = true;
    return true;
}

// A second call finds m_started cleared and returns 0 instead of joining the same pthread twice.
// m_id is left as it was, so GetId still gives the ended thread's id.
uint32_t CThread::Join()
{
    if (!m_started)
        return 0;
    void* result = nullptr;
    pthread_join(static_cast<pthread_t>(m_handle), &result);
    m_started = false;
    m_handle = 0;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(result));
}

// The m_started test keeps a joined thread's old id, which the kernel may have given to another
// thread, from being used.
bool CThread::SetPriority(EThreadPriority priority) { return m_started && SetNice(m_id, priority); }

EThreadPriority CThread::GetPriority() const { return m_started ? GetNice(m_id) : EThreadPriority::Normal; }

namespace
{
// Read once per thread (a system call each time); the forking thread is a new
// thread in the child.
thread_local uint64_t t_threadId = 0;
// The child handler runs in the thread that called fork, so the next GetCurrentThreadId there asks
// the kernel again.
const int g_threadIdForkReset = ::pthread_atfork(nullptr, nullptr, [] { t_threadId = 0; });
} // namespace

uint64_t GetCurrentThreadId()
{
    // Zero marks an id not read yet; no Linux thread has id 0.
    if (t_threadId == 0)
        t_threadId = static_cast<uint64_t>(gettid());
    return t_threadId;
}

bool SetCurrentThreadPriority(EThreadPriority priority) { return SetNice(GetCurrentThreadId(), priority); }

EThreadPriority GetCurrentThreadPriority() { return GetNice(GetCurrentThreadId()); }

// Names of up to 15 characters are copied whole, and null gives an empty name. For
// "ConcWorkThread12", 16 characters long, digits becomes 2 and head 13, so "ConcWorkThrea" is
// followed by "12".
void ShortenThreadName(const char* name, char (&out)[kMaxThreadNameLength + 1])
{
    const size_t length = name ? std::strlen(name) : 0;
    if (length <= kMaxThreadNameLength)
    {
        std::memcpy(out, name ? name : "", length + 1);
        return;
    }
    size_t digits = 0;
    // The bound matters for a name of digits alone: its last 15 are kept and head becomes 0.
    while (digits < kMaxThreadNameLength && EndsWithDigit(name, length - digits))
        ++digits;
    const size_t head = kMaxThreadNameLength - digits;
    std::memcpy(out, name, head);
    std::memcpy(out + head, name + length - digits, digits);
    out[kMaxThreadNameLength] = '\0';
}

void SetCurrentThreadName(const char* name)
{
    char shortName[kMaxThreadNameLength + 1];
    ShortenThreadName(name, shortName);
    pthread_setname_np(pthread_self(), shortName);
}

bool SetThreadName(uint64_t threadId, const char* name)
{
    if (threadId == GetCurrentThreadId())
    {
        SetCurrentThreadName(name);
        return true;
    }
    // Another thread of this process is named through its entry in /proc.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%llu/comm", static_cast<unsigned long long>(threadId));
    std::FILE* comm = std::fopen(path, "w");
    if (!comm)
        return false;
    char shortName[kMaxThreadNameLength + 1];
    ShortenThreadName(name, shortName);
    const bool written = std::fputs(shortName, comm) >= 0;
    // The text is buffered, so a refused write may only show when fclose flushes it. fclose comes
    // first in the condition so that the file is closed even after a failed fputs.
    return std::fclose(comm) == 0 && written;
}

void GetCurrentThreadName(char* out, size_t size)
{
    if (!out || size == 0)
        return;
    char name[kMaxThreadNameLength + 1] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    // One byte is reserved for the terminator: with size 4, "worker" comes out as "wor".
    const size_t length = std::min(std::strlen(name), size - 1);
    std::memcpy(out, name, length);
    out[length] = '\0';
}

uint64_t GetProcessAffinityMask()
{
    // A forced count of 3 gives binary 111. 64 and above are handled apart because shifting a
    // 64-bit value by 64 is undefined.
    if (const uint32_t forced = g_forcedProcessorCount.load())
        return forced >= 64 ? ~0ull : (1ull << forced) - 1;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    uint64_t mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &set))
            mask |= 1ull << cpu;
    // Only processors beyond the first 64: count them as one.
    return mask ? mask : 1;
}

// At least 1 unless the forced count says otherwise, since the mask is never empty; a forced count
// above 64 reports 64.
uint32_t GetProcessorCount() { return static_cast<uint32_t>(std::popcount(GetProcessAffinityMask())); }

void SetForcedProcessorCount(uint32_t count) { g_forcedProcessorCount.store(count); }

void YieldThread() { sched_yield(); }
} // namespace NPlatform
