/*
 * Answers state machine questions by casting rays into the physics world from the owner's
 * position, an offset of it or one of its bones. The tests build an origin and directions from the
 * world transform and hand them to one of two helpers, one of which leaves out the character's own
 * body. The fans stop at the first hit and return the IsCloser flag, or its opposite when no ray
 * hits. The aim point test ignores that scheme: it is true on a hit and stores the hit point in
 * the motion record. A missing owner is false whatever the flag says.
 */
#include "Game/Character/Conditions/RayCastConditions.h"

#include "Base/Matrix.h"
#include "Game/Animation/States/StateKeys.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterMotion.h"
#include "Game/Character/CharacterRaycastFilter.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Character/States/StateOwner.h"
#include "Graphics/CameraManager.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace NAnimationSystem
{
namespace
{
// Groups the two query arguments in which the callers differ: the forward fan passes {0, false}
// and the single ray {1, true}.
struct SRayOptions
{
    uint8_t flag;
    bool includeLayers;
};

// Through the physics world's query interface, which serialises access;
// no world answers no hit.
bool CastConditionRay(const CVector3f& origin, const CVector3f& direction, float length, SRayOptions options)
{
    const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    // Counts as a miss, so a condition with IsCloser clear holds while there is no physics world.
    if (!physics)
        return false;
    SPfxRayResult result;
    return physics->CastRay(SPfxRay{origin, direction}, 0.0f, length, result, options.flag,
                            options.includeLayers, nullptr, 0);
}

// As above, hits on the character's own body left out; the hit fraction
// is written when a ray hits.
bool CastCharacterRay(const CGameCharacter& character, const CVector3f& origin, const CVector3f& direction,
                      float length, float& fraction)
{
    const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    if (!physics)
        return false;
    CCharacterRaycastFilter filter(&character);
    SPfxRayResult result;
    if (!physics->CastRay(SPfxRay{origin, direction}, 0.0f, length, result, 0, false, 0, filter))
        return false;
    // Written on a hit alone. It is a share of the cast length, so callers multiply it by that
    // length to get a distance.
    fraction = result.fraction;
    return true;
}

// The fan's step from the start (0) to the stop (1); a single ray takes the
// start direction.
float FanStep(int32_t ray, int32_t rays)
{
    // Dividing by rays - 1 lets the last ray reach the stop direction: 5 rays give 0, 0.25, 0.5,
    // 0.75 and 1. A single ray would divide zero by zero.
    return rays > 1 ? static_cast<float>(ray) / static_cast<float>(rays - 1) : 0.0f;
}

constexpr float kFanDegreesToRadians = std::numbers::pi_v<float> / 180.0f;

// Takes the rows as the character's axes and leaves the translation out, so it suits directions
// and offsets but not positions. The vector (0, 0, -1) becomes minus the third row, which is
// straight ahead.
CVector3f RotateByRows(const CMatrix4f& transform, const CVector3f& v)
{
    return transform.GetRow(0) * v.x + transform.GetRow(1) * v.y + transform.GetRow(2) * v.z;
}

CVector3f NormalisedOrSame(const CVector3f& v)
{
    // A zero vector has no direction and comes back unchanged instead of being divided by zero.
    const float length = v.Length();
    return length > 0.0f ? v * (1.0f / length) : v;
}
} // namespace

bool CForwardRayCastFanCondition::Evaluate(CStateMachineInstance& instance) const
{
    const NCharacterSystem::CCharacterBase* base = GetOwnerCharacterBase(instance);
    if (!base)
        return false;
    const CMatrix4f& transform = base->GetWorldTransform();
    const CVector3f origin = transform.GetTranslation() + CVector3f(0.0f, 0.25f, 0.0f);
    const CVector3f z = transform.GetRow(2);
    // The character faces along its negative z row. Dropping the height keeps the fan's first ray
    // level when the body is tilted.
    const CVector3f forward = NormalisedOrSame(CVector3f(-z.x, 0.0f, -z.z));
    const CVector3f down(0.0f, -1.0f, 0.0f);
    for (int32_t ray = 0; ray < m_rays; ++ray)
    {
        // One ray goes straight ahead.
        const float g = FanStep(ray, m_rays);
        // The mix is linear and then normalised, so the rays are not evenly spaced in angle. With
        // 10 rays the second has g = 1/9 and points about 7 degrees down, while the step across
        // the middle is nearly 13 degrees.
        const CVector3f direction = NormalisedOrSame(forward * (1.0f - g) + down * g);
        if (CastConditionRay(origin, direction, m_distance, {0, false}))
            return m_isCloser;
    }
    // Also the answer for a ray count of zero or less, as the loop then casts nothing.
    return !m_isCloser;
}

void CForwardRayCastFanCondition::Load(const CPropertyContainerIdString& container)
{
    ReadFloatKey(container, "Distance", m_distance);
    ReadFlagKey(container, "IsCloser", m_isCloser);
    ReadIntKey(container, "Rays", m_rays);
}

void CForwardRayCastFanCondition::Save(CPropertyContainerIdString& container) const
{
    WriteFloatKey(container, "Distance", m_distance);
    WriteFlagKey(container, "IsCloser", m_isCloser);
    WriteIntKey(container, "Rays", m_rays);
}

bool CRayCastCondition::Evaluate(CStateMachineInstance& instance) const
{
    const NCharacterSystem::CCharacterBase* base = GetOwnerCharacterBase(instance);
    if (!base)
        return false;
    const CMatrix4f& transform = base->GetWorldTransform();
    // With its flag clear, the direction or offset is taken along the world's axes instead of the
    // character's.
    const CVector3f direction = m_rotateDirection ? RotateByRows(transform, m_direction) : m_direction;
    const CVector3f offset = m_rotateOffset ? RotateByRows(transform, m_offset) : m_offset;
    const bool hit = CastConditionRay(transform.GetTranslation() + offset, direction, m_distance, {1, true});
    // True for a hit with the flag set and for a miss with it clear.
    return hit == m_isCloser;
}

void CRayCastCondition::Load(const CPropertyContainerIdString& container)
{
    ReadVec3Key(container, "Direction", m_direction);
    ReadVec3Key(container, "Offset", m_offset);
    ReadFloatKey(container, "Distance", m_distance);
    ReadFlagKey(container, "IsCloser", m_isCloser);
    ReadFlagKey(container, "DoRotateOffset", m_rotateOffset);
    ReadFlagKey(container, "DoRotateDirection", m_rotateDirection);
}

void CRayCastCondition::Save(CPropertyContainerIdString& container) const
{
    WriteVec3Key(container, "Direction", m_direction);
    WriteVec3Key(container, "Offset", m_offset);
    WriteFloatKey(container, "Distance", m_distance);
    WriteFlagKey(container, "IsCloser", m_isCloser);
}

bool CRayCastFanCondition::Evaluate(CStateMachineInstance& instance) const
{
    const CGameCharacter* character = Character(instance);
    if (!character)
        return false;
    const CMatrix4f& transform = character->GetBase().GetWorldTransform();
    CVector3f offset = m_offset;
    // Pitch lies in the y-z plane, with the cosine along up and the sine along z. The default
    // start (0, 0, -1) is thus straight ahead and the default stop (0, -1, 0) straight down.
    CVector3f start(0.0f, m_startCos, m_startSin);
    CVector3f stop(0.0f, m_stopCos, m_stopSin);
    if (m_useCharacterUpVector)
    {
        offset = RotateByRows(transform, offset);
        start = RotateByRows(transform, start);
        stop = RotateByRows(transform, stop);
    }
    else
    {
        // Heading only: the character's x axis laid flat.
        const CVector3f up(0.0f, 1.0f, 0.0f);
        // For an x axis of (1, 0, 0) the cross product with up is (0, 0, 1). This vector therefore
        // lies along the character's z axis, and a negative z component points ahead, as in the
        // other branch.
        const CVector3f forward = NormalisedOrSame(CVector3f::Cross(transform.GetRow(0), up));
        const CVector3f right = NormalisedOrSame(CVector3f::Cross(up, forward));
        const auto turn = [&](const CVector3f& v) { return right * v.x + up * v.y + forward * v.z; };
        offset = turn(offset);
        start = turn(start);
        stop = turn(stop);
    }
    const CVector3f origin = transform.GetTranslation() + offset;
    for (int32_t ray = 0; ray < m_rays; ++ray)
    {
        const float g = FanStep(ray, m_rays);
        float fraction = 0.0f;
        // The fraction is required by the helper but not used, since any hit within the distance
        // settles the test.
        if (CastCharacterRay(*character, origin, NormalisedOrSame(stop * g + start * (1.0f - g)), m_distance,
                             fraction))
            return m_isCloser;
    }
    return !m_isCloser;
}

namespace
{
// Turns an angle in degrees into the cosine and sine that Evaluate uses: -90 gives a cosine of
// about 0 and a sine of -1. NaN marks an absent key because any ordinary number, 0 included, is a
// valid angle.
void ReadPitchKey(const CPropertyContainerIdString& container, const char* key, float& cosine, float& sine)
{
    // An absent key keeps the exact default.
    float degrees = std::numeric_limits<float>::quiet_NaN();
    ReadFloatKey(container, key, degrees);
    if (std::isnan(degrees))
        return;
    cosine = std::cos(degrees * kFanDegreesToRadians);
    sine = std::sin(degrees * kFanDegreesToRadians);
}

// Files get the angle between 0 and 180 degrees.
void WritePitchKey(CPropertyContainerIdString& container, const char* key, float cosine)
{
    // Rounding can leave a cosine slightly outside -1 to 1, where acos would return NaN, hence the
    // clamp. A cosine of -1 is written as 180.
    WriteFloatKey(container, key, std::acos(std::clamp(cosine, -1.0f, 1.0f)) / kFanDegreesToRadians);
}
} // namespace

void CRayCastFanCondition::Load(const CPropertyContainerIdString& container)
{
    ReadPitchKey(container, "StartPitchAngleFromUpVector", m_startCos, m_startSin);
    ReadPitchKey(container, "StopPitchAngleFromUpVector", m_stopCos, m_stopSin);
    ReadFloatKey(container, "Distance", m_distance);
    ReadVec3Key(container, "Offset", m_offset);
    ReadFlagKey(container, "IsCloser", m_isCloser);
    ReadFlagKey(container, "UseCharacterUpVector", m_useCharacterUpVector);
    ReadIntKey(container, "Rays", m_rays);
}

void CRayCastFanCondition::Save(CPropertyContainerIdString& container) const
{
    WritePitchKey(container, "StartPitchAngleFromUpVector", m_startCos);
    WritePitchKey(container, "StopPitchAngleFromUpVector", m_stopCos);
    WriteFloatKey(container, "Distance", m_distance);
    WriteVec3Key(container, "Offset", m_offset);
    WriteFlagKey(container, "IsCloser", m_isCloser);
    WriteFlagKey(container, "UseCharacterUpVector", m_useCharacterUpVector);
    WriteIntKey(container, "Rays", m_rays);
}

bool CObjectInFrontCondition::Evaluate(CStateMachineInstance& instance) const
{
    CGameCharacter* character = Character(instance);
    if (!character)
        return false;
    const NCharacterSystem::CCharacterBase& base = character->GetBase();
    const NCharacterSystem::ICharacterAnimationSource* source = base.GetAnimationSource();
    CMatrix4f bone;
    if (!source || !source->GetBoneModelTransform(kRayBone, bone))
        return false;
    const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    const NGraphicsEngine::CCamera* camera = cameras ? cameras->GetRenderCamera() : nullptr;
    if (!camera)
        return false;
    // The bone's transform is relative to the model, so multiplying it by the character's world
    // transform gives the ray's start in the world.
    const CVector3f from = (bone * base.GetWorldTransform()).GetTranslation();
    SCharacterMotion& motion = character->GetMotion();
    // The direction runs from the camera to the aim point, but the ray starts at the bone. It is
    // therefore parallel to the camera's line to that point and need not pass through it.
    const CVector3f direction = NormalisedOrSame(motion.aimPoint - camera->world.GetTranslation());
    float fraction = 0.0f;
    // A miss leaves hitPoint at its earlier value, so it describes this test only after a true
    // result.
    if (!CastCharacterRay(*character, from, direction, m_distanceLimit, fraction))
        return false;
    // A fraction of 0.25 with a limit of 8 places the point 2 units along the ray.
    motion.hitPoint = from + direction * (fraction * m_distanceLimit);
    return true;
}

void CObjectInFrontCondition::Load(const CPropertyContainerIdString& container)
{
    ReadFloatKey(container, "DistanceLimit", m_distanceLimit);
    // Load and Save must keep the same spelling of this key, or a saved value would not be found
    // again.
    ReadFloatKey(container, "AngleInFont", m_angleInFront);
    ReadIntKey(container, "RaysCast", m_raysCast);
}

void CObjectInFrontCondition::Save(CPropertyContainerIdString& container) const
{
    WriteFloatKey(container, "DistanceLimit", m_distanceLimit);
    WriteFloatKey(container, "AngleInFont", m_angleInFront);
    WriteIntKey(container, "RaysCast", m_raysCast);
}

void RegisterRayCastConditionTypes()
{
    CForwardRayCastFanCondition::RegisterType();
    CRayCastCondition::RegisterType();
    CRayCastFanCondition::RegisterType();
    CObjectInFrontCondition::RegisterType();
}

bool UnregisterRayCastConditionTypes()
{
    // All four calls are made before the results are joined, so one failure does not leave later
    // types registered.
    const bool forward = CForwardRayCastFanCondition::UnregisterType();
    const bool ray = CRayCastCondition::UnregisterType();
    const bool fan = CRayCastFanCondition::UnregisterType();
    const bool front = CObjectInFrontCondition::UnregisterType();
    return forward && ray && fan && front;
}
} // namespace NAnimationSystem
