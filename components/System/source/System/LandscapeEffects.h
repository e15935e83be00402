#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "Base/PropertyContainerFwd.h"
class CAtmosphere;

// The landscape's effect settings per game zone. So far the snow and
// precipitation ranges and the gradient list; the rest comes with the sky.
class CLandscapeEffects
{
public:
    static constexpr int kGameZoneCount = 16;

    struct SZoneEffects
    {
        float minSnowAmount = 0.0f;
        float maxSnowAmount = 0.0f;
        float minPrecipitation = 1.0f;
        float maxPrecipitation = 1.0f;
    };

    // The "game_zone_id" entries of the container (children and the
    // container itself), each filling its zone's record.
    void SetProperties(const CPropertyContainer& settings);
    // "max_gradient_0", "max_gradient_1", ... up to the first missing key.
    static std::vector<int32_t> ReadMaxGradients(const CPropertyContainer& settings);

    void SetAtmosphere(CAtmosphere* atmosphere) { m_atmosphere = atmosphere; }
    CAtmosphere* GetAtmosphere() const { return m_atmosphere; }
    void Update() {}

    // Zones outside 0..15 read zone 0.
    const SZoneEffects& GetZone(int zone) const;
    const std::vector<int32_t>& GetMaxGradients() const { return m_maxGradients; }

private:
    void ReadZone(const CPropertyContainer& entry);

    std::array<SZoneEffects, kGameZoneCount> m_zones{};
    std::vector<int32_t> m_maxGradients;
    CAtmosphere* m_atmosphere = nullptr;
};
