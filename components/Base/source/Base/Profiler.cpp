#include "Base/Profiler.h"

#include "Base/Debug.h"

#include <cstdlib>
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
    stack->Init();
    stack->m_next = g_firstProfileScopeStack.load(std::memory_order_relaxed);
    while (!g_firstProfileScopeStack.compare_exchange_weak(stack->m_next, stack, std::memory_order_release,
                                                           std::memory_order_relaxed))
    {
    }
    t_profileScopeStack = stack;
    return stack;
}

CProfileScopeStack* CProfileScopeStack::FindForCurrentThread() { return t_profileScopeStack; }

bool CProfileScopeStack::GetCurrentThreadScope(const char*& name, const char*& category)
{
    const CProfileScopeStack* stack = t_profileScopeStack;
    if (!stack)
    {
        name = nullptr;
        category = nullptr;
        return false;
    }
    name = stack->m_currentName;
    category = stack->m_currentCategory;
    return true;
}

const CProfileScopeStack* CProfileScopeStack::GetFirst()
{
    return g_firstProfileScopeStack.load(std::memory_order_acquire);
}

void CProfileScopeStack::Init()
{
    m_depth = 0;
    m_currentName = nullptr;
    m_currentCategory = nullptr;
    m_lock.clear();
}

void CProfileScopeStack::Pop()
{
    if (m_depth == 0)
    {
        DebugPrintf("CProfileScopeStack: pop without a scope\n");
        return;
    }
    Lock();
    --m_depth;
    if (m_depth < kMaxDepth)
    {
        m_currentName = m_depth > 0 ? m_entries[m_depth - 1]->m_name : nullptr;
        m_currentCategory = nullptr;
        for (int32_t i = m_depth - 1; i >= 0; --i)
        {
            if (m_entries[i]->m_category)
            {
                m_currentCategory = m_entries[i]->m_category;
                break;
            }
        }
    }
    Unlock();
}

void CProfileScopeStack::Read(const char*& name, const char*& category) const
{
    Lock();
    name = m_currentName;
    category = m_currentCategory;
    Unlock();
}

void CProfileScopeStack::LockContended() const
{
    // Held only for a few stores: spin briefly, then let the holder run.
    for (int spins = 0; m_lock.test_and_set(std::memory_order_acquire); ++spins)
    {
        if (spins >= 64)
            std::this_thread::yield();
    }
}

void CProfileScopeStack::PushBeyondLimit()
{
    Lock();
    ++m_depth;
    Unlock();
    if (m_depth == kMaxDepth + 1)
        DebugPrintf("CProfileScopeStack: scopes nested deeper than %d; the deeper ones are not kept\n", kMaxDepth);
}

void CProfileScope::End()
{
    if (CProfileScopeStack* stack = CProfileScopeStack::GetForCurrentThread())
        stack->Pop();
}
