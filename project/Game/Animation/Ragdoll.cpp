#include "Game/Animation/Ragdoll.h"

#include "Game/Animation/AnimationStreamReader.h"

namespace NAnimationSystem
{
bool IRagdoll::Load(NLibrary::CStream& stream) { return RefuseUnreadResource(stream, "IRagdoll"); }
} // namespace NAnimationSystem
