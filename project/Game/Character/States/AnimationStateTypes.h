#pragma once

// The game's state classes, made known to the state-machine registry by
// their class names at the character manager's start-up and removed at its
// shutdown (main thread).
namespace NAnimationSystem
{
void RegisterAnimationStateTypes();
// True when every class was removed, or there is no registry.
bool UnregisterAnimationStateTypes();
} // namespace NAnimationSystem
