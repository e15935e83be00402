/*
 * Answers the handheld device's questions about the player, the terrain, the camera and the online
 * service, and passes its events on to the screens, the session and the trophy camera. Player data
 * is read from the game's singletons at each call and not kept here. Lookups have a fallback, so
 * the device can ask without a player or a connection, and reports without a receiver are dropped.
 * Reporting a confirmed kill and framing the animal are separate calls; neither triggers the
 * other.
 */
#include "Game/Equipment/Item/TervokMate/TervokMateServices.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/SendEvent.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "Game/Character/CharacterController.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Gui/VireoGui.h"
#include "Game/Player/Player.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Text/Locator.h"
#include "Graphics/CameraManager.h"
#include "Online/QuilmClient.h"
#include "Online/QuilmConnection.h"
#include "Online/QuilmSession.h"
#include "Online/QuilmUnits.h"

namespace
{
// Points into the player, so it is fetched for each question and not stored; null without a
// player.
const CPlayerSkills* Skills()
{
    const CPlayer* player = CPlayer::GetInstance();
    return player ? &player->GetSkills() : nullptr;
}

// Kill reports carry whole-number coordinates, and the online layer's own conversion makes them.
int32_t Truncated(float value) { return NQuilm::TruncateToInt(double(value)); }

// The trophy camera frames the animal's body; an animal without one leaves
// the target empty.
void SetTrophyTarget(NCharacterSystem::CTrophyController& trophy, CPopulationAnimal& animal)
{
    trophy.SetTarget(GetPopulationAnimalBody(animal));
    DebugPrintf("CTervokMate: trophy target %d\n", animal.serialNumber);
}

class CGameTervokMateServices final : public ITervokMateServices
{
public:
    // Gives -1 without a player, which sets that case apart from a skill of 0; the gender level
    // below falls back to 0 instead.
    int32_t GetTrackingSkill(int32_t animalType) const override
    {
        const CPlayerSkills* skills = Skills();
        return skills ? skills->GetTrackingSkill(animalType) : -1;
    }
    int32_t GetGenderTrackingSkillLevel() const override
    {
        const CPlayerSkills* skills = Skills();
        return skills ? skills->genderTrackingSkillLevel : 0;
    }
    // This offset and the two after it fall back to 0, which changes nothing when added.
    float GetTrackingAngleOffset(int32_t animalType) const override
    {
        const CPlayerSkills* skills = Skills();
        return skills ? skills->GetTrackingAngleOffset(animalType) : 0.0f;
    }
    float GetTrackingRangeOffset(int32_t animalType) const override
    {
        const CPlayerSkills* skills = Skills();
        return skills ? skills->GetTrackingRangeOffset(animalType) : 0.0f;
    }
    float GetTrackingAudioOffset(int32_t animalType, float distance) const override
    {
        const CPlayerSkills* skills = Skills();
        return skills ? skills->GetTrackingAudioOffset(animalType, distance) : 0.0f;
    }
    CVector3f GetPlayerPosition() const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        const std::shared_ptr<CGameObject> character = player ? player->GetCharacter() : nullptr;
        CMatrix4f transform;
        // A missing character shows only as a default-built vector, since this method has no way
        // to return false.
        if (!character || !character->GetTransform(transform))
            return {};
        return transform.GetTranslation();
    }
    int32_t GetHidingPlace() const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        return player ? player->GetHidingPlace() : 0;
    }
    float GetTerrainHeight(float x, float z) const override
    {
        const CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance();
        // The height comes from the population's world, so the device and the animals use the same
        // ground. Only x and z are known here; y is passed as 0.
        return population ? population->GetWorld().GetTerrainHeight(CVector3f(x, 0.0f, z)) : 0.0f;
    }

    bool IsOnlineConnected() const override
    {
        const CQuilmClient* client = CQuilmClient::GetInstance();
        // The conditions must all hold: a connection to the service is not enough while event
        // reporting is off.
        return client && client->GetConnection() && client->IsServiceConnected() &&
               client->IsEventReportingEnabled();
    }
    void QueueTrack(const CVector3f& player, int32_t hidingPlace, int32_t individual, const CVector3f& track,
                    int32_t trackType) override
    {
        CQuilmClient* client = CQuilmClient::GetInstance();
        // Without a connection the track is dropped, not kept for later.
        if (client && client->GetConnection())
            client->GetConnection()->QueueTrack(player, hidingPlace, individual, track, trackType);
    }
    void ReportTimeTaken(int32_t individual, float seconds) override
    {
        if (CQuilmClient* client = CQuilmClient::GetInstance())
            client->ReportTimeTaken(individual, seconds);
    }
    void QueueConfirmKill(const CVector3f& camera, int32_t individual) override
    {
        CQuilmClient* client = CQuilmClient::GetInstance();
        if (!client || !client->GetConnection())
            return;
        // The lambda holds camera and individual by reference, so it may run only while this call
        // lasts.
        client->GetConnection()->WithSession([&](CQuilmSession& session) {
            session.AddEventConfirmKill(Truncated(camera.x), Truncated(camera.y), Truncated(camera.z), individual);
        });
    }

    void GiveToTrophyCamera(CPopulationAnimal& animal) override
    {
        const CCharacterManager* characters = CCharacterManager::GetInstance();
        if (!characters)
            return;
        // Worked out on the first call and reused, since the name does not change.
        static const uint32_t key = MakeKeyFromString("CTrophyController");
        const std::shared_ptr<NCharacterSystem::CCharacterController> controller = characters->FindController(key);
        // The table files controllers by name hash; the class test guards a
        // key filed under another class.
        if (!controller || !controller->IsKindOf(NCharacterSystem::CTrophyController::StaticClassId()))
            return;
        SetTrophyTarget(static_cast<NCharacterSystem::CTrophyController&>(*controller), animal);
    }
    void SendUiEvent(const std::string& name) override
    {
        if (CVireoGui* gui = CVireoGui::GetInstance())
            gui->SendEvent(CVireoGui::kMainSlot, name);
    }
    void SendGameEvent(const char* name) override { CSendEvent::SendMsg(name, "", nullptr); }
    std::string GetText(const std::string& key) const override
    {
        const CLocator* locator = CLocator::GetInstance();
        // Without a locator the key itself is given, so the text still shows which entry was
        // wanted.
        return locator ? locator->GetText(key) : key;
    }
    CVector3f GetCameraPosition() const override
    {
        const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        return cameras ? cameras->GetActiveCamera().world.GetTranslation() : CVector3f();
    }
};
} // namespace

// One object for the whole process, made on the first call; callers do not own it.
ITervokMateServices& GetGameTervokMateServices()
{
    static CGameTervokMateServices services;
    return services;
}
