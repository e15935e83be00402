/*
 * Turns movement wishes into either blackboard entries or input presses. The position setters
 * leave a target, an allowed offset and a steering choice on the blackboard for other code to act
 * on, while MoveTowards and HoldInput write straight into the avatar's input action map. Presses
 * hold for one update, so callers repeat them for as long as the movement should last. Both routes
 * share one set of keys and one press helper.
 */
#include "AI/MovementOperations.h"

#include "AI/Agent.h"
#include "AI/AgentAvatar.h"
#include "AI/Blackboard.h"
#include "AI/Steering.h"
#include "Base/Matrix.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Input/InputCode.h"
#include "GameSystem/Settings/KeyMap.h"

#include <algorithm>
#include <cmath>

namespace NVumAI::NMovement
{
namespace
{
struct SMovementKeys
{
    TFactoryKey currentSteering{"Current_Steering"};
    TFactoryKey pathfindingFailed{"PathfindingFailed"};
    TFactoryKey lastWaypoint{"LastWaypoint"};
    TFactoryKey allowedOffset{"pf_AllowedOffset"};
    TFactoryKey desired{"Desired_AtPosition"};
    TFactoryKey undesired{"Undesired_AtPosition"};
    TFactoryKey movementParameters{"MovementParameters"};
    // Stored as the value under "Current_Steering" and not used as a key itself, hence the plain
    // id.
    int32_t animalSteering = TFactoryKey("CAIAnimalSteering").GetId();
};

const SMovementKeys& Keys()
{
    // Built on the first call and shared by all later ones.
    static const SMovementKeys keys;
    return keys;
}

// Pressed for this update in the active player slot's record; the held
// times are cleared, so the press never reads as a long hold.
Input::SActionState* Press(Input::CInputActionMap& map, unsigned action, float value)
{
    // Without a state for the action nothing is pressed, and PressAnalog then leaves the analog
    // mark alone too.
    Input::SActionState* state = map.GetActionState(action, -1);
    if (!state)
        return nullptr;
    state->pressed = true;
    state->value = value;
    state->heldTime = 0.0f;
    state->lastHeldTime = 0.0f;
    return state;
}

void PressAnalog(Input::CInputActionMap& map, unsigned action, float magnitude)
{
    if (Input::SActionState* state = Press(map, action, magnitude))
        state->analog = true;
}
} // namespace

void SetSteeringTarget(CBlackboard& blackboard, const CVector3f& target, float allowedOffset)
{
    const SMovementKeys& keys = Keys();
    blackboard.SetValue(keys.currentSteering, keys.animalSteering, 0.0f);
    // HasPathfindingFailed tests only for presence, so a leftover entry would count against the
    // new target.
    blackboard.RemoveValue(keys.pathfindingFailed);
    blackboard.RemoveValue(keys.lastWaypoint);
    SetDesiredPosition(blackboard, target, allowedOffset);
}

void SetDesiredPosition(CBlackboard& blackboard, const CVector3f& target, float allowedOffset)
{
    // CAIPathRequest::RequestToPosition reads this entry and removes it, so the offset has to be
    // written again with each target.
    blackboard.SetFloat(Keys().allowedOffset, allowedOffset, 5.0f);
    blackboard.SetVector(Keys().desired, target, 30.0f);
}

void ClearDesiredPositions(CBlackboard& blackboard)
{
    // The steering choice and the allowed offset stay on the blackboard.
    blackboard.RemoveValue(Keys().desired);
    blackboard.RemoveValue(Keys().undesired);
}

bool HasPathfindingFailed(CBlackboard& blackboard) { return blackboard.FindEntry(Keys().pathfindingFailed); }

bool IsAtPosition(CBlackboard& blackboard, const CVector3f& target, const CVector3f& position)
{
    float radius = kDefaultArrivalRadius;
    const CBlackboard::TValuePtr parameters = blackboard.GetValue(Keys().movementParameters);
    // The type is checked before the cast; an entry of another type leaves the default radius in
    // force.
    if (parameters && parameters->IsKindOf(CBBMovementParameters::StaticClassId()))
        radius = static_cast<const CBBMovementParameters&>(*parameters).Get().ArrivalThreshold;
    const float dx = target.x - position.x;
    const float dz = target.z - position.z;
    // Compares squares to avoid a root. With radius 0.2, offsets of 0.1 and 0.1 give 0.02 < 0.04
    // and count as arrived. The radius itself is excluded, while the height limit is included.
    return dx * dx + dz * dz < radius * radius && std::fabs(target.y - position.y) <= kMaxArrivalHeight;
}

void MoveTowards(IAgentAvatar& avatar, const CVector3f& target, float speed, float rampDistance)
{
    speed = std::clamp(speed, 0.0f, 1.0f);
    Input::CInputActionMap* map = avatar.GetInputActionMap();
    const CMatrix4f* world = avatar.GetWorldMatrix();
    if (!map || !world)
        return;
    // Inverts a copy, as the avatar's own matrix must not change. A matrix without an inverse
    // presses nothing.
    CMatrix4f inverse = *world;
    if (!inverse.Invert())
        return;
    // Row vectors: local = target x inverse.
    const float x = target.x * inverse.m[0][0] + target.y * inverse.m[1][0] + target.z * inverse.m[2][0] +
                    inverse.m[3][0];
    // Local y is left out, so only the offset in the body's own ground plane steers.
    const float z = target.x * inverse.m[0][2] + target.y * inverse.m[1][2] + target.z * inverse.m[2][2] +
                    inverse.m[3][2];
    const float r = std::sqrt(x * x + z * z);
    // Already on the target: there is no direction, and the divisions below would be by zero.
    if (r <= 0.0f)
        return;
    const float nx = x / r;
    const float nz = z / r;
    // The speed falls toward 0.5, or stays as it is when already lower. With speed 1, ramp 2 and r
    // 1 it becomes 0.5 + 0.5 * 0.5 = 0.75. A ramp distance of zero never enters here, so it is
    // never a divisor.
    if (r < rampDistance)
    {
        const float least = speed < 0.5f ? speed : 0.5f;
        speed = least + (r / rampDistance) * (speed - least);
    }
    // Negative local z is ahead of the body. With nx 0.6, nz -0.8 and speed 0.75, forward gets 0.6
    // and right 0.45.
    if (nz < 0.0f)
        PressAnalog(*map, kMoveForward, std::fabs(nz * speed));
    else if (nz > 0.0f)
        PressAnalog(*map, kMoveBackward, std::fabs(nz * speed));
    if (nx < 0.0f)
        PressAnalog(*map, kMoveLeft, std::fabs(nx * speed));
    else if (nx > 0.0f)
        PressAnalog(*map, kMoveRight, std::fabs(nx * speed));
}

void HoldInput(CAgent& agent, const char* action)
{
    IAgentAvatar* avatar = agent.GetAvatar();
    Input::CInputActionMap* map = avatar ? avatar->GetInputActionMap() : nullptr;
    const int32_t id = NKeyMap::FindActionByIdentifier(action);
    // A negative id means the name was not found, and must be caught before the cast to unsigned.
    if (map && id >= 0)
        Press(*map, uint32_t(id), 1.0f);
}
} // namespace NVumAI::NMovement
