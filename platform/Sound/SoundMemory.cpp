/*
 * Counts sound memory against an optional budget and hands out the blocks. A size is reserved in
 * the counters before its block is fetched and released after the block is freed, so the budget
 * covers requests still in progress. Charge and Uncharge use the same counters without a block.
 * CSoundBlock ties one allocation to an object's lifetime.
 */
#include "platform/Sound/SoundMemory.h"

#include <cstdlib>

namespace NPlatform
{
// The budget applies only with a pool and no alloc callback. The pool's address merely switches it
// on; blocks still come from malloc.
CSoundMemory::CSoundMemory(const SSoundSystemSetup& setup)
    : m_callbacks(setup.memory), m_type(setup.memoryType),
      m_budget(setup.memory.alloc ? 0 : (setup.pool ? setup.poolSize : 0))
{
}

void CSoundMemory::SetFailureCallback(SoundSystemCallback callback, void* userData)
{
    std::lock_guard guard(m_lock);
    m_failure = callback;
    m_failureUser = userData;
}

bool CSoundMemory::Reserve(uint32_t size, ESoundMemory category)
{
    {
        std::lock_guard guard(m_lock);
        // An exact fit passes: with a budget of 1000 and 900 in use, 100 fits and 101 does not.
        // The sum is 64-bit, so it cannot wrap before the comparison.
        if (m_budget == 0 || m_current + size <= m_budget)
        {
            m_current += size;
            m_used[size_t(category)] += size;
            if (m_current > m_peak)
                m_peak = m_current;
            return true;
        }
    }
    ReportFailure(size);
    return false;
}

void CSoundMemory::Release(uint32_t size, ESoundMemory category)
{
    std::lock_guard guard(m_lock);
    // Size and category must match the reservation, as these unsigned counters would wrap below
    // zero.
    m_current -= size;
    m_used[size_t(category)] -= size;
}

void CSoundMemory::ReportFailure(uint32_t size)
{
    SoundSystemCallback callback;
    void* user;
    {
        std::lock_guard guard(m_lock);
        callback = m_failure;
        user = m_failureUser;
    }
    // Called without the lock, so the callback may use this object again.
    if (callback)
        callback(kSoundCallbackMemoryAllocationFailed, intptr_t(size), 0, user);
}

void* CSoundMemory::Alloc(uint32_t size, ESoundMemory category)
{
    if (size == 0 || !Reserve(size, category))
        return nullptr;
    void* block = m_callbacks.alloc ? m_callbacks.alloc(size, m_type) : std::malloc(size);
    if (!block)
    {
        // Takes the reservation back, though the peak keeps it. Reserve reports its own refusals,
        // so a failed request is reported once; size 0 returns null with no report.
        Release(size, category);
        ReportFailure(size);
    }
    return block;
}

void CSoundMemory::Free(void* block, uint32_t size, ESoundMemory category)
{
    if (!block)
        return;
    // The alloc callback decides for both directions, so a setup that supplies it must supply free
    // as well.
    if (m_callbacks.alloc)
        m_callbacks.free(block, m_type);
    else
        std::free(block);
    Release(size, category);
}

bool CSoundMemory::Charge(uint32_t size, ESoundMemory category) { return Reserve(size, category); }
void CSoundMemory::Uncharge(uint32_t size, ESoundMemory category) { Release(size, category); }

uint32_t CSoundMemory::GetCurrent() const
{
    std::lock_guard guard(m_lock);
    return uint32_t(m_current);
}

uint32_t CSoundMemory::GetPeak() const
{
    std::lock_guard guard(m_lock);
    return uint32_t(m_peak);
}

uint32_t CSoundMemory::GetUsed(ESoundMemory category) const
{
    std::lock_guard guard(m_lock);
    return uint32_t(m_used[size_t(category)]);
}

// A failed allocation leaves an empty block: test it with operator bool, and Size() gives 0.
CSoundBlock::CSoundBlock(CSoundMemory& memory, uint32_t size, ESoundMemory category)
    : m_memory(&memory), m_data(memory.Alloc(size, category)), m_size(size), m_category(category)
{
}

CSoundBlock& CSoundBlock::operator=(CSoundBlock&& other) noexcept
{
    if (this != &other)
    {
        Reset();
        m_memory = other.m_memory;
        m_data = other.m_data;
        m_size = other.m_size;
        m_category = other.m_category;
        // Ownership has moved, so the other block's destructor must find nothing to free.
        other.m_data = nullptr;
    }
    return *this;
}

void CSoundBlock::Reset()
{
    if (m_data)
        m_memory->Free(m_data, m_size, m_category);
    m_data = nullptr;
}
} // namespace NPlatform
