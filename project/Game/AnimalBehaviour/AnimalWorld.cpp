#include "Game/AnimalBehaviour/AnimalWorld.h"

#include "AI/TerrainTests.h"
#include "Base/Clock.h"
#include "Game/AnimalBehaviour/AITerrain.h"
#include "Game/AnimalBehaviour/SteeringProbeWorld.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/CharacterRaycastFilter.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/World/GameWorld.h"
#include "Game/World/MaterialSystem.h"
#include "GameSystem/Game.h"
#include "GameSystem/World/GameMaterial.h"
#include "Graphics/DebugDraw.h"
#include "Physics/PhysicsSystem.h"
#include "System/Landscape/TerrainMap.h"

#include <cmath>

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
    int32_t GetGroundMaterial(const CVector3f& point) const override
    {
        // Bodies carry no material of their own yet: the ground's is the terrain's.
        const STerrainMaterial* terrain = GetTerrainMaterial(point);
        return terrain ? terrain->material : -1;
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

    bool CastRay(const CVector3f& from, const CVector3f& to, const CGameCharacter* ignore,
                 SAnimalRayHit& out) const override
    {
        const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
        CVector3f direction = to - from;
        const float length = direction.Length();
        if (!physics || length <= 0.0f)
            return false;
        direction = direction / length;
        CCharacterRaycastFilter filter(ignore);
        SPfxRayResult result;
        if (!physics->CastRay(SPfxRay{from, direction}, 0.0f, length, result, 0, false, 0, filter))
            return false;
        out.point = from + direction * (length * result.fraction);
        out.normal = result.normal;
        out.surfaceKind = 0;
        out.materialFlags = 0;
        return true;
    }
    void PlayEffect(const SAnimalEffect& effect) const override
    {
        CEffectSystem* effects = CEffectSystem::GetInstance();
        if (!effects)
            return;
        CMatrix4f transform;
        if (effect.facing.LengthSquared() > 0.0f)
            transform = NAnimalWorld::LookAlong(effect.facing);
        transform.SetTranslation(effect.position);
        effects->PlayEffect(effect.id, &transform, effect.inputs.empty() ? nullptr : &effect.inputs);
    }

private:
    mutable CRandom m_random;
};
} // namespace

NGraphicsEngine::IDebugDrawer& IAnimalWorld::GetDebugDrawer() const
{
    return NGraphicsEngine::GetEngineDebugDrawer();
}

bool IAnimalWorld::CastRay(const CVector3f& from, const CVector3f& to, const CGameCharacter*,
                           SAnimalRayHit& out) const
{
    const IAITerrain& terrain = GetTerrain();
    const auto below = [&terrain](const CVector3f& p) { return p.y <= terrain.GetTerrainHeight(p); };
    if (below(from) || !below(to))
        return false;
    // The ground crossing between a point above and one below it.
    CVector3f above = from;
    CVector3f under = to;
    for (int step = 0; step < 24; ++step)
    {
        const CVector3f middle = (above + under) * 0.5f;
        (below(middle) ? under : above) = middle;
    }
    out.point = under;
    out.point.y = terrain.GetTerrainHeight(under);
    out.normal = terrain.GetTerrainNormal(under);
    return true;
}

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

CMatrix4f LookAlong(const CVector3f& direction)
{
    CVector3f back = -direction;
    back.Normalize();
    CVector3f up(0.0f, 1.0f, 0.0f);
    if (std::fabs(CVector3f::Dot(back, up)) > 0.999f)
        up = CVector3f(1.0f, 0.0f, 0.0f);
    CVector3f right = CVector3f::Cross(up, back);
    right.Normalize();
    up = CVector3f::Cross(back, right);
    CMatrix4f matrix;
    matrix.SetRow(0, right, 0.0f);
    matrix.SetRow(1, up, 0.0f);
    matrix.SetRow(2, back, 0.0f);
    return matrix;
}

CVector3f GridToWorld(const IAnimalWorld& world, float u, float v)
{
    CVector3f point(u * 32768.0f - 16384.0f, 0.0f, (1.0f - v) * 32768.0f - 16384.0f);
    point.y = world.GetTerrain().GetTerrainHeight(point);
    return point;
}
} // namespace NAnimalWorld
