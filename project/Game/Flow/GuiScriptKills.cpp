/*
 * Supplies the confirmed kill, spotting and trophy photo screens. Kill facts come from the
 * player's TervokMate, and its score is shown only if it agrees with the one from the online
 * connection; spotting facts come from the animal the player is looking at. Entering and leaving
 * the trophy view switch the player's controller mode, the visibility of the items and the GUI
 * together. Those switches and the photo commands run on the main thread, while the questions are
 * answered on the calling thread.
 */
#include "Game/Gui/GuiScriptInterface.h"

#include "Base/Matrix.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterController.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "Game/Gui/VireoGui.h"
#include "Game/Player/Player.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "GameSystem/Text/Locator.h"
#include "Online/QuilmClient.h"
#include "Online/QuilmConnection.h"

#include <cstdio>
#include <memory>

namespace NGuiScript
{
namespace
{
using NCharacterSystem::CTrophyController;

constexpr const char* kNoScore = "no_score";
// The player's controller modes: its state's controller, the trophy camera.
constexpr int32_t kCharacterControllerMode = 0;
constexpr int32_t kTrophyControllerMode = 1;

// The device's kill record as the scripts read it: the facts are species,
// weight, sex and the two spare lines; the hit lines newest first.
CConfirmedKillInfo DeviceConfirmedKillRecord(const CTervokMate& device)
{
    const SConfirmKillInfo& kill = device.GetConfirmKillInfo();
    CConfirmedKillInfo record;
    record.animal_type = kill.animalTypeId;
    record.is_male = kill.isMale;
    // The order is fixed: species, weight and sex take positions 0 to 2, as in MakeSpottingInfo,
    // so keep the two in line.
    record.facts_text = {kill.speciesLine, kill.weightLine, kill.sexLine, kill.spareLines[0], kill.spareLines[1]};
    record.shot_range_text = kill.hitLines;
    record.bodypart_hit = kill.bodyPartsHit;
    return record;
}

// Without a locator the key itself is returned, so the screen shows the key instead of an empty
// line.
std::string LocalizedText(const std::string& key)
{
    const CLocator* locator = CLocator::GetInstance();
    return locator ? locator->GetText(key) : key;
}

bool IsScenarioRunning()
{
    const NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
    return scenarios && scenarios->IsScenarioActive();
}

// Finds the controller by name and then checks its type, so a controller of another type under
// that name gives null. The shared pointer keeps it alive while the caller uses it.
std::shared_ptr<CTrophyController> FindTrophyController()
{
    const CCharacterManager* characters = CCharacterManager::GetInstance();
    if (!characters)
        return nullptr;
    return std::dynamic_pointer_cast<CTrophyController>(characters->FindControllerByName("CTrophyController"));
}

// Reaches the inventory through the player's human character, so it is null whenever the player
// has none.
CInventory* PlayerCharacterInventory()
{
    const CPlayer* player = CPlayer::GetInstance();
    const CCharacter* character = player ? player->GetHumanCharacter() : nullptr;
    return character ? character->GetInventory() : nullptr;
}

// The animal the HUD names: identified, in view and fully spotted.
const CPopulationAnimal* SpottedAnimal()
{
    const CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance();
    const CPopulationAnimal* animal = populations ? populations->GetLookedAtAnimal() : nullptr;
    if (!animal || !animal->identified || !animal->visible || animal->spottingProgress < 1.0f)
        return nullptr;
    return animal;
}

// Runs the call on the trophy controller on the main thread, when there is one.
template <class F> void WithTrophyController(F call)
{
    // The controller is looked up when the posted work runs, not when it is posted, since it may
    // appear or vanish in between. The call is copied into the lambda, so anything it needs must
    // be captured by value.
    RunOnMainThread([call] {
        if (const std::shared_ptr<CTrophyController> controller = FindTrophyController())
            call(*controller);
    });
}
} // namespace

CConfirmedKillInfo GetConfirmedKillInfo()
{
    const CTervokMate* device = GetPlayerTervokMate();
    return device ? DeviceConfirmedKillRecord(*device) : CConfirmedKillInfo{};
}

// Differing scores give an empty string, which is not the same answer as "no_score". With device
// score 120, service score -1 gives empty, while service score 120 gives the individual text, or
// "no_score" if that text is empty.
std::string ChooseConfirmKillScore(int32_t deviceScore, const std::string& individual, int32_t serviceScore)
{
    if (deviceScore != serviceScore)
        return {};
    return individual.empty() ? kNoScore : individual;
}

// A running scenario or a missing device gives "no_score" before the connection is asked.
std::string GetConfirmKillScore()
{
    if (IsScenarioRunning())
        return kNoScore;
    const CTervokMate* device = GetPlayerTervokMate();
    if (!device)
        return kNoScore;
    // The device lives on while its score is compared.
    const std::shared_ptr<CGameObject> held = device->GetSelfPointer();
    const int32_t deviceScore = device->GetLastKillScore();
    std::string individual;
    // -1 stands for no score from the service. It is set again after a failed request, so a value
    // written before the failure cannot take part in the comparison. If the device's score is -1
    // too, the scores agree and an empty individual text gives "no_score".
    int32_t serviceScore = -1;
    const CQuilmClient* client = CQuilmClient::GetInstance();
    if (CQuilmConnection* connection = client ? client->GetConnection() : nullptr;
        !connection || !connection->TakeConfirmKillScore(individual, serviceScore))
        serviceScore = -1;
    const std::string score = ChooseConfirmKillScore(deviceScore, individual, serviceScore);
    // Only a score that was accepted and has text reaches the trophy controller; the empty and
    // "no_score" results leave its text alone.
    if (!individual.empty() && score == individual)
        WithTrophyController([individual](CTrophyController& controller) {
            controller.SetTrophyText(individual);
        });
    return score;
}

// The trophy shot is allowed unless the client gives an answer that forbids it; no client or no
// answer counts as yes.
bool GetConfirmKillAllowTrophyShot()
{
    const CQuilmClient* client = CQuilmClient::GetInstance();
    bool allowed = true;
    if (!client || !client->IsTrophyShotAllowed(allowed))
        return true;
    return allowed;
}

CSpottingInfo MakeSpottingInfo(const std::string& speciesName, float weightKg, int32_t sex)
{
    CSpottingInfo info;
    char line[256];
    std::snprintf(line, sizeof line, "%s%s", LocalizedText("[tvk_gui_tervokmate_species]").c_str(),
                  LocalizedText(speciesName).c_str());
    info.facts_text[0] = line;
    // Both units are shown with one decimal: 100 kg is printed as 100.0 and 220.5 pounds.
    std::snprintf(line, sizeof line, "%s %0.1f %s (%0.1f %s)", LocalizedText("[tvk_gui_tervokmate_weight]").c_str(),
                  double(weightKg), LocalizedText("[tvk_unit_kg]").c_str(), double(weightKg * 2.2046225f),
                  LocalizedText("[tvk_unit_pound]").c_str());
    info.facts_text[1] = line;
    // The population keeps only the two sexes; another value names neither.
    if (sex == CPopulationAnimal::E_MALE)
        info.facts_text[2] = LocalizedText("[tvk_gui_tervokmate_gender_male]");
    else if (sex == CPopulationAnimal::E_FEMALE)
        info.facts_text[2] = LocalizedText("[tvk_gui_tervokmate_gender_female]");
    return info;
}

CSpottingInfo GetSpottingInfo()
{
    const CPopulationAnimal* animal = SpottedAnimal();
    // An animal without a population has no type to name, so it gives the same empty record as no
    // spotted animal at all.
    if (!animal || !animal->population)
        return {};
    return MakeSpottingInfo(animal->GetPopulation().GetType().speciesNameEnglish, animal->weight, animal->sex);
}

bool IsTrophyShotEnabled() { return !IsScenarioRunning(); }

// The order matters: the mode is chosen first, the hands are emptied and the items hidden, and
// only then does AssignController run, so it finds the new mode in place. The GUI is told last.
// Each part is skipped on its own if its object is missing.
void EnterTrophyShot()
{
    RunOnMainThread([] {
        CPlayer* player = CPlayer::GetInstance();
        if (player)
            player->SetControllerMode(kTrophyControllerMode);
        if (CInventory* inventory = PlayerCharacterInventory())
        {
            // Whatever is in the hands is put away, quietly: the camera leaves the body.
            if (inventory->GetFirstEquippedItem())
                inventory->UnequipAll(false);
            inventory->SetItemsVisible(false);
        }
        if (player)
            player->AssignController();
        if (CVireoGui* gui = CVireoGui::GetInstance())
        {
            gui->SendEvent(CVireoGui::SLOT_MAIN_MENU, "gui_show_trophyshot");
            gui->SetTrophyShotView(true);
        }
    });
}

void ExitTrophyShot()
{
    RunOnMainThread([] {
        // The target is released before the mode changes, while the trophy controller is still the
        // one in use.
        if (const std::shared_ptr<CTrophyController> controller = FindTrophyController())
            controller->ReleaseTarget();
        CPlayer* player = CPlayer::GetInstance();
        if (player)
            player->SetControllerMode(kCharacterControllerMode);
        // Undoes the hiding done by EnterTrophyShot; an item that was put away there is not taken
        // in hand again here.
        if (CInventory* inventory = PlayerCharacterInventory())
            inventory->SetItemsVisible(true);
        if (player)
            player->AssignController();
        if (CVireoGui* gui = CVireoGui::GetInstance())
        {
            gui->SendEvent(CVireoGui::SLOT_MAIN_MENU, "gui_hide_trophyshot");
            gui->SetTrophyShotView(false);
        }
    });
}

void TrophyShotTakePhoto() { WithTrophyController([](CTrophyController& controller) { controller.TakePhoto(); }); }

void TrophyShotConfirmPhoto() { WithTrophyController([](CTrophyController& controller) { controller.ConfirmPhoto(); }); }

void TrophyShotDiscardPhoto()
{
    WithTrophyController([](CTrophyController& controller) {
        // The flash at the camera before the photo goes.
        controller.PlayDiscardEffect();
        controller.DiscardPhoto();
    });
}

// The photo's own size is used as soon as either dimension is nonzero; only 0 by 0, which is also
// the result without a controller, falls back to the screen size.
void GetTrophyShotPhotoSize(int32_t& width, int32_t& height)
{
    int32_t photoWidth = 0;
    int32_t photoHeight = 0;
    if (const std::shared_ptr<CTrophyController> controller = FindTrophyController())
        controller->GetPhotoSize(photoWidth, photoHeight);
    if (photoWidth != 0 || photoHeight != 0)
    {
        width = photoWidth;
        height = photoHeight;
        return;
    }
    // The captured size: the whole screen.
    GetScreenSize(width, height);
}
} // namespace NGuiScript
