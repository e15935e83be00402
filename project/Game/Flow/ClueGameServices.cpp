/*
 * Answers the clue system's questions about the running game and carries out its requests. Queries
 * look up the manager they need at the time of the call and fall back to a neutral answer when it
 * is absent. A clue's model takes three steps: a load is started with its placement, polling the
 * state drives it forward, and taking the result moves the objects into place and wraps them in an
 * entity that can be outlined and measured. Hits, sightings and trophies go to the online client,
 * deaths to the scenario. One shared instance remembers the placement between those steps.
 */
#include "Base/Geometry.h"
#include "Game/AI/SpawnSystem.h"
#include "Game/AnimalPopulation/ClueServices.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpawn.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Gui/VireoGui.h"
#include "Game/Player/Player.h"
#include "Game/World/GameObject.h"
#include "Game/World/ModelInstanceHolder.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/ModelInstanceManager.h"
#include "Online/QuilmClient.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "System/Landscape/VegetationGrassPatch.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
// The objects the spawn system's entity loader placed for a clue: their
// models give the clue its extent and carry its outline.
class CGameClueEntity final : public IClueEntity
{
public:
    // Takes shared ownership of the objects, which therefore live at least as long as the entity.
    // The methods dereference them unchecked, so the list must hold no null pointers; the one
    // place that builds it filters them out.
    explicit CGameClueEntity(std::vector<std::shared_ptr<CGameObject>> objects)
        : m_objects(std::move(objects))
    {
    }

    // Only the outline bit is switched; the colour and mode asked for have no effect here.
    void SetHighlight(const uint8_t colour[4], int32_t mode, bool on) override
    {
        (void)colour, (void)mode;
        for (const std::shared_ptr<CGameObject>& object : m_objects)
        {
            // The cast gives null for a missing model instance as well as for one of another kind,
            // so such objects are skipped and the rest still get their outline.
            const auto* holder = dynamic_cast<const CModelInstanceHolder*>(object->GetModelInstance());
            SGameModelInstance* record = holder ? holder->GetRecord() : nullptr;
            if (!record)
                continue;
            // Sets or clears one bit and keeps the other flags of the record. The cast is needed
            // because the bit operators widen the value to int.
            record->flags = on ? uint8_t(record->flags | SGameModelInstance::kOutline)
                               : uint8_t(record->flags & ~SGameModelInstance::kOutline);
        }
    }
    // Joins the world boxes of all objects that have one: x ranges of 2 to 5 and 4 to 9 give 2 to
    // 9. When none has a box it returns false and leaves both corners as they were.
    bool GetBounds(CVector3f& min, CVector3f& max) const override
    {
        bool any = false;
        for (const std::shared_ptr<CGameObject>& object : m_objects)
        {
            CAABB box;
            if (!object->GetWorldBoundingBox(box))
                continue;
            // The first box replaces whatever the caller passed in; merging with those values
            // could stretch the result to a point that belongs to no object.
            if (!any)
                min = box.min, max = box.max;
            min.Min(box.min);
            max.Max(box.max);
            any = true;
        }
        return any;
    }

private:
    std::vector<std::shared_ptr<CGameObject>> m_objects;
};

// The parts of the game that exist answer; the rest keep the neutral
// defaults until they land.
class CGameClueServices final : public IClueServices
{
public:
    // The load is stepped while the clue table waits for it, on the main
    // thread inside the population's frame.
    int32_t GetEntityLoadState() const override
    {
        CSpawnSystem* spawn = CSpawnSystem::GetInstance();
        if (!spawn)
            return E_LOAD_IDLE;
        CEntitySpawner& loader = spawn->GetEntitySpawner();
        // Asking for the state is what advances the load, so a caller that stops polling also
        // stops this stepping. The state is read again afterwards, so a load that finishes in this
        // step is reported as done at once.
        if (loader.GetState() == CEntitySpawner::E_LOADING)
            loader.Update();
        switch (loader.GetState())
        {
        case CEntitySpawner::E_LOADING:
            return E_LOAD_BUSY;
        case CEntitySpawner::E_PLACED:
            return E_LOAD_DONE;
        case CEntitySpawner::E_FAILED:
            return E_LOAD_FAILED;
        default:
            return E_LOAD_IDLE;
        }
    }
    bool StartEntityLoad(const std::string& file, const CMatrix4f& transform) override
    {
        CSpawnSystem* spawn = CSpawnSystem::GetInstance();
        // A running load is refused before the placement is touched. Otherwise the objects of the
        // first load would end up at the second clue's position.
        if (!spawn || file.empty() || spawn->GetEntitySpawner().GetState() == CEntitySpawner::E_LOADING)
            return false;
        // Kept until the objects are taken, since the loader's own use of the transform does not
        // put them there.
        m_placement = transform;
        return spawn->GetEntitySpawner().LoadEntity(file, transform);
    }
    // The loader spawns outside the world: each object is put at the clue's
    // placement here.
    std::shared_ptr<IClueEntity> TakeLoadedEntity() override
    {
        CSpawnSystem* spawn = CSpawnSystem::GetInstance();
        if (!spawn)
            return nullptr;
        std::vector<std::shared_ptr<CGameObject>> objects;
        for (const std::shared_ptr<IWorldObject>& taken : spawn->GetEntitySpawner().TakePlacedObjects())
        {
            auto object = std::dynamic_pointer_cast<CGameObject>(taken);
            // Objects of any other class are left out of the clue, which also keeps null pointers
            // out of the entity.
            if (!object)
                continue;
            CMatrix4f local;
            // An object without a transform of its own counts as sitting at the clue's origin.
            if (!object->GetTransform(local))
                local = CMatrix4f();
            // The local transform comes first, as translations sit in the fourth row: an offset of
            // (1, 0, 0) under an unrotated placement at (100, 0, 50) lands at (101, 0, 50). The
            // teleport must precede the move below, which empties the pointer.
            object->Teleport(local * m_placement);
            objects.push_back(std::move(object));
        }
        // Null rather than an empty entity, so a non-null result has at least one object.
        if (objects.empty())
            return nullptr;
        return std::make_shared<CGameClueEntity>(std::move(objects));
    }
    // A bedded or dying animal pushes the grass aside; the bedding's clue
    // asks only while fewer than five points are in the frame.
    bool BendGrass(const CVector3f& centre, float radius) override
    {
        // With four benders present a fifth is still added; with five the call returns false
        // without trying. The collider below shares the same pool of benders but does not apply
        // this limit.
        return GetGrassBenderCount() < 5 && AddGrassBender(centre, radius);
    }
    bool AddVegetationCollider(const CVector3f& centre, float radius) override
    {
        return AddGrassBender(centre, radius);
    }
    bool FindFreeSpawnPosition(CVector3f& out, const CVector3f& point, float radius, float raise) override
    {
        CSpawnSystem* spawn = CSpawnSystem::GetInstance();
        return spawn && spawn->GetAnimalSpawner().FindFreeSpawnPosition(out, point, radius, raise);
    }
    bool DoesClueTimePass() const override
    {
        const NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
        // Time passes unless an active scenario forbids it; a missing manager or an idle one
        // imposes nothing. The position search below follows the same pattern.
        return !scenarios || !scenarios->IsScenarioActive() || scenarios->LetsClueTimePass();
    }
    bool MaySearchCluePosition() const override
    {
        const NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
        return !scenarios || !scenarios->IsScenarioActive() || scenarios->AllowsCluePositionSearch();
    }
    bool GetCamera(CVector3f& position, CVector3f& forward) const override
    {
        const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        if (!cameras)
            return IClueServices::GetCamera(position, forward);
        const CMatrix4f& world = cameras->GetActiveCamera().world;
        position = world.GetRow(3);
        // The view looks down the camera's -z row.
        forward = world.GetRow(2) * -1.0f;
        return true;
    }
    float GetViewCosine() const override
    {
        const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        // Cosine of half the field of view, the bound for a dot product of unit vectors with the
        // camera's forward direction. A field of 60 degrees, held in radians, gives cos 30 or
        // about 0.866, and larger products lie closer to the centre.
        return cameras ? std::cos(cameras->GetActiveCamera().GetFov() * 0.5f)
                       : IClueServices::GetViewCosine();
    }
    uint32_t GetRenderFrame() const override { return NGraphicsEngine::GetGraphicsFrameCounter(); }
    bool IsBoxInView(const CVector3f& min, const CVector3f& max) const override
    {
        const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        return cameras && cameras->GetActiveCamera().IsAABBVisible(min, max);
    }
    // The terrain alone: bodies and vegetation do not hide an animal here.
    bool RayHitsTerrain(const CVector3f& from, const CVector3f& to) const override
    {
        const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
        const float length = (to - from).Length();
        // Written as a negation so that a length that is not a number is turned away along with
        // zero; the division below needs a positive length.
        if (!physics || !(length > 0.0f))
            return false;
        // The ray takes a unit direction and the cast a separate length: from (0, 10, 0) to (0,
        // 10, 20) becomes direction (0, 0, 1) and length 20, so terrain beyond the end point is
        // not counted.
        const SPfxRay ray{from, (to - from) * (1.0f / length)};
        SPfxRayResult result;
        return physics->CastRayHeightField(ray, 0.0f, length, result);
    }
    // Binoculars in their use pose or a scope in the aim pose.
    bool IsLookingThroughOptics() const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        const CGameCharacter* character = player ? player->GetGameCharacter() : nullptr;
        return character && character->IsUsingOptics();
    }
    float GetZoomFactor() const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        return player ? player->GetAimZoom() : 1.0f;
    }
    float GetSkillFraction(int32_t row, int32_t species, bool allowBelowMinimum) const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        // Without a player this gives -1, not the 0 that the spotting rate below falls back to, so
        // callers must be ready for a negative fraction.
        return player ? player->GetSkills().GetSkillFraction(row, species, allowBelowMinimum) : -1.0f;
    }
    float GetSpottingRate(int32_t species) const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        return player ? player->GetSkills().GetSpottingRate(species) : 0.0f;
    }
    void GetSpottingDecayFactors(float& k1, float& k0) const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        if (!player)
            return IClueServices::GetSpottingDecayFactors(k1, k0);
        k1 = player->GetSkills().spottingResetMultiplier;
        k0 = player->GetSkills().spottingResetTime;
    }
    float GetSpottingRangeSquared() const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        return player ? player->GetSkills().spottingDistanceSquared : 0.0f;
    }
    float GetMinimumScreenShare() const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        return player ? player->GetSkills().screenCoverageThreshold : 0.0f;
    }
    // The occlusion count is in samples of the back buffer in use.
    float GetScreenSamples() const override
    {
        const NGraphicsEngine::SDisplayMode& mode = NGraphicsEngine::g_displayMode;
        if (mode.width <= 0 || mode.height <= 0)
            return IClueServices::GetScreenSamples();
        // A mode of 1920 by 1080 with 4 samples gives 8294400. A multisample value of 0 counts as
        // one sample per pixel, and converting before multiplying keeps the product out of integer
        // range limits.
        return float(mode.width) * float(mode.height) * float(std::max(mode.multisample, 1));
    }
    bool IsScopeOverlayShown() const override { return g_bScopeView; }
    // A UI event for the HUD (slot 1), kept until the HUD runs; a game
    // event of that name would reach no presentation.
    void SendUiEvent(const char* name) override
    {
        if (CVireoGui* gui = CVireoGui::GetInstance())
            gui->SendEvent(CVireoGui::kMainSlot, name);
    }

    // --- Hits, deaths and their reports ---
    CVector3f GetPlayerPosition() const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        const std::shared_ptr<CGameObject> character = player ? player->GetCharacter() : nullptr;
        CMatrix4f transform;
        // A default vector stands for an unknown position; the return value has no separate sign
        // of failure.
        if (!character || !character->GetTransform(transform))
            return {};
        return transform.GetTranslation();
    }
    int32_t GetPlayerStance() const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        return player ? player->GetStance() : 0;
    }
    int32_t GetHidingPlace() const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        return player ? player->GetHidingPlace() : 0;
    }
    bool IsScenarioLoaded() const override
    {
        const NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
        return scenarios && scenarios->IsScenarioActive();
    }
    bool IsOnlineConnected() const override
    {
        const CQuilmClient* client = CQuilmClient::GetInstance();
        // All four conditions must hold, and the connection is tested before the service is asked.
        // The queueing methods below make their own, narrower checks and do not call this one.
        return client && client->GetConnection() && client->IsServiceConnected() &&
               client->IsEventReportingEnabled();
    }
    void QueueAnimalHit(const SAnimalHitRecordOut& record) override
    {
        // The report counts the hit, and only while reporting is on.
        if (CQuilmClient* client = CQuilmClient::GetInstance())
            client->ReportAnimalHit(record.playerPosition, record.stance, record.hidingPlace,
                                    record.individual, record.animalPosition, record.species,
                                    record.distanceCms, record.weaponId, record.ammunitionId, record.scopeId,
                                    record.organs, record.hitAreas, record.activity, record.hasLicense,
                                    record.shotId);
    }
    void QueueAnimalData(const SAnimalDataRecord& record) override
    {
        CQuilmClient* client = CQuilmClient::GetInstance();
        // Needs only a connection; unlike the animal's state below, the data is queued whether or
        // not event reporting is on.
        if (!client || !client->GetConnection())
            return;
        client->GetConnection()->QueueAnimalData(record.individual, record.species, record.population,
                                                 record.x, record.y, record.z, record.special, record.texture,
                                                 record.gender, record.feature, record.weightGrams);
    }
    void QueueAnimalState(const CPopulationAnimal& animal, const CVector3f& animalPosition,
                          const CVector3f& playerPosition) override
    {
        CQuilmClient* client = CQuilmClient::GetInstance();
        if (!client || !client->GetConnection())
            return;
        if (!client->IsEventReportingEnabled())
            return;
        // The player's position goes before the animal's here, the reverse of this method's own
        // parameters. Both have the same type, so the compiler would not notice a swap.
        client->GetConnection()->QueueAnimalState(animal.serialNumber, playerPosition, animalPosition,
                                                  animal.stateRecord.state);
        // Counted only after the state has been queued, so a kill without a connection or with
        // reporting off leaves the statistic alone.
        ++client->GetStatistics().animalsKilled;
    }
    void ReportAnimalViewed(const CPopulationAnimal& animal, const CVector3f& animalPosition,
                            const CVector3f& playerPosition, int32_t hidingPlace, float spottingTime,
                            float meanScreenShare) override
    {
        if (CQuilmClient* client = CQuilmClient::GetInstance())
            client->ReportAnimalViewed(playerPosition, hidingPlace, animal.serialNumber, animalPosition,
                                       meanScreenShare, spottingTime);
    }
    void ReportTrophy(int32_t individual, const float values[11]) override
    {
        if (CQuilmClient* client = CQuilmClient::GetInstance())
            client->ReportTrophy(individual, values);
    }
    void SendKilledEvent(const CPopulationAnimal& animal) override
    {
        NScenario::NotifyScenarioAnimalKilled(animal);
    }
    void SendDeathEvent(const CPopulationAnimal& animal) override { NScenario::NotifyScenarioAnimalDied(animal); }

private:
    // Written when a load starts and read when its objects are taken, so it holds the placement of
    // one load at a time.
    CMatrix4f m_placement;
};
} // namespace

// Handed out as non-const because starting a load changes the stored placement. All callers share
// the one object, and so also its single pending load.
IClueServices& GetGameClueServices()
{
    static CGameClueServices services;
    return services;
}
