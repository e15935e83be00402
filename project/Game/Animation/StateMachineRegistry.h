#pragma once
#include "Base/AppSystem.h"

namespace NAnimationSystem
{
// The state and condition types that machines are built from; the animation
// manager creates and deletes it.
class CStateMachineRegistry : public CSingle<CStateMachineRegistry>
{
};
} // namespace NAnimationSystem
