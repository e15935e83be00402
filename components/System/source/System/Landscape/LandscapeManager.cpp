#include "System/Landscape/LandscapeManager.h"

#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "System/Landscape/GameZoneMap.h"
#include "System/Landscape/MapTexture.h"
#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainData.h"
#include "System/Landscape/TerrainMap.h"

namespace
{
std::string MasterRootOf(const CPathManager* paths)
{
    return paths ? paths->GetDirectory(CPathManager::KeyOf("MasterRoot")) : std::string();
}
} // namespace

CLandscapeManager::CLandscapeManager() : CLandscapeManager(CPathManager::GetInstance()) {}

CLandscapeManager::CLandscapeManager(const CPathManager* paths)
    : m_paths(paths), m_streamPatches(std::make_unique<CStreamPatchManagerInstance>(MasterRootOf(paths)))
{
}

CLandscapeManager::~CLandscapeManager()
{
    m_terrainData.reset();
    m_terrainMap.reset();
    m_mapTexture.reset();
    m_gameZoneMap.reset();
    m_streamPatches.reset();
}

bool CLandscapeManager::Init(const CPropertyContainer* settings)
{
    (void)settings;
    PROFILE_SCOPE("CLandscapeManager::Init", "LANDSCAPE");
    CStreamPatchManagerBase* manager = m_streamPatches.get();
    m_terrainMap = std::make_unique<CTerrainMap>(manager, m_paths);
    m_terrainData = std::make_unique<CTerrainData>(manager);
    m_mapTexture = std::make_unique<CMapTexture>(manager);
    m_gameZoneMap = std::make_unique<CGameZoneMap>(manager);
    m_streamPatches->ReadGlobalData();
    return true;
}
