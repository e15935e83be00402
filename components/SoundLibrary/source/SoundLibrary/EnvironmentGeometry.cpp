/*
 * Models what blocks sound around the listener with one box and a set of horizontal planes. Load
 * turns settings into plain descriptions, and the two update methods make geometries from them
 * when first needed, then move, scale or switch them. Load therefore has to come before the
 * updates. The box's scale and occlusion approach their targets a step per UpdateZoneBox call,
 * with no elapsed time involved, so the call rate sets their speed.
 */
#include "SoundLibrary/EnvironmentGeometry.h"

#include "Base/PropertyContainer.h"
#include "SoundLibrary/SModEnvironment.h"
#include "SoundLibrary/SoundSystemCore.h"
#include "SoundLibrary/SoundUtilities.h"

namespace NSoundLibrary
{
namespace
{
uint32_t GeometryKey(const char* name) { return CPropertyContainer::MakeKey(name); }

std::shared_ptr<IGeometry> MakeGeometry(const SGeometryDescription& description)
{
    // Without a core the result is null, which the update methods take as not made yet.
    CSoundSystemCore* core = CSoundSystemCore::GetInstance();
    return core ? core->CreateGeometry(description, CVector3f()) : nullptr;
}
} // namespace

CEnvironmentGeometry::CEnvironmentGeometry(CSMod_Environment& owner) : m_owner(owner) { m_box.doubleSided = true; }

CEnvironmentGeometry::~CEnvironmentGeometry() = default;

void CEnvironmentGeometry::Load(const CPropertyContainer& settings)
{
    // Used as they stand when zone_box is not a child container, which gives a box from -1 to 1 on
    // each axis.
    float width = 2.0f;
    float height = 2.0f;
    float depth = 2.0f;
    if (settings.GetEntryKind(GeometryKey("zone_box")) == CPropertyContainer::kEntryChild)
    {
        const CPropertyContainer& box = settings.GetChild(GeometryKey("zone_box"));
        box.GetFloat(GeometryKey("box_width"), width);
        box.GetFloat(GeometryKey("box_height"), height);
        box.GetFloat(GeometryKey("box_depth"), depth);
    }
    m_box.polygons.clear();
    MakeBoxPolygons(m_box.polygons, -width / 2, -height / 2, -depth / 2, width / 2, height / 2, depth / 2);
    m_box.doubleSided = true;

    // Cleared before the early return below, so settings without water_planes leave no planes from
    // an earlier load.
    m_waterPlanes.clear();
    const uint32_t planesKey = GeometryKey("water_planes");
    if (settings.GetEntryKind(planesKey) != CPropertyContainer::kEntryChild)
        return;
    const CPropertyContainer& planes = settings.GetChild(planesKey);
    for (auto it = planes.FirstChild(); it != planes.End(); it = planes.NextChild(it))
    {
        const CPropertyContainer& entry = planes.ChildAt(it);
        SWaterPlane plane;
        float occlusion = 0.0f;
        float size = 200.0f;
        int32_t doubleSided = 1;
        entry.GetFloat(GeometryKey("occlusion"), occlusion);
        entry.GetFloat(GeometryKey("plane_size"), size);
        entry.GetInt(GeometryKey("double_sided"), doubleSided);
        entry.GetFloat(GeometryKey("offset_y"), plane.heightOffset);
        plane.description.directOcclusion = occlusion;
        plane.description.reverbOcclusion = occlusion;
        plane.description.doubleSided = doubleSided != 0;
        plane.description.polygons.resize(1);
        // A plane_size of 200 gives a square from -100 to 100 in x and z at height 0;
        // UpdateWaterPlanes supplies the real height through SetPosition.
        MakeQuadXZ(plane.description.polygons[0], -size / 2, -size / 2, size / 2, size / 2, 0.0f);
        m_waterPlanes.push_back(std::move(plane));
    }
}

float CEnvironmentGeometry::HeightFactor(float height)
{
    if (height <= 10.0f)
        return 1.0f;
    // The slope meets both neighbours without a jump: 10 gives 1, 17.5 gives 0.5 and 25 gives 0.
    if (height <= 25.0f)
        return (25.0f - height) / 15.0f;
    return 0.0f;
}

float CEnvironmentGeometry::ListenerHeightAboveGround() const
{
    CVector3f listener;
    float ground = 0.0f;
    // An unknown listener or terrain height counts as standing on the ground, so HeightFactor
    // returns 1 and the zone's occlusion is not weakened.
    if (!GetListenerPosition(listener) || !m_owner.GetTerrainHeight(listener, ground))
        return 0.0f;
    return listener.y - ground;
}

void CEnvironmentGeometry::UpdateZoneBox(float targetScale, float zoneOcclusion, float zoneValue)
{
    // A zoneValue of 0 passes half of zoneOcclusion and 4 passes all of it (0.5 + 4 / 8 = 1),
    // before the height factor reduces it.
    const float target = HeightFactor(ListenerHeightAboveGround()) * (0.5f + zoneValue / 8.0f) * zoneOcclusion;
    // Once both smoothed values equal their targets exactly, there is nothing left to send to the
    // geometry.
    if (targetScale == m_smoothedScale && target == m_smoothedOcclusion)
        return;
    m_smoothedScale = ApproachValue(m_smoothedScale, targetScale, 0.05f, 0.1f);
    m_smoothedOcclusion = ApproachValue(m_smoothedOcclusion, target, 0.02f, 0.04f);
    m_appliedScale = m_smoothedScale;
    m_box.directOcclusion = m_smoothedOcclusion;
    m_box.reverbOcclusion = m_smoothedOcclusion;
    // The box takes part only while it is scaled above 1 and occludes something; otherwise it is
    // switched off but kept for the next activation.
    if (m_appliedScale > 1.0f && m_smoothedOcclusion > 0.0f)
    {
        if (!m_boxGeometry)
        {
            m_boxGeometry = MakeGeometry(m_box);
            if (!m_boxGeometry)
                return; // tried again at the next activation
            m_boxGeometry->SetFollowListener(true);
        }
        m_boxGeometry->SetActive(true);
        m_boxGeometry->SetScale(CVector3f(m_appliedScale, m_appliedScale, m_appliedScale));
        m_boxGeometry->SetOcclusion(m_box.directOcclusion, m_box.reverbOcclusion);
    }
    else if (m_boxGeometry)
        m_boxGeometry->SetActive(false);
}

void CEnvironmentGeometry::UpdateWaterPlanes(float waterValue)
{
    // Values above 0 and up to 0.1 match neither branch, so the planes keep their state there.
    // This gap stops them from flickering on and off around one limit.
    if (waterValue > 0.1f)
    {
        CVector3f listener;
        GetListenerPosition(listener);
        for (SWaterPlane& plane : m_waterPlanes)
        {
            if (!plane.geometry)
                plane.geometry = MakeGeometry(plane.description);
            if (!plane.geometry)
                continue;
            plane.geometry->SetActive(true);
            // The planes follow the listener in x and z, so a quad of limited size stays around
            // them, while the height depends only on the water level and the plane's offset.
            plane.geometry->SetPosition(
                CVector3f(listener.x, m_owner.GetWaterLevel() + plane.heightOffset, listener.z));
        }
    }
    else if (waterValue == 0.0f)
        for (SWaterPlane& plane : m_waterPlanes)
            if (plane.geometry)
                plane.geometry->SetActive(false);
}
} // namespace NSoundLibrary
