/*
 * Keeps a stack of open profile scopes per thread, publishes the innermost name and category to
 * other threads, and can add up time by scope name. A stack is made on a thread's first request,
 * linked into a global list and cached in a thread-local pointer. Pop stops the timing, looks for
 * the enclosing category and publishes the new top between BeginChange and EndChange, while Read
 * retries until it has a matching pair. The heap can ask for the calling thread's scope through a
 * hook.
 */
#include "Base/Profiler.h"

#include "Base/MemoryManager.h"

#include "Base/Debug.h"
#include "platform/System/Time.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace
{
thread_local CProfileScopeStack* t_profileScopeStack = nullptr;
std::atomic<CProfileScopeStack*> g_firstProfileScopeStack{nullptr};

// Stacks stay allocated after their threads end, so that a reader holding one
// never sees it freed; the list keeps them reachable.
CProfileScopeStack* AllocateProfileScopeStack()
{
    // Uses malloc because the global operator new may be served by the program heap, whose scope
    // hook reads these stacks.
    void* memory = std::malloc(sizeof(CProfileScopeStack));
    if (!memory)
        return nullptr;
    return ::new (memory) CProfileScopeStack;
}
} // namespace

CProfileScopeStack* CProfileScopeStack::GetForCurrentThread()
{
    if (CProfileScopeStack* stack = t_profileScopeStack)
        return stack;
    CProfileScopeStack* stack = AllocateProfileScopeStack();
    if (!stack)
        return nullptr;
    // The stack has to be initialised before it is linked, as readers can reach it from then on.
    stack->Init();
    stack->m_next = g_firstProfileScopeStack.load(std::memory_order_relaxed);
    // A failed exchange loads the current head into m_next, so the retry links to the newest one.
    // The release order pairs with the acquire load in GetFirst, which lets a reader see the
    // initialised stack.
    while (!g_firstProfileScopeStack.compare_exchange_weak(stack->m_next, stack, std::memory_order_release,
                                                           std::memory_order_relaxed))
    {
    }
    t_profileScopeStack = stack;
    return stack;
}

// Returns null rather than creating a stack when the thread has none.
CProfileScopeStack* CProfileScopeStack::FindForCurrentThread() { return t_profileScopeStack; }

bool CProfileScopeStack::GetCurrentThreadScope(const char*& name, const char*& category)
{
    const CProfileScopeStack* stack = t_profileScopeStack;
    if (!stack)
    {
        // Both outputs are cleared, so a caller may ignore the return value, as
        // CurrentScopeForHeap does.
        name = nullptr;
        category = nullptr;
        return false;
    }
    name = stack->GetCurrentName();
    category = stack->GetCurrentCategory();
    return true;
}

const CProfileScopeStack* CProfileScopeStack::GetFirst()
{
    return g_firstProfileScopeStack.load(std::memory_order_acquire);
}

void CProfileScopeStack::Init()
{
    m_depth = 0;
    m_times = nullptr;
    m_timedCategory = nullptr;
    m_currentName.store(nullptr, std::memory_order_relaxed);
    m_currentCategory.store(nullptr, std::memory_order_relaxed);
    m_sequence.store(0, std::memory_order_relaxed);
}

int64_t ProfileThreadCpuNs()
{
    return NPlatform::GetThreadCpuTimeNs();
}

int64_t ProfileWallNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CProfileTimes::Add(const char* name, int64_t cpuNs, int64_t wallNs)
{
    for (int32_t i = 0; i < m_count; ++i)
        if (m_entries[i].name == name)
        {
            m_entries[i].cpuNs += cpuNs;
            m_entries[i].wallNs += wallNs;
            ++m_entries[i].count;
            return;
        }
    // A full table still adds to names it holds; a new name is only counted in m_dropped and its
    // times are lost.
    if (m_count == kMaxEntries)
    {
        ++m_dropped;
        return;
    }
    m_entries[m_count++] = SEntry{name, cpuNs, wallNs, 1};
}

const CProfileTimes::SEntry* CProfileTimes::Find(const char* name) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (m_entries[i].name == name)
            return &m_entries[i];
    return nullptr;
}

void CProfileScopeStack::SetTimes(CProfileTimes* times, const char* category)
{
    m_times = times;
    m_timedCategory = category;
    // Marks scopes that are already open as untimed. They have no start time for this table, and
    // StopTiming skips a negative start.
    for (int32_t i = 0; i < m_depth && i < kMaxDepth; ++i)
        m_startCpu[i] = -1;
}

void CProfileScopeStack::StartTiming(const CProfileScope* scope)
{
    if (m_depth >= kMaxDepth)
        return;
    // Without a timed category every scope within the limit is timed; with one, a scope that has
    // no category does not match.
    if (m_timedCategory && (!scope->m_category || std::strcmp(scope->m_category, m_timedCategory) != 0))
    {
        m_startCpu[m_depth] = -1;
        return;
    }
    // The start is stored at index m_depth and StopTiming reads m_depth - 1, so this has to run
    // before the push raises the depth. Wall time is read first here and last in StopTiming, so
    // the CPU span lies inside the wall span.
    m_startWall[m_depth] = ProfileWallNs();
    m_startCpu[m_depth] = ProfileThreadCpuNs();
}

void CProfileScopeStack::StopTiming()
{
    // Needs a depth of 1..kMaxDepth, which Pop has checked before calling.
    const int32_t top = m_depth - 1;
    if (m_startCpu[top] < 0)
        return;
    const int64_t cpu = ProfileThreadCpuNs() - m_startCpu[top];
    m_times->Add(m_entries[top]->m_name, cpu, ProfileWallNs() - m_startWall[top]);
}

void CProfileScopeStack::Pop()
{
    if (m_depth == 0)
    {
        DebugPrintf("CProfileScopeStack: pop without a scope\n");
        return;
    }
    // Scopes past the limit exist only as a count, so popping one leaves the published name and
    // category alone.
    if (m_depth > kMaxDepth)
    {
        --m_depth;
        return;
    }
    // Timing stops before the depth drops, because StopTiming reads the top entry.
    if (m_times)
        StopTiming();
    const char* category = nullptr;
    // Searches outward from the scope below the one being popped for the nearest category. With
    // categories "A", none, "B", popping "B" passes the middle scope and publishes "A".
    for (int32_t i = m_depth - 2; i >= 0 && !category; --i)
        category = m_entries[i]->m_category;
    BeginChange();
    --m_depth;
    m_currentName.store(m_depth > 0 ? m_entries[m_depth - 1]->m_name : nullptr, std::memory_order_release);
    m_currentCategory.store(category, std::memory_order_release);
    EndChange();
}

void CProfileScopeStack::Read(const char*& name, const char*& category) const
{
    for (int spins = 0;; ++spins)
    {
        const uint32_t before = m_sequence.load(std::memory_order_acquire);
        name = m_currentName.load(std::memory_order_acquire);
        category = m_currentCategory.load(std::memory_order_acquire);
        // An odd number means a change is under way. An even number that is unchanged after both
        // loads means name and category belong together.
        if ((before & 1) == 0 && m_sequence.load(std::memory_order_relaxed) == before)
            return;
        // After 64 failed tries the reader gives up its time slice, so a writer interrupted in
        // mid-change can finish.
        if (spins >= 64)
            std::this_thread::yield();
    }
}

void CProfileScopeStack::PushBeyondLimit()
{
    ++m_depth;
    // Prints only when the limit is crossed, not for each deeper scope; dropping back and crossing
    // again prints again.
    if (m_depth == kMaxDepth + 1)
        DebugPrintf("CProfileScopeStack: scopes nested deeper than %d; the deeper ones are not kept\n",
                    kMaxDepth);
}

void CProfileScope::End()
{
    if (CProfileScopeStack* stack = CProfileScopeStack::GetForCurrentThread())
        stack->Pop();
}

namespace
{
SMemoryScope CurrentScopeForHeap()
{
    SMemoryScope scope;
    CProfileScopeStack::GetCurrentThreadScope(scope.name, scope.category);
    return scope;
}
} // namespace

void SetMemoryTrackingByScope(bool enabled)
{
    // A null hook turns the tracking off.
    CMemoryManager::GetInstance().SetScopeHook(enabled ? &CurrentScopeForHeap : nullptr);
}
