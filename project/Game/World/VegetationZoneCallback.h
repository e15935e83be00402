#pragma once
#include "GameSystem/Resources/ResourceContainer.h"
#include "System/Landscape/ClimateZone.h"

#include <array>
#include <cstdint>
#include <string>

class IResourceWorld;

// Loads the vegetation file of each climate zone as the landscape enters it
// and lets it go when the zone is left.
class CVegetationZoneCallback : public CClimateZone::IClimateZoneCallback
{
public:
    static constexpr int kZoneCount = CClimateZone::kZoneCount;
    enum EZoneState : int32_t
    {
        E_ZONE_IDLE = 0,
        E_ZONE_LOADING = 1,
        E_ZONE_LOADED = 2,
    };

    // The world receives what the files create; null for none.
    explicit CVegetationZoneCallback(IResourceWorld* world = nullptr);
    ~CVegetationZoneCallback() override;

    // "climate\zone_N\vegetation_N.bl", or "_LOW.bl" when the landscape's
    // high-detail vegetation is off.
    static std::string GetZoneFileName(int zone);

    void LoadZone(int zone) override;
    void ReleaseZone(int zone) override;
    void ReleaseAll() override;
    // Polls the loading zones; each load that completes refreshes the sets of
    // all loaded zones.
    void Update() override;

    // Idle outside 0..7.
    int32_t GetZoneState(int zone) const;
    // Null before the zone's first load.
    const CResourceContainer* GetZoneContainer(int zone) const;

private:
    struct SZone
    {
        TRefPtr<CResourceContainer> container;
        int32_t state = E_ZONE_IDLE;
    };
    static bool IsZone(int zone) { return zone >= 0 && zone < kZoneCount; }
    void RefreshLoadedZones();

    IResourceWorld* m_world;
    std::array<SZone, kZoneCount> m_zones;
};
