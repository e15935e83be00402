/*
 * Connects the clue code to the running game: questions about spawning, camera, player, scenario
 * and online link go to the game's singletons, and hit, death and trophy reports go to the online
 * client. The class keeps no state; a method that needs a singleton fetches it during the call and
 * tests it for null, so the caller gets a fallback value or the report is dropped.
 * GetGameClueServices hands out one shared object, which CClueManager takes when it is built
 * without services of its own.
 */
#include "Base/SendEvent.h"
#include "Game/AI/SpawnSystem.h"
#include "Game/AnimalPopulation/ClueServices.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/Player/Player.h"
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "Graphics/CameraManager.h"
#include "Online/QuilmClient.h"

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
        // False means either no spawn system or no free place; CClueManager::PlaceEntity then
        // keeps the position it already had.
        return spawn && spawn->GetAnimalSpawner().FindFreeSpawnPosition(out, point, radius, raise);
    }
    bool GetCamera(CVector3f& position, CVector3f& forward) const override
    {
        const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        if (!cameras)
            return IClueServices::GetCamera(position, forward);
        // The rows of the world matrix are the axes, with the translation in row 3, so the viewing
        // direction can be taken from row 2 without further arithmetic.
        const CMatrix4f& world = cameras->GetActiveCamera().world;
        position = world.GetRow(3);
        forward = world.GetRow(2);
        return true;
    }
    float GetSkillFraction(int32_t row, int32_t species, bool allowBelowMinimum) const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        // Minus one stands for no player. CClueManager::AddClue compares the fraction with zero,
        // so such a clue gets the type's plain highlight distance and no indicator.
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
        // A missing player, a missing character and a character without a transform all end in the
        // same default vector, so the result alone does not tell whether there is a player.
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
        // The client is tested before it is used, and a connection alone is not enough: the
        // service must be connected and event reporting switched on as well.
        return client && client->GetConnection() && client->IsServiceConnected() &&
               client->IsEventReportingEnabled();
    }
    void QueueAnimalHit(const SAnimalHitRecordOut& record) override
    {
        CQuilmClient* client = CQuilmClient::GetInstance();
        if (!client || !client->GetConnection())
            return;
        // The record is unpacked into positional arguments, so their order has to follow the
        // connection's parameters; swapping two ids of the same type would still compile.
        client->GetConnection()->QueueAnimalHit(record.playerPosition, record.stance, record.hidingPlace,
                                                record.individual, record.animalPosition, record.species,
                                                record.distanceCms, record.weaponId, record.ammunitionId,
                                                record.scopeId, record.organs, record.hitAreas,
                                                record.activity, record.hasLicense, record.shotId);
        // Reached only after the hit was handed to a connection, so hits made offline do not enter
        // the statistics.
        ++client->GetStatistics().shotsHit;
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
        client->GetConnection()->QueueAnimalState(animal.serialNumber, playerPosition, animalPosition,
                                                  animal.stateRecord.state);
        ++client->GetStatistics().animalsKilled;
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
    // Built on the first call, which makes it usable whatever the order of static initialisation;
    // the reference stays valid until the program's statics are destroyed.
    static CGameClueServices services;
    return services;
}
