#pragma once
#include <atomic>
#include <cassert>
#include <cstdint>

// A named operation and the engine area it belongs to. The record lives in the
// profiled function's frame and is pushed by address.
struct CProfileScope
{
    const char* m_name;
    const char* m_category; // null: inherit the caller's category

    // Closes the calling thread's top scope, for code that opens a scope in one
    // function and closes it in another.
    static void End();
};

// Where a thread's scopes add up their time while it is given to the
// thread's stack: per scope name (by address), the thread's CPU time and the
// wall time spent inside, nested scopes included, and how often it closed.
class CProfileTimes
{
public:
    static constexpr int32_t kMaxEntries = 128;
    struct SEntry
    {
        const char* name;
        int64_t cpuNs;
        int64_t wallNs;
        uint32_t count;
    };

    void Add(const char* name, int64_t cpuNs, int64_t wallNs);
    void Clear() { m_count = 0; }
    int32_t GetCount() const { return m_count; }
    const SEntry& GetEntry(int32_t index) const { return m_entries[index]; }
    // Zero when the name has not closed since the last Clear.
    const SEntry* Find(const char* name) const;
    // Scopes past the table's size are dropped, counted here.
    uint32_t GetDropped() const { return m_dropped; }

private:
    SEntry m_entries[kMaxEntries];
    int32_t m_count = 0;
    uint32_t m_dropped = 0;
};

// The calling thread's CPU time, and a monotonic wall clock, in nanoseconds.
int64_t ProfileThreadCpuNs();
int64_t ProfileWallNs();

// One per thread that ever opens a scope. Only the owner pushes and pops;
// readers on other threads see each push and pop as one unit.
class CProfileScopeStack
{
public:
    static constexpr int32_t kMaxDepth = 256;

    // The calling thread's stack, created on its first call; null when the
    // heap cannot supply one.
    static CProfileScopeStack* GetForCurrentThread();
    // The calling thread's stack if it has one; never allocates.
    static CProfileScopeStack* FindForCurrentThread();

    // The calling thread's current scope without locking or allocating (only
    // the owner writes its own stack). False when the thread has no stack;
    // name and category are null outside any scope. Safe to call from inside
    // the heap.
    static bool GetCurrentThreadScope(const char*& name, const char*& category);

    // Every stack ever created, newest first; stacks outlive their threads.
    static const CProfileScopeStack* GetFirst();
    const CProfileScopeStack* GetNext() const { return m_next; }

    void Init();

    void Push(const CProfileScope* scope)
    {
        assert(scope->m_name && "a profiler scope needs a name");
        if (m_depth >= kMaxDepth)
            return PushBeyondLimit();
        if (m_times)
            StartTiming(scope);
        BeginChange();
        m_entries[m_depth] = scope;
        ++m_depth;
        m_currentName.store(scope->m_name, std::memory_order_release);
        if (scope->m_category)
            m_currentCategory.store(scope->m_category, std::memory_order_release);
        EndChange();
    }
    void Pop();

    // Consistent snapshot of the top, from any thread.
    void Read(const char*& name, const char*& category) const;

    // Owner thread only. With a table, every scope opened from now on adds
    // its time to it when it closes (with a category, only the scopes that
    // name that category); null stops the timing. Reading the thread's
    // clock is a system call, so timing every scope would weigh on what is
    // timed.
    void SetTimes(CProfileTimes* times, const char* category = nullptr);
    int32_t GetDepth() const { return m_depth; }
    const char* GetCurrentName() const { return m_currentName.load(std::memory_order_relaxed); }
    const char* GetCurrentCategory() const { return m_currentCategory.load(std::memory_order_relaxed); }

private:
    // The lock is a sequence count, odd while the owner changes the top:
    // readers retry, and the owner pays no locked instruction per push or pop.
    // The top is stored with release, so a reader who sees a new value also
    // sees the odd count before it.
    void BeginChange()
    {
        m_sequence.store(m_sequence.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    void EndChange()
    {
        m_sequence.store(m_sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    void PushBeyondLimit();
    void StartTiming(const CProfileScope* scope);
    void StopTiming();

    const CProfileScope* m_entries[kMaxDepth];
    CProfileTimes* m_times = nullptr;
    const char* m_timedCategory = nullptr;
    // Per open scope: its start, or -1 when it opened untimed.
    int64_t m_startCpu[kMaxDepth];
    int64_t m_startWall[kMaxDepth];
    // Beyond kMaxDepth the depth still counts, so that pops pair up, but the
    // deeper scopes are not kept and leave the current name and category as
    // they were.
    int32_t m_depth = 0;
    std::atomic<const char*> m_currentName{nullptr};
    std::atomic<const char*> m_currentCategory{nullptr};
    std::atomic<uint32_t> m_sequence{0};
    CProfileScopeStack* m_next = nullptr;
};

// Pushes on construction, pops on every way out of the enclosing block.
class CProfileScopeGuard
{
public:
    CProfileScopeGuard(const char* name, const char* category)
        : m_scope{name, category}, m_stack(CProfileScopeStack::GetForCurrentThread())
    {
        if (m_stack)
            m_stack->Push(&m_scope);
    }
    ~CProfileScopeGuard()
    {
        if (m_stack)
            m_stack->Pop();
    }
    CProfileScopeGuard(const CProfileScopeGuard&) = delete;
    CProfileScopeGuard& operator=(const CProfileScopeGuard&) = delete;

private:
    CProfileScope m_scope;
    CProfileScopeStack* m_stack;
};

#define TERVOK_PROFILE_CONCAT2(a, b) a##b
#define TERVOK_PROFILE_CONCAT(a, b) TERVOK_PROFILE_CONCAT2(a, b)
#define PROFILE_SCOPE(name, category)                                                                        \
    CProfileScopeGuard TERVOK_PROFILE_CONCAT(profileScope_, __LINE__)(name, category)

// Charges heap allocations to the allocating thread's current scope, so that
// the memory report groups them by scope. Off by default: tracked blocks carry
// a larger header.
void SetMemoryTrackingByScope(bool enabled);
