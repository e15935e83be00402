#include "Game/Animation/StateMachine.h"

#include "Game/Animation/AnimationStreamReader.h"

namespace NAnimationSystem
{
bool CStateMachine::Load(NLibrary::CStream& stream) { return RefuseUnreadResource(stream, "CStateMachine"); }
} // namespace NAnimationSystem
