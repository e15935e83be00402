/*
 * Thin wrappers over Linux calls for address space, fork callbacks and free memory; none of them
 * keeps any state here.
 */
#include "platform/System/Memory.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>

namespace NPlatform
{
void* ReserveMemory(size_t bytes)
{
    void* address =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return address == MAP_FAILED ? nullptr : address;
}

void ReleaseMemory(void* address, size_t bytes)
{
    if (address)
        ::munmap(address, bytes);
}

void RegisterForkHandlers(void (*prepare)(), void (*parent)(), void (*child)())
{
    ::pthread_atfork(prepare, parent, child);
}

uint64_t GetFreePhysicalMemory()
{
    struct sysinfo info = {};
    if (::sysinfo(&info) != 0)
        return 0;
    // freeram counts units of mem_unit bytes; widening before the product keeps it from wrapping
    // where unsigned long has 32 bits.
    return static_cast<uint64_t>(info.freeram) * info.mem_unit;
}
} // namespace NPlatform
