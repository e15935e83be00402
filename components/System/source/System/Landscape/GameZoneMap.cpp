/*
 * Reads a grid of zone bytes for each streamed patch and turns a world position into a patch plus
 * a cell to look one up.
 */
#include "System/Landscape/GameZoneMap.h"

#include "Base/Profiler.h"
#include "Base/Stream.h"
#include "Base/Vector.h"

bool CGameZoneMapStreamPatch::Read(NLibrary::CStream& stream)
{
    return NPatchFile::ReadExactly(stream, zone.data(), zone.size());
}

CGameZoneMap::CGameZoneMap(CStreamPatchManagerBase* manager)
    : CStreamPatchHandler<CGameZoneMapStreamPatch>(manager, E_SECTION_GAME_ZONE_MAP)
{
    PROFILE_SCOPE("CGameZoneMap::CGameZoneMap", "LANDSCAPE");
    // Until this runs, the free GetGameZoneByte finds no instance and returns 0.
    SetInstance(this);
}

uint8_t CGameZoneMap::GetGameZoneByte(const CVector3f& position) const
{
    const NPatchGrid::SPatchPosition p = NPatchGrid::WorldToPatch(position.x, position.z);
    // Fractions of 0.5 and 0.25 give cx 32, cz 16 and index 1056; an fx of 1 would spill into the
    // next row.
    const int cx = static_cast<int>(64.0f * p.fx);
    const int cz = static_cast<int>(64.0f * p.fz);
    return GetPatchAt(p.px, p.pz).zone[static_cast<size_t>(cx + 64 * cz)];
}

uint8_t GetGameZoneByte(const CVector3f& position)
{
    const CGameZoneMap* map = CGameZoneMap::GetInstance();
    return map ? map->GetGameZoneByte(position) : 0;
}
