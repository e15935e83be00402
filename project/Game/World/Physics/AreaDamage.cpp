/*
 * Stores a damage volume's settings, with the switch and the target classes packed into one flag
 * byte.
 */
#include "Game/World/Physics/AreaDamage.h"

void CAreaDamage::PostLoad()
{
    CGameObject::PostLoad();
    m_postLoaded = true;
    // Setting the same state again makes a volume that was enabled before loading request its
    // update.
    SetEnabled(IsEnabled());
}

bool CAreaDamage::Update(float dt)
{
    (void)dt;
    return false;
}

bool CAreaDamage::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

void CAreaDamage::SetEnabled(bool enabled)
{
    if (enabled)
        m_volumeFlags = uint8_t(m_volumeFlags | kFlagEnabled);
    else
        m_volumeFlags = uint8_t(m_volumeFlags & ~kFlagEnabled);
    if (enabled)
        RequestUpdate();
}

void CAreaDamage::SetDamage(float minDamage, float maxDamage)
{
    m_minDamage = minDamage;
    m_maxDamage = maxDamage;
}

void CAreaDamage::SetTargetClasses(uint8_t classes)
{
    // Shifted past the enabled bit, which is kept: classes 0x05 on an enabled volume gives 0x0b.
    m_volumeFlags = uint8_t((m_volumeFlags & kFlagEnabled) | ((classes & 0x0f) << 1));
}
