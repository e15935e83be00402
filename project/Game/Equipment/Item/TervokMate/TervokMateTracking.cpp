/*
 * Finds the clue the player can identify and builds the trails of the animals behind the clues.
 * UpdateTracking picks m_clueInRange, either a recently heard call or the focused clue on the
 * ground, and IdentifyClue then reports that clue, adds it to a trail and shows it. m_heardAnimal
 * is the latest caller, while m_heardAnimals lists the animals whose call has been identified.
 * Trails are owned by m_trails, and m_followedTrail only points at one of them, so removing trails
 * has to keep the two in step.
 */
#include "Game/Equipment/Item/TervokMate/TervokMate.h"

#include "Base/Debug.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/AnimalCalls.h"
#include "Game/AnimalPopulation/ClueManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "Game/Equipment/Item/TervokMate/ClueAccess.h"
#include "Game/Equipment/Item/TervokMate/MapView.h"
#include "Game/Equipment/Item/TervokMate/TervokMateServices.h"
#include "Game/Equipment/Item/TervokMate/TervokMateViews.h"

#include <algorithm>
#include <cmath>

namespace
{
// How long after it was last audible a call can still be identified.
constexpr float kSoundUsableSeconds = 5.0f;

bool IsSoundClue(const SClue& clue) { return GetClueIndicatorKind(clue) == CLUE_INDICATOR_AUDIO; }

const char* ClueName(const SClue& clue) { return clue.type ? clue.type->name.c_str() : "?"; }

const char* AnimalName(const CPopulationAnimal* animal)
{
    return animal ? animal->GetPopulation().GetType().GetName() : "?";
}

// Dead as the population sees it: the spawned body says so, else the
// abstract state is 6 or 9.
bool IsAnimalDead(const CPopulationAnimal& animal)
{
    if (animal.character)
        return animal.character->IsDead();
    return animal.stateRecord.state == SAbstractAnimalState::kStateDead ||
           animal.stateRecord.state == SAbstractAnimalState::kStateDisabled;
}
} // namespace

// Address and serial must both match, because a clue's slot can be reused for another clue with a
// new serial.
bool STrail::HasClue(const SClue* clue) const
{
    if (!clue)
        return false;
    for (uint16_t i = 0; i < clueCount; ++i)
        if (clues[i] == clue && clueSerials[i] == clue->serial)
            return true;
    return false;
}

// Returns true only if the trail grew. Null, a clue already held and a full trail are all refused,
// so a full trail keeps its first clues and never drops one for a newer one.
bool STrail::AddClue(const SClue* clue)
{
    if (!clue || clueCount >= kMaxClues || HasClue(clue))
        return false;
    clues[clueCount] = clue;
    clueSerials[clueCount] = clue->serial;
    ++clueCount;
    return true;
}

// The choice is made anew on each call. A heard call is entered first, and a focused clue within
// range and view then replaces it, so a clue on the ground wins over a sound.
void CTervokMate::UpdateTracking(float dt, const CVector3f& viewer)
{
    m_quads[QUAD_IDENTIFY_LIT].Animate(dt);
    m_quads[QUAD_BACK_LIT].Animate(dt);
    // Looking at a dead animal keeps the clue that was in range.
    if (m_lookedAtDead)
        return;
    m_clueInRange = nullptr;
    // Has to come before the age is advanced: an audible call sets m_soundAge back to 0, and the
    // dt added below then counts from there.
    ListenForAnimals(viewer);

    CMapView* map = GetMapView();
    m_soundAge += dt;
    // With steps of 0.5 s, the update that hears the call ends at age 0.5, and the ninth silent
    // update after it reaches 5.0, which is no longer below the limit and ends the sound.
    if (m_soundAge < kSoundUsableSeconds)
    {
        if (m_soundActive)
        {
            // The map's audio clue is triggered only for the animal being followed, and only once
            // one of its calls has been identified. Other calls can still be identified but leave
            // the map alone.
            if (map && m_followedTrail && m_followedTrail->animal == m_heardAnimal &&
                IsHeardAnimal(m_heardAnimal))
                map->GetAudioClue().Trigger();
            m_clueInRange = m_soundClue.get();
        }
    }
    else
    {
        m_soundActive = false;
        if (map)
            map->GetAudioClue().relocate = true;
    }

    CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance();
    SClue* focused = population ? population->GetClueManager().GetFocusedClue() : nullptr;
    // A missing population also ends here, so the code below can use the pointer without another
    // check.
    if (!focused)
        return;
    const CVector3f where = GetClueWorldPosition(*focused);
    const float distance = HorizontalDistance(viewer, where);
    if (distance < m_range && population->IsClueInView(*focused))
    {
        m_clueInRange = focused;
        focused->aimed = true;
        // Logs a clue when it differs from the last one logged, not on each update it stays in
        // range.
        if (focused->serial != m_lastInRangeSerial)
        {
            m_lastInRangeSerial = focused->serial;
            DebugPrintf("CTervokMate: %s of %s %d in range, %.1f m\n", ClueName(*focused),
                        AnimalName(focused->animal), focused->animal ? focused->animal->serialNumber : -1,
                        double(distance));
        }
    }
}

// Removes at most one animal per call. ListenForAnimals calls it each time, so if several have
// died, the others follow in later updates.
void CTervokMate::RemoveDeadHeardAnimal()
{
    const auto dead = std::find_if(m_heardAnimals.begin(), m_heardAnimals.end(),
                                   [](const CPopulationAnimal* animal) { return IsAnimalDead(*animal); });
    if (dead != m_heardAnimals.end())
        m_heardAnimals.erase(dead);
}

// Refreshes the sound clue if the population's current call reaches the viewer. It leaves the old
// sound state alone otherwise, so a call that falls silent runs out by age in UpdateTracking.
void CTervokMate::ListenForAnimals(const CVector3f& viewer)
{
    RemoveDeadHeardAnimal();
    CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance();
    if (!population)
        return;
    const SClue& call = population->GetCallState().clue;
    CPopulationAnimal* animal = call.animal;
    if (!animal || !animal->callSoundPlaying || !animal->callSounds.IsPlaying())
        return;
    const CVector3f where = GetClueWorldPosition(call);
    const float d = HorizontalDistance(viewer, where);
    const float volume = animal->GetPopulation().GetType().animalCallVolume;
    // Loudness falls in a straight line with horizontal distance. With volume 1.0 and an inverse
    // range of 0.01, a call 40 m away gives 1.0 - 0.4 = 0.6. A result equal to the threshold
    // counts as unheard.
    const float heard = std::clamp(volume - d * m_inverseSoundRange, 0.0f, 1.0f);
    if (heard <= m_audibleThreshold)
        return;
    // Must be tested before the fields below change, or each update of the same call would look
    // like a continued one from the start.
    if (!m_soundActive || m_heardAnimal != animal)
        DebugPrintf("CTervokMate: %s %d heard calling (%.2f)\n", AnimalName(animal), animal->serialNumber,
                    double(heard));
    m_soundAge = 0.0f;
    m_heardAnimal = animal;
    // One clue object serves for all calls: its contents are overwritten, and m_clueInRange can
    // point at it without owning it.
    m_soundClue->u = call.u;
    m_soundClue->v = call.v;
    m_soundClue->directionX = call.directionX;
    m_soundClue->directionZ = call.directionZ;
    m_soundClue->animal = animal;
    m_soundClue->type = &population->GetClueManager().GetAudioClueType();
    m_soundActive = true;
}

// Each trail ages, followed or not, so the time reported for a finished trail includes time spent
// following others.
void CTervokMate::AgeTrails(float dt)
{
    for (const auto& trail : m_trails)
        trail->age += dt;
}

// Acts on the clue chosen by the last UpdateTracking and does nothing without one. Reporting,
// trail building and the heard list depend on each other, so their order matters.
void CTervokMate::IdentifyClue()
{
    const SClue* clue = m_clueInRange;
    if (!clue)
        return;
    // Comes before the animal can join m_heardAnimals below, since ReportClue skips a sound whose
    // animal is already in that list.
    ReportClue(clue);
    const bool isSound = IsSoundClue(*clue);
    CMapView* map = GetMapView();
    if (map)
        map->GetAudioClue().fade = 0.0f;
    const bool added = AddClueToTrail(*clue, isSound);

    CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance();
    CPopulationAnimal* animal = m_followedTrail ? m_followedTrail->animal : nullptr;
    if (population)
    {
        population->SetTrackedAnimal(animal);
        population->GetClueManager().RefreshIndicatorTextures(animal);
    }

    // A full trail refuses further clues, so added and complete are true together only for the
    // clue that fills it. The finishing sound and the time report therefore come once per trail.
    const bool complete = m_followedTrail && m_followedTrail->clueCount >= STrail::kMaxClues;
    if (added && complete)
    {
        PlayGuiSound(9);
        if (population && animal)
            population->ReportKilledAnimal(*animal);
        if (animal && animal->GetPopulation().GetMayReport())
            m_services->ReportTimeTaken(animal->serialNumber, m_followedTrail->age);
    }
    else
    {
        PlayGuiSound(4);
    }

    if (isSound)
    {
        // Entered only after AddClueToTrail, which treats a call of a listed animal as known.
        // Listing it earlier would keep the first call off a trail already followed for that
        // animal.
        if (clue->animal && !IsHeardAnimal(clue->animal))
            m_heardAnimals.push_back(clue->animal);
    }
    else if (map)
    {
        map->AddCross(*clue);
    }
    if (map)
        map->ShowClue(*clue, complete);
    DebugPrintf("CTervokMate: %s of %s %d identified, trail of %d clues%s\n", ClueName(*clue),
                AnimalName(clue->animal), clue->animal ? clue->animal->serialNumber : -1,
                m_followedTrail ? int(m_followedTrail->clueCount) : 0, added && complete ? ", complete" : "");
    // The cast relies on the VIEW_CLUE slot holding a CClueView. The page is filled before the
    // switch below.
    if (auto* view = static_cast<CClueView*>(GetViewObject(VIEW_CLUE)))
        view->Show(clue, m_followedTrail, added);
    SwitchView(VIEW_CLUE);
}

// Returns whether the clue was added, and may change which trail is followed. While following
// animal A, a new clue of A extends that trail; a clue of B moves to B's trail if there is one,
// and otherwise starts a new one. A's trail keeps its clues meanwhile.
bool CTervokMate::AddClueToTrail(const SClue& clue, bool isSound)
{
    CMapView* map = GetMapView();
    if (m_followedTrail && clue.animal == m_followedTrail->animal)
    {
        // A call counts once per animal, as its clue object is reused; a clue on the ground is
        // looked up in the trail itself.
        const bool known = isSound ? IsHeardAnimal(clue.animal) : m_followedTrail->HasClue(&clue);
        if (known)
            return false;
    }
    STrail* existing = m_followedTrail ? FindTrail(clue.animal) : nullptr;
    if (existing)
    {
        if (existing != m_followedTrail && isSound && map)
            map->ClearTrailIndicator();
        m_followedTrail = existing;
        return existing->AddClue(&clue);
    }
    if (isSound)
    {
        if (map)
            map->ClearTrailIndicator();
    }
    else if (CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance())
    {
        population->GetClueManager().RemoveOlderClues(clue);
    }
    // The trail is the animal of the clue in range, which is this clue.
    m_followedTrail = &NewTrail(clue.animal);
    return m_followedTrail->AddClue(&clue);
}

// Trails are held by unique_ptr, so they keep their addresses when the vector grows and
// m_followedTrail stays valid.
STrail& CTervokMate::NewTrail(CPopulationAnimal* animal)
{
    auto trail = std::make_unique<STrail>();
    trail->animal = animal;
    m_trails.push_back(std::move(trail));
    return *m_trails.back();
}

// Handles a clue on the ground once, by serial. The serial is stored before the animal is checked,
// so a clue without an animal is also marked as known.
void CTervokMate::ReportClue(const SClue* clue)
{
    if (!clue || IsClueKnown(clue))
        return;
    m_reportedClueIds.push_back(clue->serial);
    CVector3f where = GetClueWorldPosition(*clue);
    where.y = m_services->GetTerrainHeight(where.x, where.z);
    CPopulationAnimal* animal = clue->animal;
    if (!animal)
        return;
    if (CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance())
        population->ReportKilledAnimal(*animal);
    const CVector3f player = m_services->GetPlayerPosition();
    const int32_t hidingPlace = m_services->GetHidingPlace();
    if (animal->GetPopulation().GetMayReport() && m_services->IsOnlineConnected())
        m_services->QueueTrack(player, hidingPlace, animal->serialNumber, where,
                               clue->type ? clue->type->quilmId : 0);
}

// Sounds are known by their animal and other clues by their serial, so a second call of an
// identified animal is not reported again.
bool CTervokMate::IsClueKnown(const SClue* clue) const
{
    if (!clue)
        return false;
    if (IsSoundClue(*clue))
        return IsHeardAnimal(clue->animal);
    return std::find(m_reportedClueIds.begin(), m_reportedClueIds.end(), clue->serial) !=
           m_reportedClueIds.end();
}

STrail* CTervokMate::FindTrail(const CPopulationAnimal* animal) const
{
    for (const auto& trail : m_trails)
        if (trail->animal == animal)
            return trail.get();
    return nullptr;
}

// Does nothing if the animal has no trail, so ConfirmKill can call it for an animal that was never
// tracked.
void CTervokMate::RemoveTrail(const CPopulationAnimal* animal)
{
    const auto found = std::find_if(m_trails.begin(), m_trails.end(),
                                    [animal](const auto& trail) { return trail->animal == animal; });
    if (found == m_trails.end())
        return;
    // Has to happen before the erase, which destroys the trail and would leave m_followedTrail
    // dangling.
    if (found->get() == m_followedTrail)
        m_followedTrail = nullptr;
    m_trails.erase(found);
}

bool CTervokMate::IsHeardAnimal(const CPopulationAnimal* animal) const
{
    return animal && std::find(m_heardAnimals.begin(), m_heardAnimals.end(), animal) != m_heardAnimals.end();
}

// Drops the pointers to animals, clues and trails together, so none is left from the earlier
// session. The sound clue object itself is kept, because ListenForAnimals writes to it without a
// check.
void CTervokMate::ResetTracking()
{
    m_clueInRange = nullptr;
    m_heardAnimals.clear();
    m_heardAnimal = nullptr;
    m_soundActive = false;
    m_soundClue->animal = nullptr;
    m_lookedAtDead = nullptr;
    m_trails.clear();
    m_followedTrail = nullptr;
    if (CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance())
    {
        population->SetTrackedAnimal(nullptr);
        population->GetClueManager().RefreshIndicatorTextures(nullptr);
    }
    m_reportedClueIds.clear();
    m_confirmedKills.clear();
}
