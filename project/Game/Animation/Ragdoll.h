#pragma once
#include "GameSystem/Resources/ResourceFactory.h"

namespace NLibrary
{
class CStream;
}

namespace NAnimationSystem
{
// The bodies and constraints of one ragdoll.
class IRagdoll : public IResource
{
public:
    // Its reader comes with its own format; until then every file is refused.
    bool Load(NLibrary::CStream& stream);
};
} // namespace NAnimationSystem
