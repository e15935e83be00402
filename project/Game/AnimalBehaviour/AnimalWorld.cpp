#include "Game/AnimalBehaviour/AnimalWorld.h"

#include "AI/TerrainTests.h"
#include "Base/Clock.h"
#include "Game/AnimalBehaviour/AITerrain.h"
#include "Game/AnimalBehaviour/SteeringProbeWorld.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/Character/CharacterManager.h"
#include "Game/World/GameWorld.h"
#include "Game/World/MaterialSystem.h"
#include "GameSystem/Game.h"
#include "GameSystem/World/GameMaterial.h"

namespace
{
class CGameAnimalWorld final : public IAnimalWorld
{
public:
    const IAITerrain& GetTerrain() const override { return GetLandscapeAITerrain(); }
    const NSteeringProbes::IProbeWorld& GetProbeWorld() const override { return GetGameProbeWorld(); }
    CAIPatchManager* GetPatchManager() const override
    {
        CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance();
        return population ? population->GetPatchManager() : nullptr;
    }
    // The game keeps no camera the bodies can ask yet: nothing is in view.
    bool GetCameraPosition(CVector3f&) const override { return false; }
    bool IsBoxVisible(const CVector3f&, const CVector3f&) const override { return false; }
    bool GetPlayerPosition(CVector3f& out) const override
    {
        const CCharacterManager* characters = CCharacterManager::GetInstance();
        if (!characters || !characters->GetPlayer())
            return false;
        out = characters->GetPlayerPosition();
        return true;
    }
    std::string GetMaterialName(int32_t material) const override
    {
        const CGameWorld* world = CGameWorld::GetInstance();
        const CMaterialSystem* materials = world ? world->GetMaterialSystem() : nullptr;
        if (!materials || material < 0 || size_t(material) >= materials->GetMaterialCount())
            return {};
        return materials->GetGameMaterial(uint32_t(material)).name;
    }
    float GetClockFrameTime() const override
    {
        const Base::CClock* clock = Base::CClock::GetInstance();
        if (!clock)
            return 0.0f;
        return clock->IsPaused() ? NAnimalWorld::kPausedFrameTime : clock->GetFrameTime();
    }
    bool IsRunning() const override { return g_gameState == E_GAME_RUN; }
    CRandom& GetSharedRandom() const override { return m_random; }

private:
    mutable CRandom m_random;
};
} // namespace

const IAnimalWorld& GetGameAnimalWorld()
{
    static const CGameAnimalWorld world;
    return world;
}

namespace NAnimalWorld
{
float WaterDepth(const IAnimalWorld& world, const CVector3f& position)
{
    return kWaterLevel - world.GetTerrain().GetTerrainHeight(position);
}

CVector3f GridToWorld(const IAnimalWorld& world, float u, float v)
{
    CVector3f point(u * 32768.0f - 16384.0f, 0.0f, (1.0f - v) * 32768.0f - 16384.0f);
    point.y = world.GetTerrain().GetTerrainHeight(point);
    return point;
}
} // namespace NAnimalWorld
