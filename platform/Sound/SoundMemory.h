#pragma once
#include "platform/Sound/SoundSystem.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace NPlatform
{
// The layer's memory: blocks from the caller's callbacks, or from the heap
// within the pool's budget, or from the heap. Keeps the statistics per
// category and reports a failed allocation through the system callback.
class CSoundMemory
{
public:
    explicit CSoundMemory(const SSoundSystemSetup& setup);

    void SetFailureCallback(SoundSystemCallback callback, void* userData);
    void* Alloc(uint32_t size, ESoundMemory category);
    void Free(void* block, uint32_t size, ESoundMemory category);
    // Memory held outside our blocks (OpenAL's copies of decoded samples):
    // counted against the budget all the same.
    bool Charge(uint32_t size, ESoundMemory category);
    void Uncharge(uint32_t size, ESoundMemory category);

    uint32_t GetCurrent() const;
    uint32_t GetPeak() const;
    uint32_t GetUsed(ESoundMemory category) const;

private:
    bool Reserve(uint32_t size, ESoundMemory category);
    void Release(uint32_t size, ESoundMemory category);
    void ReportFailure(uint32_t size);

    SSoundMemoryCallbacks m_callbacks;
    uint32_t m_type;
    uint64_t m_budget; // 0: unlimited
    mutable std::mutex m_lock;
    uint64_t m_current = 0;
    uint64_t m_peak = 0;
    std::array<uint64_t, 4> m_used{};
    SoundSystemCallback m_failure = nullptr;
    void* m_failureUser = nullptr;
};

// A block from CSoundMemory that goes back when it dies.
class CSoundBlock
{
public:
    CSoundBlock() = default;
    CSoundBlock(CSoundMemory& memory, uint32_t size, ESoundMemory category);
    ~CSoundBlock() { Reset(); }
    CSoundBlock(CSoundBlock&& other) noexcept { *this = std::move(other); }
    CSoundBlock& operator=(CSoundBlock&& other) noexcept;
    CSoundBlock(const CSoundBlock&) = delete;
    CSoundBlock& operator=(const CSoundBlock&) = delete;

    void Reset();
    uint8_t* Data() const { return static_cast<uint8_t*>(m_data); }
    uint32_t Size() const { return m_data ? m_size : 0; }
    explicit operator bool() const { return m_data != nullptr; }

private:
    CSoundMemory* m_memory = nullptr;
    void* m_data = nullptr;
    uint32_t m_size = 0;
    ESoundMemory m_category = ESoundMemory::Other;
};
} // namespace NPlatform
