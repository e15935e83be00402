/*
 * Judges ray hits one at a time and keeps the closest that counts. AddHit applies the instance
 * test, then the masks, then the distance; the instance test ends in the virtual AcceptInstance,
 * where the filter kinds differ. The closest hit stays in the filter until Reset.
 */
#include "Physics/RaycastFilter.h"

#include "Physics/PfxInstance.h"

uint32_t GetRayHitMaterialWord(const SPfxRayResult& result)
{
    const NPlatform::CPhysicsShape* shape = result.hitShape;
    if (!shape)
        return 0;
    if (shape->GetShapeKind() == NPlatform::EPhysicsShapeKind::TriangleMesh && result.shapeKey >= 0)
        return shape->GetTriangleWord(result.shapeKey);
    return shape->GetUserWord();
}

// A refused hit returns the old limit, so it does not shorten the ray for what lies behind it.
// Fractions 0.6, 0.3 and 0.4 leave 0.3; of two equal fractions the first stays.
float CRaycastFilter::AddHit(const NPlatform::SPhysicsRayHit& hit)
{
    if (!hit.shape || !PassesIgnoreTest(hit))
        return m_earlyOut;
    const uint32_t word = hit.shape->GetUserWord();
    // One excluded bit is enough to refuse, while the required bits must all be set.
    if ((word & m_excludeMask) != 0 || (word & m_requireMask) != m_requireMask)
        return m_earlyOut;
    if (hit.fraction >= m_earlyOut)
        return m_earlyOut;
    m_earlyOut = hit.fraction;
    m_hit = hit;
    m_hasHit = true;
    return m_earlyOut;
}

bool CRaycastFilter::PassesIgnoreTest(const NPlatform::SPhysicsRayHit& hit)
{
    // An object without an instance counts, and AcceptInstance is not asked.
    IPfxInstance* instance = GetPfxInstance(hit.object);
    if (!instance)
        return true;
    if (instance == m_ignore || instance->IgnoresShape(hit.shape))
        return false;
    m_candidate = hit.object;
    const bool accepted = AcceptInstance(*instance);
    m_candidate = nullptr;
    return accepted;
}

bool CStaticOnlyHeightfieldCollector::AcceptInstance(IPfxInstance& instance) const
{
    return instance.IsOfType(E_PFX_HEIGHT_FIELD);
}

bool CStaticAndKeyFramedOnlyRayHitCollector::AcceptInstance(IPfxInstance& instance) const
{
    if (instance.IsOfType(E_PFX_HEIGHT_FIELD))
        return true;
    if (!instance.IsOfType(E_PFX_RIGID_BODY))
        return false;
    const auto* body = dynamic_cast<const NPlatform::CPhysicsBody*>(GetCandidate());
    return !body || body->GetMotionType() != NPlatform::EMotionType::Dynamic;
}

bool CCharacterOnlyRaycastFilter::AcceptInstance(IPfxInstance& instance) const
{
    return instance.GetOwner() == m_target;
}
