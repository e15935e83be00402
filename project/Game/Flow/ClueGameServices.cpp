#include "Base/SendEvent.h"
#include "Game/AI/SpawnSystem.h"
#include "Game/AnimalPopulation/ClueServices.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/Player/Player.h"
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "Game/Character/GameCharacter.h"
#include "Graphics/CameraManager.h"
#include "Online/QuilmClient.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"

#include <cmath>

namespace
{
// The parts of the game that exist answer; the rest keep the neutral
// defaults until they land.
class CGameClueServices final : public IClueServices
{
public:
    bool FindFreeSpawnPosition(CVector3f& out, const CVector3f& point, float radius, float raise) override
    {
        CSpawnSystem* spawn = CSpawnSystem::GetInstance();
        return spawn && spawn->GetAnimalSpawner().FindFreeSpawnPosition(out, point, radius, raise);
    }
    bool GetCamera(CVector3f& position, CVector3f& forward) const override
    {
        const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        if (!cameras)
            return IClueServices::GetCamera(position, forward);
        const CMatrix4f& world = cameras->GetActiveCamera().world;
        position = world.GetRow(3);
        forward = world.GetRow(2);
        return true;
    }
    float GetViewCosine() const override
    {
        const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        return cameras ? std::cos(cameras->GetActiveCamera().GetFov() * 0.5f) : IClueServices::GetViewCosine();
    }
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
        if (!physics || !(length > 0.0f))
            return false;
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
    void SendUiEvent(const char* name) override { CSendEvent::SendMsg(name, "", nullptr); }

    // --- Hits, deaths and their reports ---
    CVector3f GetPlayerPosition() const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        const std::shared_ptr<CGameObject> character = player ? player->GetCharacter() : nullptr;
        CMatrix4f transform;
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
        return client && client->GetConnection() && client->IsServiceConnected() &&
               client->IsEventReportingEnabled();
    }
    void QueueAnimalHit(const SAnimalHitRecordOut& record) override
    {
        // The report counts the hit, and only while reporting is on.
        if (CQuilmClient* client = CQuilmClient::GetInstance())
            client->ReportAnimalHit(record.playerPosition, record.stance, record.hidingPlace, record.individual,
                                    record.animalPosition, record.species, record.distanceCms, record.weaponId,
                                    record.ammunitionId, record.scopeId, record.organs, record.hitAreas,
                                    record.activity, record.hasLicense, record.shotId);
    }
    void QueueAnimalData(const SAnimalDataRecord& record) override
    {
        CQuilmClient* client = CQuilmClient::GetInstance();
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
        client->GetConnection()->QueueAnimalState(animal.serialNumber, playerPosition, animalPosition,
                                                  animal.stateRecord.state);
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
};
} // namespace

IClueServices& GetGameClueServices()
{
    static CGameClueServices services;
    return services;
}
