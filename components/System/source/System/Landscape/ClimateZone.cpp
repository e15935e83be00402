#include "System/Landscape/ClimateZone.h"

#include <cstddef>

CVegetationSet* CClimateZone::GetVegetationSet(int zone)
{
    if (zone < 0 || zone >= kZoneCount)
        return nullptr;
    return &m_vegetationSets[std::size_t(zone)];
}
