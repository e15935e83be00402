#pragma once
#include "platform/System/Thread.h"

#include <cstdint>

namespace Conc
{
constexpr uint32_t kMaxThreadName = 127;

// What a job-system thread knows about itself.
struct SThreadRecord
{
    NPlatform::CThread thread;
    uint32_t (*entry)(void* userData) = nullptr;
    void* userData = nullptr; // the scheduler, for workers
    uint64_t threadId = 0;
    NPlatform::EThreadPriority priority = NPlatform::EThreadPriority::Normal;
    char name[kMaxThreadName + 1] = {};
};

// Start routine of job-system threads: keeps `record` (an SThreadRecord) in the
// thread's slot and runs its entry function with its user data. Returns 0.
uint32_t ThreadEntry(void* record);

// The record of the calling thread, or null outside job-system threads.
SThreadRecord* GetCurrentThreadRecord();
} // namespace Conc
