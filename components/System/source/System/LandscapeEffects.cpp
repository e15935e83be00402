#include "System/LandscapeEffects.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"

#include <string>

namespace
{
uint32_t EffectsKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

std::vector<int32_t> CLandscapeEffects::ReadMaxGradients(const CPropertyContainer& settings)
{
    std::vector<int32_t> gradients;
    for (int index = 0;; ++index)
    {
        const std::string key = "max_gradient_" + std::to_string(index);
        int32_t value = 0;
        if (!settings.Contains(EffectsKey(key.c_str())) || !settings.GetInt(EffectsKey(key.c_str()), value))
            break;
        gradients.push_back(value);
    }
    return gradients;
}

void CLandscapeEffects::ReadZone(const CPropertyContainer& entry)
{
    int32_t zone = -1;
    if (!entry.Contains(EffectsKey("game_zone_id")) || !entry.GetInt(EffectsKey("game_zone_id"), zone))
        return;
    if (zone < 0 || zone >= kGameZoneCount)
    {
        DebugPrintf("CLandscapeEffects: game zone %d outside 0..15 skipped\n", zone);
        return;
    }
    SZoneEffects& effects = m_zones[size_t(zone)];
    entry.GetFloat(EffectsKey("min_snow_amount"), effects.minSnowAmount);
    entry.GetFloat(EffectsKey("max_snow_amount"), effects.maxSnowAmount);
    entry.GetFloat(EffectsKey("min_precipitation"), effects.minPrecipitation);
    entry.GetFloat(EffectsKey("max_precipitation"), effects.maxPrecipitation);
}

void CLandscapeEffects::SetProperties(const CPropertyContainer& settings)
{
    m_maxGradients = ReadMaxGradients(settings);
    ReadZone(settings);
    for (auto child = settings.FirstChild(); child != settings.End(); child = settings.NextChild(child))
        ReadZone(settings.ChildAt(child));
}

const CLandscapeEffects::SZoneEffects& CLandscapeEffects::GetZone(int zone) const
{
    return m_zones[size_t(zone >= 0 && zone < kGameZoneCount ? zone : 0)];
}
