/*
 * Answers what animal bodies and their steering ask about the world by passing each question on to
 * the running game. The camera, player, material, physics and effect calls look up their manager
 * at the moment of the call and give a neutral answer (false, empty or no effect) when it is
 * absent, so callers need no set-up order. The interface's own versions at the end need little
 * more than a terrain, which lets a small stand-alone world cast rays. The free helpers build on
 * the terrain and on plain vector maths, and PlayEffect uses one of them to orient its effects.
 */
#include "Game/AnimalBehaviour/AnimalWorld.h"

#include "AI/TerrainTests.h"
#include "Base/Clock.h"
#include "Game/AI/AITerrain.h"
#include "Game/AnimalBehaviour/SteeringProbeWorld.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/CharacterRaycastFilter.h"
#include "Game/Effects/DecalRecords.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/World/GameWorld.h"
#include "Game/World/MaterialSystem.h"
#include "GameSystem/Game.h"
#include "GameSystem/World/GameMaterial.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DebugDraw.h"
#include "Graphics/ModelCollection.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Physics/PfxInstance.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "System/Landscape/TerrainMap.h"
#include "platform/Physics/PhysicsObjects.h"

#include <cmath>
#include <memory>
#include <vector>

// The world owns one generator, so everything that draws through GetSharedRandom advances the same
// sequence.
CLandscapeAnimalWorld::CLandscapeAnimalWorld() : m_random(std::make_unique<CRandom>()) {}

// Defaulted here and not in the header, because the unique_ptr needs the complete CRandom to
// delete it and the header only forward-declares that type.
CLandscapeAnimalWorld::~CLandscapeAnimalWorld() = default;

const IAITerrain& CLandscapeAnimalWorld::GetTerrain() const { return GetLandscapeAITerrain(); }

const NSteeringProbes::IProbeWorld& CLandscapeAnimalWorld::GetProbeWorld() const { return GetGameProbeWorld(); }

CAIPatchManager* CLandscapeAnimalWorld::GetPatchManager() const
{
    CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance();
    return population ? population->GetPatchManager() : nullptr;
}

bool CLandscapeAnimalWorld::GetCameraPosition(CVector3f& out) const
{
    const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    const NGraphicsEngine::CCamera* camera = cameras ? cameras->GetRenderCamera() : nullptr;
    // On false, out keeps the caller's value, so the result must be checked before out is used.
    if (!camera)
        return false;
    out = camera->world.GetTranslation();
    return true;
}

bool CLandscapeAnimalWorld::IsBoxVisible(const CVector3f& boxMin, const CVector3f& boxMax) const
{
    const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    const NGraphicsEngine::CCamera* camera = cameras ? cameras->GetRenderCamera() : nullptr;
    // Without a camera every box counts as not visible.
    return camera && camera->IsAABBVisible(boxMin, boxMax);
}

bool CLandscapeAnimalWorld::IsModelOccluded(const SGameModelInstance* model) const
{
    return model && model->instance && model->instance->QueryOcclusion();
}

bool CLandscapeAnimalWorld::GetPlayerPosition(CVector3f& out) const
{
    const CCharacterManager* characters = CCharacterManager::GetInstance();
    if (!characters || !characters->GetPlayer())
        return false;
    out = characters->GetPlayerPosition();
    return true;
}

std::string CLandscapeAnimalWorld::GetMaterialName(int32_t material) const
{
    const CGameWorld* world = CGameWorld::GetInstance();
    const CMaterialSystem* materials = world ? world->GetMaterialSystem() : nullptr;
    // Valid indices run from 0 to the count minus one. The -1 that GetGroundMaterial returns for
    // unknown ground therefore ends here as an empty name.
    if (!materials || material < 0 || size_t(material) >= materials->GetMaterialCount())
        return {};
    return materials->GetGameMaterial(uint32_t(material)).name;
}

int32_t CLandscapeAnimalWorld::GetGroundMaterial(const CVector3f& point) const
{
    // Bodies carry no material of their own yet: the ground's is the terrain's.
    const STerrainMaterial* terrain = GetTerrainMaterial(point);
    return terrain ? terrain->material : -1;
}

float CLandscapeAnimalWorld::GetClockFrameTime() const
{
    return Base::StepFrameTime(0.0f);
}

uint32_t IAnimalWorld::GetFrameCounter() const
{
    const Base::CClock* clock = Base::CClock::GetInstance();
    return clock ? clock->GetFrameCounter() : 0u;
}

bool CLandscapeAnimalWorld::IsRunning() const { return g_gameState == E_GAME_RUN; }

// Const only in the handle: the generator's state moves on with each draw, even through a const
// world.
CRandom& CLandscapeAnimalWorld::GetSharedRandom() const { return *m_random; }

bool CLandscapeAnimalWorld::CastRay(const CVector3f& from, const CVector3f& to, const CGameCharacter* ignore,
                                    SAnimalRayHit& out) const
{
    const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    CVector3f direction = to - from;
    const float length = direction.Length();
    // A ray between equal points has no direction, and the division below would be by zero.
    if (!physics || length <= 0.0f)
        return false;
    direction = direction / length;
    CCharacterRaycastFilter filter(ignore);
    SPfxRayResult result;
    if (!physics->CastRay(SPfxRay{from, direction}, 0.0f, length, result, 0, false, 0, filter))
        return false;
    // The fraction is the hit's share of the ray's length. From y = 10 straight down to y = 0 the
    // length is 10, and a fraction of 0.25 puts the point at y = 7.5.
    out.point = from + direction * (length * result.fraction);
    out.normal = result.normal;
    // The ground is of the terrain's kind; other surfaces carry their word.
    const IPfxInstance* instance = GetPfxInstance(result.hitBody);
    out.surfaceKind = instance && instance->IsOfType(E_PFX_HEIGHT_FIELD) ? kTerrainSurfaceKind : 0;
    out.materialFlags = GetRayHitMaterialWord(result);
    return true;
}

void CLandscapeAnimalWorld::PlayEffect(const SAnimalEffect& effect) const
{
    CEffectSystem* effects = CEffectSystem::GetInstance();
    if (!effects)
        return;
    CMatrix4f transform;
    // A zero facing cannot be normalised, so LookAlong is left out and the transform keeps its
    // initial orientation. The translation has to come after this, since the assignment replaces
    // the whole matrix.
    if (effect.facing.LengthSquared() > 0.0f)
        transform = NAnimalWorld::LookAlong(effect.facing);
    transform.SetTranslation(effect.position);
    const CEffectSystem::InputMap* inputs = effect.inputs.empty() ? nullptr : &effect.inputs;
    // Plain effects use only the id, transform and inputs; targets and direction matter to decals
    // alone.
    if (!effect.decal)
    {
        effects->PlayEffect(effect.id, &transform, inputs);
        return;
    }
    const CVector3f* direction = effect.direction.LengthSquared() > 0.0f ? &effect.direction : nullptr;
    // A decal on given objects (a wound on the body the shot struck).
    if (!effect.targets.empty())
    {
        effects->PlayEffect(effect.id, std::vector<SEffectInteractionKey>(), &transform, nullptr, inputs, nullptr,
                            effect.targets, direction);
        return;
    }
    // Otherwise it goes on the models whose bounds hold its point and that
    // take decals.
    std::vector<SGameModelInstance*> near, records;
    // The records are collected before the effect starts, and the effect plays even when none are
    // found.
    NDecalRecords::GatherNear(effect.position, near);
    NDecalRecords::AddNear(near, effect.position, records);
    std::weak_ptr<CEffect> handle;
    if (!effects->PlayEffect(effect.id, std::vector<SEffectInteractionKey>(), &transform, nullptr, inputs, &handle,
                             {}, direction))
        return;
    // The handle is weak, so the effect may already be gone. The records are handed over only
    // while it lives and when there is at least one.
    if (const std::shared_ptr<CEffect> played = handle.lock(); played && !records.empty())
        played->GetImplementation().SetDecalRecords(std::move(records));
}

NGraphicsEngine::IDebugDrawer& IAnimalWorld::GetDebugDrawer() const
{
    return NGraphicsEngine::GetEngineDebugDrawer();
}

bool IAnimalWorld::CastRay(const CVector3f& from, const CVector3f& to, const CGameCharacter*,
                           SAnimalRayHit& out) const
{
    const IAITerrain& terrain = GetTerrain();
    const auto below = [&terrain](const CVector3f& p) { return p.y <= terrain.GetTerrainHeight(p); };
    // The start must be above the ground and the end on or below it. Only the two ends are tested,
    // so a ray that passes through a hill and comes out again reports no hit.
    if (below(from) || !below(to))
        return false;
    // The ground crossing between a point above and one below it.
    CVector3f above = from;
    CVector3f under = to;
    // Each pass halves the stretch while one end stays above the ground and the other on or below
    // it. After 24 passes a 100 m ray is narrowed to about 0.000006 m.
    for (int step = 0; step < 24; ++step)
    {
        const CVector3f middle = (above + under) * 0.5f;
        (below(middle) ? under : above) = middle;
    }
    out.point = under;
    // The height is read again at the final point, so the hit lies on the ground and not slightly
    // under it.
    out.point.y = terrain.GetTerrainHeight(under);
    out.normal = terrain.GetTerrainNormal(under);
    return true;
}

namespace NAnimalWorld
{
float WaterDepth(const IAnimalWorld& world, const CVector3f& position)
{
    // Ground at 195 gives a depth of 5, ground at 210 gives -10.
    return kWaterLevel - world.GetTerrain().GetTerrainHeight(position);
}

CMatrix4f LookAlong(const CVector3f& direction)
{
    // The direction must not be zero. For (0, 0, -1) back is (0, 0, 1), right becomes (1, 0, 0)
    // and up (0, 1, 0), which is the identity rotation.
    CVector3f back = -direction;
    back.Normalize();
    CVector3f up(0.0f, 1.0f, 0.0f);
    // Within about 2.6 degrees of the vertical the cross product with world up nearly vanishes and
    // right would be unstable, so the x axis stands in as the helper.
    if (std::fabs(CVector3f::Dot(back, up)) > 0.999f)
        up = CVector3f(1.0f, 0.0f, 0.0f);
    CVector3f right = CVector3f::Cross(up, back);
    right.Normalize();
    // Up is rebuilt from the other two axes to make all three perpendicular. It needs no
    // normalising, as back and right are unit length and at right angles.
    up = CVector3f::Cross(back, right);
    CMatrix4f matrix;
    matrix.SetRow(0, right, 0.0f);
    matrix.SetRow(1, up, 0.0f);
    matrix.SetRow(2, back, 0.0f);
    return matrix;
}

CVector3f GridToWorld(const IAnimalWorld& world, float u, float v)
{
    // The y of 0 is a placeholder until the ground height at this x and z is known.
    CVector3f point(NWorldGrid::ToX(u), 0.0f, NWorldGrid::ToZ(v));
    point.y = world.GetTerrain().GetTerrainHeight(point);
    return point;
}
} // namespace NAnimalWorld
