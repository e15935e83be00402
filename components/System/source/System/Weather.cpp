#include "System/Weather.h"

void CWeather::Strike(const CVector3f& position) const
{
    if (m_lightning)
        m_lightning(position, m_lightningContext);
}
