#pragma once
#include "Base/PropertyContainerFwd.h"
#include "SoundLibrary/SoundInterfaces.h"

#include <memory>
#include <vector>

namespace NSoundLibrary
{
class CSMod_Environment;
class IGeometry;

// The listener's acoustic surroundings: a box that follows the listener and
// occludes by the ambience zone and the height above the ground, and
// horizontal planes at the water level that occlude what lies below.
// Geometries are made in the core on first activation.
class CEnvironmentGeometry
{
public:
    struct SWaterPlane
    {
        SGeometryDescription description;
        std::shared_ptr<IGeometry> geometry;
        float heightOffset = 0.0f;
    };

    explicit CEnvironmentGeometry(CSMod_Environment& owner);
    virtual ~CEnvironmentGeometry();

    void Load(const CPropertyContainer& settings);
    void UpdateZoneBox(float targetScale, float zoneOcclusion, float zoneValue);
    void UpdateWaterPlanes(float waterValue);

    // 1 up to 10 units above the ground, nothing above 25, linear between.
    static float HeightFactor(float height);

    const SGeometryDescription& GetBoxDescription() const { return m_box; }
    const std::shared_ptr<IGeometry>& GetBoxGeometry() const { return m_boxGeometry; }
    float GetAppliedScale() const { return m_appliedScale; }
    float GetSmoothedScale() const { return m_smoothedScale; }
    float GetSmoothedOcclusion() const { return m_smoothedOcclusion; }
    const std::vector<SWaterPlane>& GetWaterPlanes() const { return m_waterPlanes; }

private:
    float ListenerHeightAboveGround() const;

    CSMod_Environment& m_owner;
    SGeometryDescription m_box;
    std::shared_ptr<IGeometry> m_boxGeometry;
    float m_appliedScale = 1.0f;
    float m_smoothedScale = 0.0f;
    float m_smoothedOcclusion = 0.0f;
    std::vector<SWaterPlane> m_waterPlanes;
};
} // namespace NSoundLibrary
