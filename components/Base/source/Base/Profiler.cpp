#include "Base/Profiler.h"

#include "Base/MemoryManager.h"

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
    m_currentName.store(nullptr, std::memory_order_relaxed);
    m_currentCategory.store(nullptr, std::memory_order_relaxed);
    m_sequence.store(0, std::memory_order_relaxed);
}

void CProfileScopeStack::Pop()
{
    if (m_depth == 0)
    {
        DebugPrintf("CProfileScopeStack: pop without a scope\n");
        return;
    }
    if (m_depth > kMaxDepth)
    {
        --m_depth;
        return;
    }
    const char* category = nullptr;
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
        if ((before & 1) == 0 && m_sequence.load(std::memory_order_relaxed) == before)
            return;
        if (spins >= 64)
            std::this_thread::yield();
    }
}

void CProfileScopeStack::PushBeyondLimit()
{
    ++m_depth;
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
    CMemoryManager::GetInstance().SetScopeHook(enabled ? &CurrentScopeForHeap : nullptr);
}
