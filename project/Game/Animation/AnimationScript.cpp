#include "Game/Animation/AnimationScript.h"

#include "Game/Animation/AnimationStreamReader.h"

namespace NAnimationSystem
{
bool CAnimationScript::Load(NLibrary::CStream& stream)
{
    return RefuseUnreadResource(stream, "CAnimationScript");
}
} // namespace NAnimationSystem
