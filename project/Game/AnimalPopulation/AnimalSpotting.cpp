// Spotting and identifying the spawned animals, their HUD markers and the
// vegetation the nearest of them press down.
#include "Base/Debug.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/ClueIndicator.h"
#include "Game/AnimalPopulation/ClueManager.h"
#include "Game/AnimalPopulation/ClueServices.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "Game/AnimalPopulation/WorldGrid.h"

#include <algorithm>
#include <cmath>

namespace
{
// Within 20 m a visible animal needs no optics and is identified at once.
constexpr float kNearSpottingSquared = 400.0f;
constexpr float kPi = 3.14159265f;
// The closest this many animals are kept in m_near, so at most five vegetation colliders are
// requested per call.
constexpr int32_t kNearAnimalCount = 5;
// With more spawned animals than this, UpdateNearAnimals skips the sort and leaves m_near empty.
constexpr int32_t kNearAnimalLimit = 64;
constexpr int32_t kNearAnimalInterval = 31;
// Squared distance in u/v units; the root is about 5.5e-5.
constexpr float kBeddingMoveSquared = 3e-9f;
// Squared limits of 10 m and 50 m, between which UpdateIndicator fades a marker in.
constexpr float kMarkerNearSquared = 100.0f;
constexpr float kMarkerFarSquared = 2500.0f;

// The population position is the fallback; a spawned character overwrites it through GetTransform.
CVector3f CharacterPosition(const CPopulationAnimal& animal)
{
    CVector3f position = animal.GetWorldPosition(false);
    CVector3f forward;
    if (animal.character)
        animal.character->GetTransform(position, forward);
    return position;
}
} // namespace

// The order matters: UpdateVisibility writes the visible flag and screen share that
// UpdateSpottingProgress reads, and UpdateHighlight then draws the mode chosen in this step. A
// false result from the progress update means nothing was gained, so progress decays instead.
void CAnimalPopulationManager::SpotAnimal(CPopulationAnimal& animal, const CVector3f& position,
                                          const CVector3f& camera, float step)
{
    const float distanceSquared = HorizontalDistanceSquared(position, camera);
    UpdateVisibility(animal, distanceSquared);
    if (!UpdateSpottingProgress(camera, position, animal, distanceSquared, step))
        DecaySpotting(step, animal);
    UpdateHighlight(animal, camera, position, step);
}

// Chooses m_lookedAt, the one animal UpdateSpottingProgress lets gain progress, and sends the show
// and hide events of the info panel. It relies on the visible flags UpdateVisibility last wrote.
void CAnimalPopulationManager::UpdateSpotting(float)
{
    IClueServices& services = *m_clueServices;
    if (!m_spottingEnabled || services.AreWorldOverlaysHidden())
    {
        // m_spottingInfoShown makes the hide event go out once, not on every call while spotting
        // is off.
        if (m_spottingInfoShown)
            services.SendUiEvent("gui_hide_spotting_info");
        m_spottingInfoShown = false;
        return;
    }
    m_previousLookedAt = m_lookedAt;
    m_lookedAt = nullptr;
    CVector3f camera;
    CVector3f forward(0.0f, 0.0f, 1.0f);
    services.GetCamera(camera, forward);
    // Starting from the view cosine rejects animals outside that cone. With 0.95, a dot of 0.97 is
    // taken and a later 0.96 is not, so the animal nearest the view axis wins.
    float best = services.GetViewCosine();
    for (CPopulationAnimal* animal : m_spawned)
    {
        if (!animal->character || !animal->visible)
            continue;
        CVector3f spine = CharacterPosition(*animal);
        animal->character->GetBonePosition("Spine1", spine);
        const float dot = CVector3f::Dot((spine - camera).Normalized(), forward);
        if (dot > best)
        {
            best = dot;
            m_lookedAt = animal;
        }
    }
    CPopulationAnimal* lookedAt = m_lookedAt;
    CPopulationAnimal* previous = m_previousLookedAt;
    // An animal already identified gets the short mode 1 fade when the view moves onto it. The
    // distance here includes height, unlike the one SpotAnimal passes on.
    if (lookedAt && lookedAt != previous && lookedAt->identified &&
        CVector3f::DistanceSquared(CharacterPosition(*lookedAt), camera) < kNearSpottingSquared)
        lookedAt->SetHighlightMode(1);
    // Being identified is not enough, because progress can decay afterwards; the panel needs full
    // progress as well.
    if (lookedAt && lookedAt->identified && lookedAt->visible && lookedAt->spottingProgress >= 1.0f &&
        !services.IsSpottingInfoHeld())
    {
        if (!m_spottingInfoShown)
        {
            services.SendUiEvent("gui_show_spotting_info");
            m_spottingInfoShown = true;
        }
        else if (lookedAt != previous)
        {
            // The panel is already up but for another animal, so it is closed and opened again for
            // the new one.
            services.SendUiEvent("gui_hide_spotting_info");
            services.SendUiEvent("gui_show_spotting_info");
            if (previous)
                previous->SetHighlightMode(0);
        }
        return;
    }
    if (m_spottingInfoShown)
        services.SendUiEvent("gui_hide_spotting_info");
    m_spottingInfoShown = false;
    // The previous animal can be the one still looked at. While its progress is below 1 beyond 20
    // m, UpdateSpottingProgress puts mode 3 back.
    if (previous)
        previous->SetHighlightMode(0);
}

void CAnimalPopulationManager::UpdateVisibility(CPopulationAnimal& animal, float distanceSquared)
{
    // Cleared first so that each early return below leaves the animal invisible.
    animal.visible = false;
    const IClueServices& services = *m_clueServices;
    const float pixels = animal.character ? animal.character->GetVisiblePixelCount() : 0.0f;
    if (pixels <= 0.0f || distanceSquared > services.GetSpottingRangeSquared())
        return;
    // A percentage: 50 pixels of 10000 samples give 0.5. It is stored before the remaining tests,
    // as UpdateSpottingProgress sums it for the mean.
    animal.screenShare = pixels / services.GetScreenSamples() * 100.0f;
    if (animal.screenShare < services.GetMinimumScreenShare())
        return;
    if (distanceSquared > kNearSpottingSquared && !services.IsLookingThroughOptics())
        return;
    animal.visible = true;
}

// Returns true when progress rose or was held, and false when SpotAnimal should let it decay.
bool CAnimalPopulationManager::UpdateSpottingProgress(const CVector3f& camera,
                                                      const CVector3f& characterPosition,
                                                      CPopulationAnimal& animal, float distanceSquared,
                                                      float step)
{
    if (&animal != m_lookedAt || animal.IsDead())
        return false;
    IClueServices& services = *m_clueServices;
    // The sight line is not tested again during mode 2, so terrain coming between cannot cut that
    // flash short. It is tested before the visible check, so UpdateHighlight gets a current value
    // for an animal that fails it.
    if (animal.highlightMode != 2)
        animal.inLineOfSight =
            !services.RayHitsTerrain(camera, characterPosition + CVector3f(0.0f, 1.0f, 0.0f));
    if (!animal.visible)
        return false;
    if (animal.spottingProgress < 1.0f && distanceSquared > kNearSpottingSquared)
        animal.SetHighlightMode(3);
    else if (animal.highlightMode == 3)
        animal.SetHighlightMode(0);
    // Taken before progress changes, so that the step which crosses 1 can be told from later ones.
    const bool wasFull = animal.spottingProgress >= 1.0f;
    if (distanceSquared <= kNearSpottingSquared)
        animal.spottingProgress = 1.0f;
    else
    {
        const float rate = services.GetSpottingRate(FindAnimalTypeIndexOf(animal.GetPopulation().GetType()));
        // A rate of 0.5 and a step of 0.1 add 0.05, so filling from 0 takes 2 s.
        animal.spottingProgress = std::clamp(animal.spottingProgress + rate * step, 0.0f, 1.0f);
        // Without a positive rate no time or sample is counted, and the caller applies the decay.
        if (rate <= 0.0f)
            return false;
        animal.spottingTime += step;
        ++animal.spottingSamples;
        animal.screenShareSum += animal.screenShare;
    }
    // Starts the flash on each crossing, also when an identified animal fills up again after
    // decaying.
    if (!wasFull && animal.spottingProgress >= 1.0f)
        animal.SetHighlightMode(2);
    if (animal.spottingProgress >= 1.0f && !animal.identified)
    {
        // Set so that later steps do not report the same animal again.
        animal.identified = true;
        ReportKilledAnimal(animal);
        // Identified within 20 m: no samples were taken.
        const float meanShare =
            animal.spottingSamples > 0 ? animal.screenShareSum / float(animal.spottingSamples) : 0.0f;
        services.ReportAnimalViewed(animal, characterPosition, services.GetPlayerPosition(),
                                    services.GetHidingPlace(), animal.spottingTime, meanShare);
    }
    return true;
}

// Lowers progress but leaves identified as it is. With k1 = 4, k0 = 2 and s = 0.5 the divisor is
// 4, so full progress runs out in 4 s.
void CAnimalPopulationManager::DecaySpotting(float step, CPopulationAnimal& animal)
{
    const IClueServices& services = *m_clueServices;
    const float s =
        services.GetSkillFraction(2, FindAnimalTypeIndexOf(animal.GetPopulation().GetType()), true);
    if (s <= 0.0f)
        return;
    float k1 = 1.0f;
    float k0 = 1.0f;
    services.GetSpottingDecayFactors(k1, k0);
    const float divisor = k1 * s + k0;
    // Keeps the division below from dividing by zero or turning the loss into a gain.
    if (divisor <= 0.0f)
        return;
    animal.spottingProgress = std::max(animal.spottingProgress - step / divisor, 0.0f);
}

void CAnimalPopulationManager::UpdateHighlight(CPopulationAnimal& animal, const CVector3f& camera,
                                               const CVector3f& characterPosition, float step)
{
    if (!animal.character)
        return;
    const IClueServices& services = *m_clueServices;
    if (!animal.inLineOfSight || !m_spottingEnabled || services.AreHighlightsHidden())
    {
        // Zero alpha and width hide the outline. The phase does not advance here, so a running
        // fade or flash pauses.
        animal.character->SetOutline({1.0f, 1.0f, 1.0f, 0.0f}, 0.0f);
        return;
    }
    const float distance = std::sqrt(HorizontalDistanceSquared(characterPosition, camera));
    // The floor keeps the division by zoom finite.
    const float zoom = std::max(services.GetZoomFactor(), 1e-3f);
    // Width grows from 2 at an apparent distance of 20 to 25 at 100; at 60 it is 13.5, floored to
    // 13.
    const float width = std::floor(2.0f + 23.0f * std::clamp((distance / zoom - 20.0f) / 80.0f, 0.0f, 1.0f));
    const std::array<float, 4>& settings = m_indicators->GetIndicatorColour();
    std::array<float, 4>& colour = animal.highlightColour;
    switch (animal.highlightMode)
    {
    case 1:
        // The quarter-turn offset makes this a cosine: alpha falls from 0.4 at phase 0 to 0 at
        // phase 1, reached in half a second.
        colour = {1.0f, 1.0f, 1.0f, 0.4f * std::sin(animal.highlightPhase * kPi / 2.0f + kPi / 2.0f)};
        animal.highlightPhase += 2.0f * step;
        break;
    case 2:
        // Three pulses in one second, each peaking at 0.4, at phases 1/6, 1/2 and 5/6.
        colour = {1.0f, 1.0f, 1.0f, 0.4f * std::fabs(std::sin(animal.highlightPhase * 3.0f * kPi))};
        animal.highlightPhase += step;
        break;
    case 3:
    {
        const int32_t species = FindAnimalTypeIndexOf(animal.GetPopulation().GetType());
        const bool skilled = services.GetSkillFraction(2, species, true) > 0.0f;
        // Alpha shows the progress: half full gives 0.2. Without the skill the outline stays
        // transparent.
        colour = {settings[0], settings[1], settings[2], skilled ? 0.4f * animal.spottingProgress : 0.0f};
        break;
    }
    default:
        // Fades whatever colour the last mode left; an alpha of 0.4 is gone in 0.2 s.
        colour[3] = std::clamp(colour[3] - 2.0f * step, 0.0f, 1.0f);
        break;
    }
    if ((animal.highlightMode == 1 || animal.highlightMode == 2) && animal.highlightPhase > 1.0f)
        animal.highlightMode = 0;
    animal.character->SetOutline(colour, width);
}

// The choice of animals is renewed once in 31 calls, but their colliders are added on every call.
void CAnimalPopulationManager::UpdateNearAnimals(float)
{
    if (m_nearFrame == 0)
    {
        // The plain pointers stored here are used for up to 30 further calls, so an animal
        // destroyed meanwhile must also leave m_near.
        m_near.clear();
        if (int32_t(m_spawned.size()) <= kNearAnimalLimit)
        {
            std::vector<std::pair<float, CPopulationAnimal*>> byDistance;
            byDistance.reserve(m_spawned.size());
            for (CPopulationAnimal* animal : m_spawned)
            {
                const float du = animal->u - m_playerU;
                const float dv = animal->v - m_playerV;
                byDistance.emplace_back(du * du + dv * dv, animal);
            }
            std::stable_sort(byDistance.begin(), byDistance.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (size_t i = 0; i < byDistance.size() && i < size_t(kNearAnimalCount); ++i)
                m_near.push_back(byDistance[i].second);
        }
    }
    m_nearFrame = (m_nearFrame + 1) % kNearAnimalInterval;
    for (CPopulationAnimal* animal : m_near)
    {
        if (!animal->character)
            continue;
        const IPopulationCharacter& character = *animal->character;
        const float du = animal->u - animal->lastBeddingU;
        const float dv = animal->v - animal->lastBeddingV;
        const bool bedding =
            (character.IsInBed() || character.IsGettingUp()) && du * du + dv * dv > kBeddingMoveSquared;
        // The negated comparison skips a finished blend and also a NaN.
        if (!(character.GetAnimationBlend() < 1.0f) || !(character.IsInDyingState() || bedding))
            continue;
        CVector3f head = CharacterPosition(*animal);
        CVector3f hips = head;
        character.GetBonePosition("Head", head);
        character.GetBonePosition("Hips", hips);
        float radius = animal->GetPopulation().GetType().deadVegetationColliderRadius;
        // The collider shrinks with the fade: a radius of 0.8 at fade value 0.25 becomes 0.2.
        if (animal->fading)
            radius *= animal->fadeValue;
        // A refused collider ends the loop; the list is sorted by distance at its last rebuild, so
        // the closer ones were offered first.
        if (!m_clueServices->AddVegetationCollider((head + hips) * 0.5f, radius))
            break;
    }
}

void CAnimalPopulationManager::UpdateIndicator(CPopulationAnimal& animal, float distanceSquared, float step)
{
    if (!animal.character)
    {
        if (!animal.indicator)
            return;
        // Once the character is gone, a full marker takes 2 s to fade.
        animal.indicatorOpacity = std::max(animal.indicatorOpacity - step * 0.5f, 0.0f);
        if (animal.indicatorOpacity <= 0.0f)
        {
            // Marks the indicator as free before the pointer to it is dropped.
            animal.indicator->inUse = false;
            animal.indicator = nullptr;
        }
        else
            animal.indicator->SetOpacity(animal.indicatorOpacity);
        return;
    }
    if (!animal.character->WantsIndicator())
        return;
    CVector3f marker = CharacterPosition(animal);
    marker.y = m_world->GetTerrainHeight(marker) + CClueManager::kIndicatorHeight;
    if (!animal.indicator)
    {
        animal.indicator = m_indicators->Acquire();
        // When none is available the animal goes without a marker and tries again on the next
        // call.
        if (!animal.indicator)
            return;
        animal.indicatorOpacity = 0.0f;
        animal.indicator->SetPosition(marker);
        animal.indicator->SetOpacity(0.0f);
        animal.indicator->SetTexture(m_indicators->GetActiveTexture());
    }
    // Inside the band the marker follows the animal and brightens. Outside it fades where it
    // stands and remains acquired even at opacity 0.
    if (distanceSquared > kMarkerNearSquared && distanceSquared < kMarkerFarSquared)
    {
        animal.indicator->SetPositionFromCurrent(marker);
        animal.indicatorOpacity = std::min(animal.indicatorOpacity + step * 0.5f, 1.0f);
    }
    else
        animal.indicatorOpacity = std::max(animal.indicatorOpacity - step * 0.5f, 0.0f);
    animal.indicator->SetOpacity(animal.indicatorOpacity);
}
