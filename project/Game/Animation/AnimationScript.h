#pragma once
#include "GameSystem/Resources/ResourceFactory.h"

namespace NLibrary
{
class CStream;
}

namespace NAnimationSystem
{
// A constraint script run beside an animation.
class CAnimationScript : public IResource
{
public:
    // Its reader comes with its own format; until then every file is refused.
    bool Load(NLibrary::CStream& stream);
};
} // namespace NAnimationSystem
