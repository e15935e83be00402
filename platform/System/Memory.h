#pragma once
#include <cstdint>

namespace NPlatform
{
// Bytes of physical memory that nothing uses; 0 when the system does not say.
uint64_t GetFreePhysicalMemory();
} // namespace NPlatform
