/*
 * Drives a custom vehicle through a physics step, where the component steps on whatever state the
 * owner's hook leaves.
 */
#include "Physics/PfxCustomAction.h"

#include "Physics/PfxVehicle.h"
#include "platform/Physics/PhysicsObjects.h"

CCustomAction::CCustomAction(CPfxVehicle& owner, std::shared_ptr<pfxCustomVehicle> component)
    : m_owner(owner), m_component(std::move(component))
{
}

// Leaves the world while m_component still exists; members go after this body.
CCustomAction::~CCustomAction() { RemoveFromWorld(); }

void CCustomAction::Apply(float dt)
{
    const auto& chassis = m_owner.GetRigidBody();
    if (!chassis || chassis->GetMotionType() != NPlatform::EMotionType::Dynamic)
        return; // keyframed or fixed: the vehicle is carried, not driven
    m_owner.OnPhysicsStep(dt);
    if (m_component)
        m_component->Step(dt);
}
