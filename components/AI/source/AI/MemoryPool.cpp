/*
 * Hands out engine heap blocks at 16-byte alignment, which the pool's element layout relies on.
 */
#include "AI/MemoryPool.h"

#include "Base/MemoryManager.h"

namespace zvk
{
void* CSimpleAllocator::Alloc(size_t size) { return CMemoryManager::GetInstance().Alloc(size, 16); }

void CSimpleAllocator::Free(void* pointer) { CMemoryManager::GetInstance().Free(pointer); }
} // namespace zvk
