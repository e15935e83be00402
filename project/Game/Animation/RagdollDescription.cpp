#include "Game/Animation/RagdollDescription.h"

#include "Game/Animation/AnimationStreamReader.h"

namespace NAnimationSystem
{
bool CRagdollDescription::Load(NLibrary::CStream& stream)
{
    return RefuseUnreadResource(stream, "CRagdollDescription");
}
} // namespace NAnimationSystem
