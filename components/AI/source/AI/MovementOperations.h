#pragma once
#include "Base/Vector.h"

namespace NVumAI
{
class CAgent;
class CBlackboard;
class IAgentAvatar;

// How actions and steerings move an agent without knowing its body: the
// blackboard keys are the contract with the steering and local pathfinding;
// MoveTowards presses the body's analog movement inputs directly.
namespace NMovement
{
// Input action indices of the analog movement inputs.
inline constexpr unsigned kMoveForward = 10;
inline constexpr unsigned kMoveBackward = 11;
inline constexpr unsigned kMoveLeft = 12;
inline constexpr unsigned kMoveRight = 13;
inline constexpr float kDefaultArrivalRadius = 0.2f;
inline constexpr float kMaxArrivalHeight = 2.0f;

// Selects the animal steering, forgets the last path's failure and
// waypoint, then sets the desired position.
void SetSteeringTarget(CBlackboard& blackboard, const CVector3f& target, float allowedOffset);
void SetDesiredPosition(CBlackboard& blackboard, const CVector3f& target, float allowedOffset);
void ClearDesiredPositions(CBlackboard& blackboard);
// Any "PathfindingFailed" entry counts, whatever its value.
bool HasPathfindingFailed(CBlackboard& blackboard);
// Horizontally within the arrival radius ("MovementParameters", else
// 0.2 m) and at most 2 m above or below.
bool IsAtPosition(CBlackboard& blackboard, const CVector3f& target, const CVector3f& position);
// Presses the movement inputs toward the target for this frame with the
// speed factor (0..1), falling off linearly inside the ramp distance.
void MoveTowards(IAgentAvatar& avatar, const CVector3f& target, float speed, float rampDistance);
// Holds the body's input action, by its key-map identifier, for this
// update: pressed at full value, the held times cleared. A body without an
// input map, or a name the key map does not know, holds nothing.
void HoldInput(CAgent& agent, const char* action);
} // namespace NMovement
} // namespace NVumAI
