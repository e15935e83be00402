#pragma once
#include "Base/AppSystem.h"
#include "System/LandscapeEffects.h"

#include <cstdint>
#include <memory>
#include <string>

class CStreamPatchManagerInstance;
class CClimateZone;
class CTerrainTexture;
class CWaterTexture;
class CTerrainMap;
class CTerrainData;
class CMapTexture;
class CGameZoneMap;
class CPathManager;
class CAtmosphere;
class CPatchManager;
class CVegetationManager;
class CVegetationHandler;
class CWaterPatchManager;
class CVector3f;

// Streams and draws the terrain around the viewer. Each landscape part is a
// singleton that this manager creates and owns.
class CLandscapeManager : public IAppSystem, public CSingle<CLandscapeManager>
{
public:
    // The cloud shadows' wind, in degrees about the vertical axis.
    static constexpr float kCloudShadowWindAngle = 0.0f;

    // The stream patch manager reads from the path manager's MasterRoot
    // followed by "Terrain\"; without a path manager, from the working folder.
    CLandscapeManager();
    explicit CLandscapeManager(const CPathManager* paths);
    ~CLandscapeManager() override;

    const char* GetName() const override { return "CLandscapeManager"; }
    bool InitializeSystem(const CPropertyContainer* settings) override { return Init(settings); }
    bool PostInitializeSystem(const CPropertyContainer*) override { return true; }
    void ShutdownSystem() override { Shutdown(); }
    bool Init(const CPropertyContainer* settings);
    void Shutdown();

    // The game states' two per-frame calls: the first with the patches, the
    // effects and the climate zones, the second with the sky.
    void Update();
    void UpdateSecondHalf();
    // Set by the top once the game systems are post-initialised; until then
    // only the first call of the second half does its work.
    void SetSystemsRunning(bool running) { m_systemsRunning = running; }
    bool AreSystemsRunning() const { return m_systemsRunning; }

    // Reads the effects settings file again, file reads allowed to block.
    void ReloadEffects();
    // The snow amount at a world position from its game zone byte.
    float GetZoneValueAt(const CVector3f& position) const;

    // The wind as the weather has it: a strength and a direction. Still air
    // without a weather.
    float GetWindStrength() const;
    CVector3f GetWindDirection() const;

    // The vegetation detail, written from the user settings before Init.
    void SetSceneComplexity(int complexity) { m_sceneComplexity = complexity; }
    int GetSceneComplexity() const { return m_sceneComplexity; }

    // A flag byte that a playing cutscene saves, clears and restores.
    uint8_t GetCutsceneFlagByte() const { return m_cutsceneFlagByte; }
    void SetCutsceneFlagByte(uint8_t value) { m_cutsceneFlagByte = value; }

    CStreamPatchManagerInstance* GetStreamPatchManager() const { return m_streamPatches.get(); }
    CLandscapeEffects& GetEffects() { return m_effects; }
    CAtmosphere* GetAtmosphere() const { return m_atmosphere.get(); }
    CPatchManager* GetPatchManager() const { return m_patches.get(); }
    CVegetationManager* GetVegetationManager() const { return m_vegetation.get(); }
    CWaterPatchManager* GetWaterPatchManager() const { return m_water.get(); }
    const std::string& GetTerrainSettingsName() const { return m_terrainSettingsName; }
    const std::string& GetEffectsSettingsName() const { return m_effectsSettingsName; }
    void SetEffectsSettingsName(const std::string& name) { m_effectsSettingsName = name; }

private:
    void UpdateWater();
    void UpdatePatches();
    void FinishPatches();

    const CPathManager* m_paths;
    bool m_systemsRunning = false;
    bool m_secondHalfCalled = false;
    std::string m_terrainSettingsName;
    std::unique_ptr<CAtmosphere> m_atmosphere;
    CLandscapeEffects m_effects;
    int m_sceneComplexity = 2;
    std::string m_effectsSettingsName;
    // Declared in creation order; the destructor lets them go in its own.
    std::unique_ptr<CStreamPatchManagerInstance> m_streamPatches;
    std::unique_ptr<CClimateZone> m_climateZone;
    std::unique_ptr<CTerrainTexture> m_terrainTexture;
    std::unique_ptr<CWaterTexture> m_waterTexture;
    std::unique_ptr<CTerrainMap> m_terrainMap;
    std::unique_ptr<CTerrainData> m_terrainData;
    std::unique_ptr<CMapTexture> m_mapTexture;
    std::unique_ptr<CGameZoneMap> m_gameZoneMap;
    std::unique_ptr<CPatchManager> m_patches;
    std::unique_ptr<CVegetationManager> m_vegetation;
    std::unique_ptr<CVegetationHandler> m_vegetationHandler;
    bool m_vegetationInitialized = false;
    std::unique_ptr<CWaterPatchManager> m_water;
    bool m_patchesReady = false;
    bool m_drawnReported = false;
    uint32_t m_frame = 0;
    uint8_t m_cutsceneFlagByte = 0;
};
