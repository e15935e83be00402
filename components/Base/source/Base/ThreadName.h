#pragma once
#include <cstdint>

extern const char kPathfindingThreadName[];

// Names the pathfinding thread for debuggers; the thread calls it with its
// own id as it starts. False when no thread of the process has the id.
bool SetThreadNamePathfinding(uint64_t threadId);
