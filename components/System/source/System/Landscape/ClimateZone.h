#pragma once
#include "Base/AppSystem.h"
#include "System/Landscape/VegetationSet.h"

#include <array>

// The climate zones of the landscape. It grows with the zone maps and their
// textures; so far it holds the game's zone callback and the vegetation set
// of each zone.
class CClimateZone : public CSingle<CClimateZone>
{
public:
    static constexpr int kZoneCount = 8;

    // What the game does as the camera moves between climate zones.
    class IClimateZoneCallback
    {
    public:
        virtual ~IClimateZoneCallback() = default;
        virtual void LoadZone(int zone) = 0;
        virtual void ReleaseZone(int zone) = 0;
        virtual void ReleaseAll() = 0;
        virtual void Update() = 0;
    };

    // Not owned; null for none.
    void SetCallback(IClimateZoneCallback* callback) { m_callback = callback; }
    IClimateZoneCallback* GetCallback() const { return m_callback; }

    // Null outside 0..7.
    CVegetationSet* GetVegetationSet(int zone);

private:
    IClimateZoneCallback* m_callback = nullptr;
    std::array<CVegetationSet, kZoneCount> m_vegetationSets;
};
