#pragma once
#include <cstddef>
#include <cstdint>

namespace NPlatform
{
// Address space for the heap: `bytes` of zeroed, readable and writable
// memory whose pages are only backed once touched. Null when none is left.
void* ReserveMemory(size_t bytes);
// Gives back a whole reservation.
void ReleaseMemory(void* address, size_t bytes);

// Runs `prepare` in the forking thread before a fork, `parent` in the parent
// and `child` in the child after it (so that a lock held across the fork can
// be taken first and released on both sides).
void RegisterForkHandlers(void (*prepare)(), void (*parent)(), void (*child)());

// Bytes of physical memory that nothing uses; 0 when the system does not say.
uint64_t GetFreePhysicalMemory();
} // namespace NPlatform
