/*
 * Allocates container storage from the pool or the engine heap, and picks the matching free by
 * testing the pointer's address.
 */
#include "AI/AIContainerAllocator.h"

#include "AI/AIMemory.h"
#include "Base/MemoryManager.h"

namespace NVumAI
{
void* AllocContainerStorage(size_t bytes) { return MemAllocContainerOrHeap(bytes); }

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
