/*
 * Closes a hunt on the device: a confirmed animal is listed, its result page is filled, its trail
 * is dropped and the rest of the game is told. ConfirmKill drives this and calls FillKillPage,
 * which rebuilds m_confirmKillInfo from nothing on each call. Both queries at the end read the
 * same list, m_confirmedKills, without changing it. The list holds plain pointers, so an animal
 * has to outlive its entry there.
 */
#include "Game/Equipment/Item/TervokMate/TervokMate.h"

#include "Base/Debug.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/ClueManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/Equipment/Item/TervokMate/MapView.h"
#include "Game/Equipment/Item/TervokMate/TervokMateServices.h"

#include <algorithm>
#include <cstdio>

namespace
{
constexpr float kFeetPerMetre = 3.28084f;
constexpr float kPoundsPerKilogram = 2.2046225f;
constexpr const char* kNone = "-";

// The format has to take string, float, string, float, string in exactly that order. Text beyond
// 511 characters is cut off.
std::string Format(const char* format, const std::string& a, float b, const std::string& c, float d,
                   const std::string& e)
{
    char line[512];
    std::snprintf(line, sizeof(line), format, a.c_str(), double(b), c.c_str(), double(d), e.c_str());
    return line;
}

// Gives both units with one decimal: 50 metres become 50 * 3.28084 = 164.04 feet, so with the
// units m and ft the result is "50.0 m (164.0 ft)".
std::string FormatDistance(float metres, const std::string& metreUnit, const std::string& feetUnit)
{
    char line[256];
    std::snprintf(line, sizeof(line), "%0.1f %s (%0.1f %s)", double(metres), metreUnit.c_str(),
                  double(metres * kFeetPerMetre), feetUnit.c_str());
    return line;
}

// Whether the trail indicator's source clue belongs to the animal.
bool PointsAt(const CViewEntity* indicator, const CPopulationAnimal& animal)
{
    return indicator && indicator->clue && indicator->clue->animal == &animal;
}
} // namespace

// The animal joins the list before the log line below asks GetLastKillScore for the last entry. A
// null animal changes nothing.
void CTervokMate::ConfirmKill(CPopulationAnimal* animal)
{
    if (!animal)
        return;
    m_confirmedKills.push_back(animal);
    FillKillPage(*animal);

    // Decided before the trail goes and acted on afterwards. An indicator that leads to another
    // animal stays on the map, and without a map nothing is cleared.
    const bool indicatorOnAnimal = GetMapView() && PointsAt(GetMapView()->GetActiveIndicator(), *animal);
    RemoveTrail(animal);
    if (indicatorOnAnimal)
        GetMapView()->ClearTrailIndicator();

    if (CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance())
        population->ReportKilledAnimal(*animal);
    // Needs both the population's permission and a connection. If either is missing, the kill is
    // not queued for later.
    if (animal->GetPopulation().GetMayReport() && m_services->IsOnlineConnected())
        m_services->QueueConfirmKill(m_services->GetCameraPosition(), animal->serialNumber);

    DebugPrintf("CTervokMate: kill of %s %d confirmed, score %d\n", animal->GetPopulation().GetType().GetName(),
                animal->serialNumber, GetLastKillScore());
    m_services->GiveToTrophyCamera(*animal);
    m_services->SendUiEvent("gui_hide_spotting_info");
    m_services->SendUiEvent("gui_show_confirmed_kill");
    m_services->SendGameEvent("pause_game");
}

void CTervokMate::FillKillPage(CPopulationAnimal& animal)
{
    SConfirmKillInfo& info = m_confirmKillInfo;
    const CAnimalType& type = animal.GetPopulation().GetType();
    // Starting from a fresh value keeps the flags and lines of an earlier kill off this page.
    info = SConfirmKillInfo();
    info.animalTypeId = int32_t(type.typeId.GetId());
    DebugPrintf("Confirm kill, animal_type: %d\n", info.animalTypeId);
    info.hitLines.fill(kNone);

    const ITervokMateServices& texts = *m_services;
    const std::string metre = texts.GetText("[tvk_unit_meter]");
    const std::string feet = texts.GetText("[tvk_unit_feet]");
    DebugPrintf("num hits: %d\n", int(animal.hits.size()));
    size_t line = 0;
    // Goes from the last entry of the hit list to the first, so when there are more hits than
    // lines, the entries at the front of the list lose their text.
    for (auto hit = animal.hits.rbegin(); hit != animal.hits.rend(); ++hit)
    {
        if (line < info.hitLines.size())
        {
            std::string text = FormatDistance(hit->distance, metre, feet);
            for (const std::string& part : hit->bodyPartNames)
            {
                DebugPrintf("hit: %s\n", part.c_str());
                text += " " + part;
            }
            info.hitLines[line++] = std::move(text);
        }
        // Runs for hits without a text line too, so the flags cover the whole hit list. Two hits
        // on the same part still leave its flag at 1; this is no count.
        for (const int32_t id : hit->bodyPartIds)
        {
            // Ids come from the hit's organ list; one outside the page's
            // flags is dropped rather than written past them.
            if (id < 0 || id >= SConfirmKillInfo::kBodyParts)
            {
                DebugPrintf("CTervokMate: body part id %d outside 0..%d ignored\n", id,
                            SConfirmKillInfo::kBodyParts - 1);
                continue;
            }
            info.bodyPartsHit[size_t(id)] = 1;
        }
    }

    info.speciesLine = texts.GetText("[tvk_gui_tervokmate_species]") + texts.GetText(type.speciesNameEnglish);
    // An animal of 100 kg gives 100 * 2.2046225 = 220.46, shown as 100.0 and 220.5.
    info.weightLine = Format("%s %0.1f %s (%0.1f %s)", texts.GetText("[tvk_gui_tervokmate_weight]"), animal.weight,
                             texts.GetText("[tvk_unit_kg]"), animal.weight * kPoundsPerKilogram,
                             texts.GetText("[tvk_unit_pound]"));
    const bool male = animal.sex == CPopulationAnimal::E_MALE;
    info.sexLine = texts.GetText(male ? "[tvk_gui_tervokmate_gender_male]" : "[tvk_gui_tervokmate_gender_female]");
    info.spareLines.fill(kNone);
    info.isMale = male;
}

// Returns the serial number of the animal confirmed last, or -1 while the list is empty, as it is
// after ResetTracking.
int32_t CTervokMate::GetLastKillScore() const
{
    return m_confirmedKills.empty() ? -1 : m_confirmedKills.back()->serialNumber;
}

// Compares addresses only and does not look into the animal; null gives false.
bool CTervokMate::IsConfirmedKill(const CPopulationAnimal* animal) const
{
    return animal && std::find(m_confirmedKills.begin(), m_confirmedKills.end(), animal) != m_confirmedKills.end();
}
