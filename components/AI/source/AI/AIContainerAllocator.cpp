#include "AI/AIContainerAllocator.h"

#include "AI/AIMemory.h"
#include "Base/MemoryManager.h"

namespace NVumAI
{
void* AllocContainerStorage(size_t bytes)
{
    if (MemGetStartCount() > 0)
    {
        if (void* storage = MemAllocContainer(bytes))
            return storage;
    }
    return CMemoryManager::GetInstance().Alloc(bytes, 16);
}

void FreeContainerStorage(void* pointer)
{
    if (!pointer)
        return;
    if (MemOwns(pointer, EMemPool::Container))
    {
        MemFree(pointer, EMemPool::Container);
        return;
    }
    CMemoryManager::GetInstance().Free(pointer);
}
} // namespace NVumAI
