/*
 * Tests the surroundings of a state machine's owner by casting rays into the physics world. Each
 * evaluation takes origin and direction from the owner's current world transform, casts through
 * one shared helper, and lets the IsCloser flag choose whether a hit or a miss counts as true.
 * Without an owner the answer is false whatever the flag says.
 */
#include "Game/Animation/Conditions/RayCastConditions.h"

#include "Base/Matrix.h"
#include "Game/Animation/States/StateKeys.h"
#include "Game/Animation/States/StateOwner.h"
#include "Game/Character/CharacterBase.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"

namespace NAnimationSystem
{
namespace
{
struct SRayOptions
{
    uint8_t flag;
    bool includeLayers;
};

// Through the physics world's query interface, which serialises access;
// no world answers no hit.
bool CastConditionRay(const CVector3f& origin, const CVector3f& direction, float length, SRayOptions options)
{
    // With no physics world, a condition whose IsCloser flag is cleared therefore comes out true.
    const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    if (!physics)
        return false;
    SPfxRayResult result;
    return physics->CastRay(SPfxRay{origin, direction}, 0.0f, length, result, options.flag,
                            options.includeLayers, nullptr, 0);
}

// Leaves out the translation row, so a vector is turned with the owner but not moved: (0, 0, -1)
// becomes the negated third row.
CVector3f RotateByRows(const CMatrix4f& transform, const CVector3f& v)
{
    return transform.GetRow(0) * v.x + transform.GetRow(1) * v.y + transform.GetRow(2) * v.z;
}

// A zero vector comes back unchanged, which avoids a division by zero.
CVector3f NormalisedOrSame(const CVector3f& v)
{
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
    // Forward is the negated third row with its height removed, so an owner pitched up or down
    // still starts the fan level.
    const CVector3f forward = NormalisedOrSame(CVector3f(-z.x, 0.0f, -z.z));
    const CVector3f down(0.0f, -1.0f, 0.0f);
    // The fan runs from straight ahead to straight down, both ends included: 3 rays get g = 0, 0.5
    // and 1, the middle one 45 degrees down. Normalising the mix keeps the reach equal for all
    // rays. The first hit settles the answer and skips the rest; a count of 0 or less casts
    // nothing and counts as a miss.
    for (int32_t ray = 0; ray < m_rays; ++ray)
    {
        // One ray goes straight ahead.
        const float g = m_rays > 1 ? static_cast<float>(ray) / static_cast<float>(m_rays - 1) : 0.0f;
        const CVector3f direction = NormalisedOrSame(forward * (1.0f - g) + down * g);
        if (CastConditionRay(origin, direction, m_distance, {0, false}))
            return m_isCloser;
    }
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
    // Each vector is read in the owner's axes if its flag is set, otherwise in world axes.
    const CVector3f direction = m_rotateDirection ? RotateByRows(transform, m_direction) : m_direction;
    const CVector3f offset = m_rotateOffset ? RotateByRows(transform, m_offset) : m_offset;
    const bool hit = CastConditionRay(transform.GetTranslation() + offset, direction, m_distance, {1, true});
    // True for a hit with the flag set and for a miss with it cleared.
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

void RegisterRayCastConditionTypes()
{
    CForwardRayCastFanCondition::RegisterType();
    CRayCastCondition::RegisterType();
}

bool UnregisterRayCastConditionTypes()
{
    // Both results are stored before they are combined; joining the calls directly with && would
    // leave the second type registered whenever the first call failed.
    const bool fan = CForwardRayCastFanCondition::UnregisterType();
    const bool ray = CRayCastCondition::UnregisterType();
    return fan && ray;
}
} // namespace NAnimationSystem
