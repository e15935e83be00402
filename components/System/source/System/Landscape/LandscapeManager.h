#pragma once
#include "Base/AppSystem.h"

#include <memory>

class CStreamPatchManagerInstance;
class CTerrainMap;
class CTerrainData;
class CMapTexture;
class CGameZoneMap;
class CPathManager;

// Streams and draws the terrain around the viewer. Each landscape part is a
// singleton that this manager creates and owns.
class CLandscapeManager : public IAppSystem, public CSingle<CLandscapeManager>
{
public:
    // The stream patch manager reads from the path manager's MasterRoot
    // followed by "Terrain\"; without a path manager, from the working folder.
    CLandscapeManager();
    explicit CLandscapeManager(const CPathManager* paths);
    ~CLandscapeManager() override;

    const char* GetName() const override { return "CLandscapeManager"; }
    bool InitializeSystem(const CPropertyContainer* settings) override { return Init(settings); }
    bool Init(const CPropertyContainer* settings);

    // The vegetation detail, written from the user settings before Init.
    void SetSceneComplexity(int complexity) { m_sceneComplexity = complexity; }
    int GetSceneComplexity() const { return m_sceneComplexity; }

    CStreamPatchManagerInstance* GetStreamPatchManager() const { return m_streamPatches.get(); }

private:
    const CPathManager* m_paths;
    int m_sceneComplexity = 2;
    // Declared in creation order; destroyed the other way round.
    std::unique_ptr<CStreamPatchManagerInstance> m_streamPatches;
    std::unique_ptr<CGameZoneMap> m_gameZoneMap;
    std::unique_ptr<CMapTexture> m_mapTexture;
    std::unique_ptr<CTerrainMap> m_terrainMap;
    std::unique_ptr<CTerrainData> m_terrainData;
};
