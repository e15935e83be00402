#include "platform/System/Memory.h"

#include <sys/sysinfo.h>

namespace NPlatform
{
uint64_t GetFreePhysicalMemory()
{
    struct sysinfo info = {};
    if (sysinfo(&info) != 0)
        return 0;
    return uint64_t(info.freeram) * info.mem_unit;
}
} // namespace NPlatform
