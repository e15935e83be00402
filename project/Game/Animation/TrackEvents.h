#pragma once
#include "GameSystem/Resources/ResourceFactory.h"

namespace NLibrary
{
class CStream;
}

namespace NAnimationSystem
{
// Events keyed to the times of an animation's tracks.
class CTrackEvents : public IResource
{
public:
    // Its reader comes with its own format; until then every file is refused.
    bool Load(NLibrary::CStream& stream);
};
} // namespace NAnimationSystem
