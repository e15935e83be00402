/*
 * Creates the landscape parts, steps them each frame and lets them go in a fixed order. The frame
 * is split in two: Update places patches and starts their visibility job, then steps the effects
 * and climate zones. UpdateSecondHalf steps the sky, vegetation and water, and finishes the patch
 * work last. Both halves are held back until the systems are marked as running, apart from the
 * setup retry in Update and the first call of the second half. The stream patch manager is made in
 * the constructor because Init hands its pointer to most other parts.
 */
#include "System/Landscape/LandscapeManager.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Base/Vector.h"
#include "Graphics/CameraManager.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/RenderEngine.h"
#include "System/Atmosphere.h"
#include "System/CloudShadowManager.h"
#include "System/Landscape/ClimateZone.h"
#include "System/Landscape/GameZoneMap.h"
#include "System/Landscape/MapTexture.h"
#include "System/Landscape/Patch.h"
#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainData.h"
#include "System/Landscape/TerrainMap.h"
#include "System/Landscape/TerrainRenderBlock.h"
#include "System/Landscape/TerrainTexture.h"
#include "System/Landscape/VegetationManager.h"
#include "System/Landscape/VegetationStreamPatch.h"
#include "System/Landscape/WaterPatchManager.h"
#include "System/Landscape/WaterTexture.h"
#include "System/Weather.h"

namespace
{
using CEffectsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

std::string MasterRootOf(const CPathManager* paths)
{
    return paths ? paths->GetDirectory(CPathManager::KeyOf("MasterRoot")) : std::string();
}

// The viewer: the camera manager's camera, else the world's centre.
CVector3f LandscapeCameraPosition()
{
    if (auto* cameras = NGraphicsEngine::CCameraManager::GetInstance())
        return cameras->GetActiveCamera().world.GetTranslation();
    return CVector3f(0.0f, 0.0f, 0.0f);
}

void MarkSceneUpdated()
{
    if (auto* graphics = NGraphicsEngine::IGraphicsEngine::GetInstance())
        graphics->SetPresentEnabled(true);
}

// Clears the output first, so a missing container or key gives an empty name and not the previous
// one.
void ReadSettingsName(const CPropertyContainer* settings, const char* key, std::string& out)
{
    out.clear();
    const uint32_t id = CPropertyContainer::MakeKey(key);
    if (settings && settings->Contains(id))
        settings->GetString(id, out);
}
} // namespace

CLandscapeManager::CLandscapeManager() : CLandscapeManager(CPathManager::GetInstance()) {}

CLandscapeManager::CLandscapeManager(const CPathManager* paths)
    : m_paths(paths), m_streamPatches(std::make_unique<CStreamPatchManagerInstance>(MasterRootOf(paths)))
{
}

CLandscapeManager::~CLandscapeManager()
{
    // The order matters. Vegetation, patches and water go before the shared vegetation state is
    // shut down, and the parts that were given the stream patch manager's pointer go before that
    // manager does.
    m_vegetation.reset();
    m_patches.reset();
    m_water.reset();
    // Shutdown is paired with the Initialize call in Init, so a manager that was never initialised
    // skips it.
    if (m_vegetationInitialized)
        CVegetationPatch::Shutdown();
    m_vegetationHandler.reset();
    m_terrainData.reset();
    m_terrainMap.reset();
    m_waterTexture.reset();
    m_terrainTexture.reset();
    m_mapTexture.reset();
    m_climateZone.reset();
    m_gameZoneMap.reset();
    m_streamPatches.reset();
    m_atmosphere.reset();
}

// Returns true even when terrain rendering could not be set up yet; m_patchesReady records that,
// and Update tries again.
bool CLandscapeManager::Init(const CPropertyContainer* settings)
{
    PROFILE_SCOPE("CLandscapeManager::Init", "LANDSCAPE");
    CStreamPatchManagerBase* manager = m_streamPatches.get();
    m_climateZone = std::make_unique<CClimateZone>();
    m_climateZone->Init();
    m_terrainTexture = std::make_unique<CTerrainTexture>(manager);
    m_waterTexture = std::make_unique<CWaterTexture>(manager);
    m_terrainMap = std::make_unique<CTerrainMap>(manager, m_paths);
    m_terrainData = std::make_unique<CTerrainData>(manager);
    m_mapTexture = std::make_unique<CMapTexture>(manager);
    m_gameZoneMap = std::make_unique<CGameZoneMap>(manager);
    // The six parts above are handed the stream patch manager before it reads its global data;
    // keep them ahead of this call.
    m_streamPatches->ReadGlobalData();
    m_water = std::make_unique<CWaterPatchManager>();
    m_water->Init();
    m_patches = std::make_unique<CPatchManager>();
    m_vegetation = std::make_unique<CVegetationManager>();
    m_vegetationHandler = std::make_unique<CVegetationHandler>(manager);
    m_patchesReady = CPatch::Init();
    if (m_patchesReady)
        m_water->ListReflectedPasses();
    ReadSettingsName(settings, "terrain_settings", m_terrainSettingsName);
    // The complexity is read here once, so setting it later does not reach the vegetation through
    // this manager.
    CVegetationPatch::Initialize(m_sceneComplexity);
    m_vegetationInitialized = true;
    m_atmosphere = std::make_unique<CAtmosphere>(m_paths);
    if (m_vegetation)
        m_vegetation->Init(settings);
    m_atmosphere->SetTerrainLoaded(m_terrainMap != nullptr);
    // A cloud-shadow manager made later asks for the wind itself.
    if (CCloudShadowManager* shadows = CCloudShadowManager::GetInstance())
        shadows->SetWindDirection(kCloudShadowWindAngle);
    m_effects.SetSun(m_atmosphere->GetSun());
    // This overwrites m_effectsSettingsName, and empties it when the key is missing, so a name set
    // before Init does not survive.
    ReadSettingsName(settings, "landscape_effects_settings", m_effectsSettingsName);
    if (!m_effectsSettingsName.empty())
        ReloadEffects();
    const CClimateZone& climate = *m_climateZone;
    DebugPrintf(
        "CLandscapeManager: %d climate zones, %d texture zones, %d meta materials, climate map %dx%d\n",
        int(climate.GetZones().size()), int(climate.GetTextureZones().size()),
        int(climate.GetMaterials().size()), m_climateZone->GetClimateMap().width,
        m_climateZone->GetClimateMap().height);
    return true;
}

void CLandscapeManager::Shutdown()
{
    // The effects were given the atmosphere's sun in Init, so they must drop it before the
    // atmosphere is destroyed.
    m_effects.SetSun(nullptr);
    m_atmosphere.reset();
}

void CLandscapeManager::ReloadEffects()
{
    // The flag is global, so the old value is kept and put back at the end; an early return added
    // in between would leave it changed for other file reads.
    const bool syncLoadLock = NLibrary::g_syncLoadLock;
    NLibrary::g_syncLoadLock = false;
    DebugPrintf("\n-- Enabling CFile sync reading at LINE %d FILE '%s' --\n-- Reason: '%s'.\n", 360,
                "components/System/source/System/Landscape/LandscapeManager",
                "Reloading LandscapeEffect settings");
    const std::string path = m_paths ? m_paths->GetFullPath(m_effectsSettingsName) : m_effectsSettingsName;
    CPropertyContainer container;
    CEffectsFile file;
    // When the load fails, the effects and the day parameters keep their former values.
    if (file.Load(path, container, 1))
    {
        m_effects.SetProperties(container);
        if (m_atmosphere)
            m_atmosphere->ReadDayParameters(container);
    }
    NLibrary::g_syncLoadLock = syncLoadLock;
}

float CLandscapeManager::GetZoneValueAt(const CVector3f& position) const
{
    // Bits 2 to 5 of the byte pick one of 16 zones and the top two bits pick a blend in thirds;
    // the low two bits are ignored here. For example 0x94 gives zone 5 and blend 2/3, so a zone
    // with amounts 0.2 to 0.8 returns 0.6.
    const uint8_t byte = GetGameZoneByte(position);
    const CLandscapeEffects::SZoneEffects& zone = m_effects.GetZone((byte >> 2) & 15);
    const float blend = static_cast<float>(byte >> 6) / 3.0f;
    return zone.minSnowAmount + blend * (zone.maxSnowAmount - zone.minSnowAmount);
}

void CLandscapeManager::Update()
{
    // Until terrain rendering is set up, each call only tries that. Without
    // a render engine there is nothing to wait for, and the rest runs.
    if (m_patches && !m_patchesReady)
    {
        m_patchesReady = CPatch::Init();
        // Init could not list the reflected passes while the patches were not ready, so it is done
        // here once the retry succeeds.
        if (m_patchesReady && m_water)
        {
            m_water->Init();
            m_water->ListReflectedPasses();
        }
        // With a render engine the call ends here even if the retry has just succeeded, so the
        // first real update comes with the next call.
        if (NGraphicsEngine::IRenderEngine::GetInstance())
            return;
    }
    PROFILE_SCOPE("CLandscapeManager::Update", "LANDSCAPE");
    if (!m_systemsRunning)
        return;
    UpdatePatches();
    m_effects.Update(LandscapeCameraPosition());
    MarkSceneUpdated();
    if (m_climateZone)
        m_climateZone->Update(LandscapeCameraPosition());
}

void CLandscapeManager::UpdatePatches()
{
    // This can be reached with patches not ready when there is no render engine; the effects and
    // climate zones still get their step.
    if (!m_patches || !m_patchesReady)
        return;
    const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    // A default camera stands in when there is no camera manager.
    NGraphicsEngine::CCamera origin;
    const NGraphicsEngine::CCamera& camera = cameras ? cameras->GetActiveCamera() : origin;
    // The visibility job works from a copy of the type's boxes, so the
    // type's step may follow it.
    m_patches->Update(camera);
    if (auto* type = NGraphicsEngine::GetTerrainRenderBlockType())
    {
        const CVector3f position = camera.world.GetTranslation();
        const float at[3] = {position.x, position.y, position.z};
        type->UpdateFrame(at, camera.ComputeZoomFactor(), m_frame++);
    }
}

void CLandscapeManager::FinishPatches()
{
    if (!m_patches)
        return;
    // Idle is sampled before and after finishing, so the report is tied to the change from busy to
    // idle. A manager that had nothing to place does not use up its single report.
    const bool placedBefore = !m_patches->IsIdle();
    m_patches->FinishUpdate();
    // Once the ring around the view is complete, say what it draws.
    if (!m_drawnReported && placedBefore && m_patches->IsIdle())
    {
        m_drawnReported = true;
        DebugPrintf("CPatchManager: %s\n", m_patches->DescribeDrawn().c_str());
        if (m_water)
            DebugPrintf("CWaterPatchManager: %d water patches placed\n", CWaterPatchManager::GetPlacedCount());
    }
}

void CLandscapeManager::UpdateWater()
{
    if (!m_water)
        return;
    const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    NGraphicsEngine::CCamera origin;
    const NGraphicsEngine::CCamera& camera = cameras ? cameras->GetActiveCamera() : origin;
    // A paused or missing clock gives the water a tiny step instead of zero. The frame counter is
    // still passed on while paused.
    float frameTime = 1e-06f;
    uint32_t steps = 0;
    if (const Base::CClock* clock = Base::CClock::GetInstance())
    {
        if (!clock->IsPaused())
            frameTime = clock->GetFrameTime();
        steps = clock->GetFrameCounter();
    }
    m_water->Update(camera, frameTime, steps);
}

void CLandscapeManager::UpdateSecondHalf()
{
    PROFILE_SCOPE("CLandscapeManager::Update", "LANDSCAPE");
    // The flag is set before the running test, so exactly one call gets through while the systems
    // are not yet running.
    const bool first = !m_secondHalfCalled;
    m_secondHalfCalled = true;
    if (!m_systemsRunning && !first)
        return;
    if (m_atmosphere)
        m_atmosphere->Update();
    if (m_vegetation)
        m_vegetation->Update(LandscapeCameraPosition());
    MarkSceneUpdated();
    UpdateWater();
    // Last: the visibility job the first half started ran beside the rest.
    FinishPatches();
}

namespace
{
// Covers both a missing atmosphere and one without a weather, so the wind getters need a single
// null test.
const CWeather* WindWeather(const CAtmosphere* atmosphere)
{
    return atmosphere && atmosphere->GetWeather() ? atmosphere->GetWeather() : nullptr;
}
} // namespace

float CLandscapeManager::GetWindStrength() const
{
    const CWeather* weather = WindWeather(m_atmosphere.get());
    return weather ? weather->windSpeed : 0.0f;
}

CVector3f CLandscapeManager::GetWindDirection() const
{
    const CWeather* weather = WindWeather(m_atmosphere.get());
    return weather ? weather->windDirection : CVector3f();
}
