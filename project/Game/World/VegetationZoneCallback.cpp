/*
 * Drives one resource container per climate zone through idle, loading and loaded. LoadZone starts
 * a load, and Update must then be called repeatedly until the container reports that it is loaded,
 * which is when collision is created for the zone's vegetation. ReleaseZone and ReleaseAll unload
 * the containers but keep the container objects for the next load.
 */
#include "Game/World/VegetationZoneCallback.h"

#include "Base/Debug.h"
#include "GameSystem/Resources/ResourceLoader.h"
#include "System/Landscape/LandscapeManager.h"

#include <cstdio>

CVegetationZoneCallback::CVegetationZoneCallback(IResourceWorld* world) : m_world(world) { ReleaseAll(); }

CVegetationZoneCallback::~CVegetationZoneCallback() = default;

std::string CVegetationZoneCallback::GetZoneFileName(int zone)
{
    const CLandscapeManager* landscape = CLandscapeManager::GetInstance();
    // Without a landscape manager the full file is chosen. Zone 3 gives
    // climate\zone_3\vegetation_3.bl, or climate\zone_3\vegetation_3_LOW.bl when the scene
    // complexity is 0.
    const bool highDetail = !landscape || landscape->GetSceneComplexity() != 0;
    char name[96];
    std::snprintf(name, sizeof(name), "climate\\zone_%d\\vegetation_%d%s", zone, zone,
                  highDetail ? ".bl" : "_LOW.bl");
    return name;
}

void CVegetationZoneCallback::LoadZone(int zone)
{
    if (!IsZone(zone))
        return;
    SZone& slot = m_zones[size_t(zone)];
    if (!slot.container)
        slot.container = MakeRef<CResourceContainer>(m_world);
    slot.container->Load(GetZoneFileName(zone), 0, CResourceLoader::kDefaultPriority);
    slot.state = E_ZONE_LOADING;
}

void CVegetationZoneCallback::ReleaseZone(int zone)
{
    if (!IsZone(zone))
        return;
    SZone& slot = m_zones[size_t(zone)];
    // Idle makes Update pass over the zone, even if its load was still running.
    slot.state = E_ZONE_IDLE;
    if (CClimateZone* climate = CClimateZone::GetInstance())
        climate->GetVegetationSet(zone)->ReleaseModels();
    if (slot.container)
        slot.container->Unload();
}

void CVegetationZoneCallback::ReleaseAll()
{
    for (SZone& slot : m_zones)
    {
        if (slot.container)
            slot.container->Unload();
        slot.state = E_ZONE_IDLE;
    }
}

void CVegetationZoneCallback::Update()
{
    for (int zone = 0; zone < kZoneCount; ++zone)
    {
        SZone& slot = m_zones[size_t(zone)];
        if (slot.state != E_ZONE_LOADING || !slot.container)
            continue;
        if (slot.container->GetState() == CResourceContainer::STATE_LOADING)
            slot.container->Update();
        // Asked again because the Update call above may have just finished the load.
        if (slot.container->GetState() != CResourceContainer::STATE_LOADED)
            continue;
        // Must be set before the refresh, which handles only zones marked loaded. If zones 2 and 5
        // finish in one pass, the first refresh covers 2 and the second covers both.
        slot.state = E_ZONE_LOADED;
        RefreshLoadedZones();
        if (CClimateZone* climate = CClimateZone::GetInstance())
        {
            const CVegetationSet& set = *climate->GetVegetationSet(zone);
            DebugPrintf("CVegetationZoneCallback: zone %d vegetation ready, %d of %d types with models, %d with "
                        "collision\n",
                        zone, set.CountModels(), int(set.GetTypes().size()), set.CountCollision());
        }
    }
}

void CVegetationZoneCallback::RefreshLoadedZones()
{
    CClimateZone* climate = CClimateZone::GetInstance();
    if (!climate)
        return;
    for (int zone = 0; zone < kZoneCount; ++zone)
        if (m_zones[size_t(zone)].state == E_ZONE_LOADED)
            climate->GetVegetationSet(zone)->CreateCollision();
}

int32_t CVegetationZoneCallback::GetZoneState(int zone) const
{
    return IsZone(zone) ? m_zones[size_t(zone)].state : int32_t(E_ZONE_IDLE);
}

const CResourceContainer* CVegetationZoneCallback::GetZoneContainer(int zone) const
{
    // Still non-null after a release, since only the contents are unloaded.
    return IsZone(zone) ? m_zones[size_t(zone)].container.Get() : nullptr;
}
