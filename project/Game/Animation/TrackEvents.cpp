#include "Game/Animation/TrackEvents.h"

#include "Game/Animation/AnimationStreamReader.h"

namespace NAnimationSystem
{
bool CTrackEvents::Load(NLibrary::CStream& stream) { return RefuseUnreadResource(stream, "CTrackEvents"); }
} // namespace NAnimationSystem
