/*
 * Keeps its own copy of the matrix: SetTransform passes it to the base class and stores it, and
 * GetTransform answers from that copy. A hit hands on its damage and ray, without a push.
 */
#include "Game/World/Physics/AnimatedRigidObject.h"

#include "Base/Debug.h"
#include "Game/World/Physics/Damageable.h"

CAnimatedRigidObject::CAnimatedRigidObject() { SetRigidFlag(kDynamic, true); }

void CAnimatedRigidObject::SetProperties(const CPropertyContainer& node)
{
    (void)node;
    DebugPrintf("CAnimatedRigidObject::SetProperties is deprecate - returns\n");
}

bool CAnimatedRigidObject::Update(float dt)
{
    UpdateRigid(dt);
    return true;
}

void CAnimatedRigidObject::SetTransform(const CMatrix4f& matrix)
{
    CSimpleRigidObject::SetTransform(matrix);
    m_stored = matrix;
}

bool CAnimatedRigidObject::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_stored;
    return true;
}

bool CAnimatedRigidObject::OnHit(const void* hitRecord, IPfxInstance* source, bool& stop)
{
    // No impulse: only the damage, to a breakable body's entry.
    (void)source;
    // Set before the null test, so the caller gets a defined value even without a hit record.
    stop = false;
    if (const auto* hit = static_cast<const SPhysicsHit*>(hitRecord))
        PassDamageToBody(hit->damage.amount, hit->ray);
    return true;
}
