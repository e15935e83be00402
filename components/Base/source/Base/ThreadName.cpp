/*
 * Gives a thread the fixed pathfinding name through the platform layer.
 */
#include "Base/ThreadName.h"

#include "platform/System/Thread.h"

const char kPathfindingThreadName[] = "Pathfinding Worker Thread";

bool SetThreadNamePathfinding(uint64_t threadId)
{
    return NPlatform::SetThreadName(threadId, kPathfindingThreadName);
}
