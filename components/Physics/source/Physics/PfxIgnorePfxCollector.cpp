#include "Physics/PfxIgnorePfxCollector.h"

#include "Physics/PfxInstance.h"

void CPfxIgnorePfxCollector::AddHit(const NPlatform::SPhysicsCastHit& hit)
{
    // The swept shape belongs to no object, so only the hit side can carry it.
    if (m_ignore && GetPfxInstance(hit.object) == m_ignore)
        return;
    if (m_hasHit && hit.fraction >= m_hit.fraction)
        return;
    m_hasHit = true;
    m_hit = hit;
}
