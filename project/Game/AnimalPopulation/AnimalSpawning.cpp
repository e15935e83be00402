// The hand-over between an abstract population animal and its character.
#include "Base/Debug.h"
#include "Game/AnimalPopulation/AbstractAnimal.h"
#include "Game/AnimalPopulation/AnimalFeatureSets.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/ClueManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "Game/AnimalPopulation/WorldGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace
{
// The test sphere is lifted by 0.6 and has a radius of 0.5, so its lowest point hangs 0.1 above
// the ground height it is tested over. Raising the radius past the lift would push it into the
// terrain.
constexpr float kSpawnSphereRadius = 0.5f;
constexpr float kSpawnSphereHeight = 0.6f;
// Longest wait, summed from the update steps, before a new body is made active even if its planner
// has not started.
constexpr float kSpawnTransitionSeconds = 8.0f;
// The delay that fadeOutTimer is set back to once a fade has finished, ready for the next one.
constexpr float kFadeStartSeconds = 1.2f;

// Ties the name of a running action to the state and action code that the abstract record keeps.
// The name is matched whole and case-sensitively, so a renamed action silently falls through to
// the roaming default in CaptureAgentState.
struct SCapturedAction
{
    const char* name;
    int32_t state;
    int32_t code;
};

// In the order they are tested.
constexpr SCapturedAction kCapturedActions[] = {
    {"CAction_AnimalStrollAround", 1, 2}, {"CAction_AnimalEat", 2, 3},
    {"CAction_AnimalGoToLeader", 1, 4},   {"CAction_AnimalAvoidPredator", 4, 5},
    {"CAction_AnimalAvoid", 1, 6},        {"CAction_AnimalSleep", 7, 7},
    {"CAction_AnimalNervous", 8, 8},      {"CAction_AnimalWatchListen", 1, 9},
    {"CAction_AnimalEatCorpse", 1, 10},   {"CAction_AnimalFollowSpline", 1, 11},
    {"CAction_AnimalAngry", 1, 12},
};

// A positive override on the animal wins over the health of its type; zero or less means no
// override. The fraction is cut off, so 87.9 gives 87. Spawning and RestoreHealth both go through
// here, so a restored animal is exactly at its body's maximum.
float MaximumHealthOf(const CPopulationAnimal& animal)
{
    const float maximum = animal.maximumHealthOverride > 0.0f ? animal.maximumHealthOverride
                                                              : animal.GetPopulation().GetType().health;
    return std::trunc(maximum);
}

// Facing the record's direction; v grows towards smaller z.
CMatrix4f SpawnTransform(const CPopulationAnimal& animal, const CVector3f& position)
{
    const SAbstractAnimalState& record = animal.stateRecord;
    float fx = record.directionU;
    float fz = -record.directionV;
    const float length = std::sqrt(fx * fx + fz * fz);
    // A record without a direction would divide by zero here; it faces positive z instead, which
    // leaves the rotation as identity.
    if (length > 0.0f)
        fx /= length, fz /= length;
    else
        fx = 0.0f, fz = 1.0f;
    CMatrix4f transform;
    transform.SetRow(0, CVector3f(fz, 0.0f, -fx), 0.0f);
    transform.SetRow(1, CVector3f(0.0f, 1.0f, 0.0f), 0.0f);
    transform.SetRow(2, CVector3f(fx, 0.0f, fz), 0.0f);
    transform.SetTranslation(position);
    return transform;
}
} // namespace

// Gives an abstract animal its body. Returns true at once if it already has one, and false if the
// spawner delivers none. In that case the animal's own fields and the spawned and near lists are
// untouched, so the call can simply be repeated.
bool CAnimalPopulationManager::SpawnAnimal(CPopulationAnimal& animal)
{
    if (animal.character)
        return true;
    const CAnimalType& type = animal.GetPopulation().GetType();
    CVector3f position = animal.GetWorldPosition(false);
    position.y = m_world->GetTerrainHeight(position);
    m_spawner->FindNavigablePosition(position, type.pathFindingLayer);
    const CVector3f lift(0.0f, kSpawnSphereHeight, 0.0f);
    // A blocked spot starts a search outwards for a free one. If no sample is free, position keeps
    // its first value and the spawn goes ahead there.
    if (m_spawner->IsSphereBlocked(position + lift, kSpawnSphereRadius))
    {
        bool found = false;
        // One random start angle is shared by all rings, so the direction tried first differs
        // between spawns.
        const float start = 2.0f * std::numbers::pi_v<float> * RandomFloat(0.0f, 1.0f);
        for (int32_t ring = 1; ring <= 5 && !found; ++ring)
        {
            const float radius = 2.0f * float(ring);
            // Samples lie roughly 4 units apart along the ring: radius 2 gives floor(3.14) = 3 and
            // radius 10 gives floor(15.7) = 15. The five rings make at most 45 tests.
            const int32_t samples = int32_t(std::floor(2.0f * std::numbers::pi_v<float> * radius / 4.0f));
            for (int32_t i = 0; i < samples; ++i)
            {
                const float angle = start + 2.0f * std::numbers::pi_v<float> * float(i) / float(samples);
                CVector3f sample(position.x + radius * std::cos(angle), 0.0f,
                                 position.z + radius * std::sin(angle));
                sample.y = m_world->GetTerrainHeight(sample);
                if (!m_spawner->IsSphereBlocked(sample + lift, kSpawnSphereRadius))
                {
                    position = sample;
                    // The break leaves only the inner loop; this flag stops the ring loop too, so
                    // the nearest ring with a free sample wins.
                    found = true;
                    break;
                }
            }
        }
    }
    SAnimalSpawnRequest request;
    request.animal = &animal;
    request.type = &type;
    request.transform = SpawnTransform(animal, position);
    request.paperDollFile =
        animal.sex == CPopulationAnimal::E_MALE ? type.malePaperDollFile : type.femalePaperDollFile;
    request.scale = float(animal.sizePercent) / 100.0f;
    std::shared_ptr<IPopulationCharacter> character = m_spawner->SpawnCharacter(request);
    if (!character)
    {
        // Tried again on its next step; said once.
        if (!m_spawnFailureReported)
            DebugPrintf("CAnimalPopulationManager: no character for animal %d (%s) at %.1f m yet\n",
                        animal.serialNumber, type.GetName(), double(HorizontalDistance(position, m_camera)));
        // The flag belongs to the manager, not to the animal, so while it is set the failures of
        // other animals go unlogged as well.
        m_spawnFailureReported = true;
        return false;
    }
    animal.character = std::move(character);
    m_spawned.push_back(&animal);
    // The animal may already be in the near list from its abstract life, so it is added only if
    // missing. The spawned list needs no such test, because an animal with a character returned at
    // the top.
    if (std::find(m_near.begin(), m_near.end(), &animal) == m_near.end())
        m_near.push_back(&animal);
    // The threat values that Despawn saved go back into the new body, so an alarmed animal does
    // not calm down by losing its character.
    const SAbstractAnimalState& record = animal.stateRecord;
    animal.character->SetThreat(record.threatLevel, record.threatState);
    animal.character->SetNervous(record.calmTimer > 0.0f);
    animal.timeSinceSpawn = 0.0f;
    animal.spawned = true;
    animal.spawnTransitionPending = true;
    animal.character->SetRecord(&animal);
    // The body stays inactive until UpdateSpawned sees the spawn transition end; timeSinceSpawn
    // and spawnTransitionPending, set above, drive that wait.
    animal.character->SetActive(false);
    animal.character->SetMaximumHealth(MaximumHealthOf(animal));
    animal.character->SetHealth(animal.health);
    // A killed animal keeps its death across despawn and respawn.
    if (record.state == SAbstractAnimalState::kStateDead)
        animal.character->LieDead();
    animal.StartSpawnActivity();
    DebugPrintf("CAnimalPopulationManager: animal %d (%s) spawned at %.1f m\n", animal.serialNumber,
                type.GetName(), double(HorizontalDistance(position, m_camera)));
    if (animal.activityCode == CPopulationAnimal::kActivityResting)
        DebugPrintf("CAnimalPopulationManager: animal %d spawned resting\n", animal.serialNumber);
    AttachFeatureModels(animal);
    return true;
}

// Rebuilds all attached models from the animal's chosen feature indices. Old attachments are
// dropped first, so a repeated call does not stack them. The animal must have a character.
void CAnimalPopulationManager::AttachFeatureModels(CPopulationAnimal& animal)
{
    IPopulationCharacter& character = *animal.character;
    const SFeatureDescription& description = animal.GetPopulation().GetType().features;
    character.DetachFeatures();
    character.SetAntlerBuilder(m_featureSets.get());
    // Remembered before anything is attached, so that the end of the method can tell whether this
    // very call produced the trophy measures.
    const bool measured = animal.trophyMeasured;
    const std::array<int32_t, 2>* pairs[2] = {&animal.featureModelsFirst, &animal.featureModelsSecond};
    for (int32_t k = 0; k < 2; ++k)
    {
        const std::array<int32_t, 2>& pair = *pairs[k];
        // Either index at -1 means this side has no model.
        if (pair[0] == -1 || pair[1] == -1)
            continue;
        char model[160];
        // The indices count from zero but the file names from one: the pair {0, 2} ends in
        // "_1_3.lod".
        std::snprintf(model, sizeof(model), "%s_%d_%d.lod", description.animalTag.c_str(), pair[0] + 1,
                      pair[1] + 1);
        SFeatureAttachment feature;
        feature.model = model;
        feature.value = description.featureMass;
        feature.baseScore = animal.senseScale;
        // Skinned models are kind 1 and take neither bone nor mirroring. The others hang on a
        // bone, as kind 2 for antlers and 0 for the rest, with the first pair using attach point 1
        // and the second attach point 2.
        if (description.attachType == SFeatureDescription::kAttachSkinned)
            feature.kind = 1;
        else
        {
            feature.kind = description.attachType == SFeatureDescription::kAttachAntlers ? 2 : 0;
            feature.bone = k == 0 ? description.attachPoint1 : description.attachPoint2;
            feature.mirrored = (k == 0 ? description.flipAxis1 : description.flipAxis2) != 0;
        }
        character.AttachFeature(feature);
    }
    character.AttachScaleFeatures(animal.features);
    // The first antlers measured give the animal its sense scale.
    if (!measured && animal.trophyMeasured)
    {
        animal.senseScale = animal.trophyScore;
        // Index 0 is the span, 1 to 5 belong to the left side and 6 to 10 to the right. The two
        // point counts of each side are printed in reverse order, 2 before 1 and 7 before 6.
        const std::array<float, 11>& v = animal.trophy.values;
        DebugPrintf("CAnimalPopulationManager: animal %d trophy: span %.3f, left %g+%g points palm %.3f x %.3f "
                    "beam %.3f, right %g+%g points palm %.3f x %.3f beam %.3f\n",
                    animal.serialNumber, double(v[0]), double(v[2]), double(v[1]), double(v[3]), double(v[4]),
                    double(v[5]), double(v[7]), double(v[6]), double(v[8]), double(v[9]), double(v[10]));
    }
}

// Translates what the body is doing into the record, so the abstract simulation can carry on from
// it after a despawn. It runs on each update of a spawned animal and once more while a living one
// is despawned.
void CAnimalPopulationManager::CaptureAgentState(CPopulationAnimal& animal)
{
    if (!animal.character)
        return;
    SAbstractAnimalState& record = animal.stateRecord;
    // A dead body's agent may still run its last action; the record stays
    // dead, or the despawn would take the death for a new one and sound it.
    if (record.state == SAbstractAnimalState::kStateDead)
        return;
    const char* action = animal.character->GetRunningAction();
    animal.NoteRunningAction(action);
    // Only a change of action is logged; without this test the message would come with every
    // update.
    if ((action ? action : "") != animal.runningAction)
    {
        animal.runningAction = action ? action : "";
        DebugPrintf("CAnimalPopulationManager: animal %d runs %s\n", animal.serialNumber,
                    action ? action : "no action");
    }
    // Between actions only the code is cleared. The state keeps its last value, which is why
    // Despawn sets it to roaming before it calls this method.
    if (!action)
    {
        record.lastActionCode = 0;
        return;
    }
    for (const SCapturedAction& captured : kCapturedActions)
        if (std::strcmp(action, captured.name) == 0)
        {
            // For example, a running "CAction_AnimalEat" stores state 2 and code 3.
            record.state = captured.state;
            record.lastActionCode = captured.code;
            if (captured.state == SAbstractAnimalState::kStateCalming)
                record.calmTimer = 60.0f;
            return;
        }
    // An action missing from the table counts as roaming, with code 1, which no table row uses.
    record.state = SAbstractAnimalState::kStateRoaming;
    record.lastActionCode = 1;
}

// One step of an animal with a body: the body's state flows into the record, the checks run on it,
// and the new threat is stored last. The order matters, since several steps compare the body's
// fresh values with what the record still holds from the previous update.
void CAnimalPopulationManager::UpdateSpawned(CPopulationAnimal& animal, const CVector3f& camera, float step)
{
    if (!animal.character)
        return;
    CaptureAgentState(animal);
    IPopulationCharacter& character = *animal.character;
    if (animal.spawnTransitionPending)
    {
        animal.timeSinceSpawn += step;
        // Whichever comes first ends the wait: the planner runs, the animation is dead, or the
        // time limit is reached. With steps of 0.5 seconds the limit is met on the 16th update.
        if (character.IsPlannerRunning() || character.IsAnimationDead() ||
            animal.timeSinceSpawn >= kSpawnTransitionSeconds)
        {
            animal.spawnTransitionPending = false;
            character.SetActive(true);
        }
    }
    CVector3f position = animal.GetWorldPosition(false);
    CVector3f forward(0.0f, 0.0f, 1.0f);
    character.GetTransform(position, forward);
    const float distance = HorizontalDistance(position, camera);
    SpotAnimal(animal, position, camera, step);
    NAbstractAnimal::DayTimeCheck(*this, animal);
    NAbstractAnimal::ThreatCheck(*this, animal, step);
    // The body's avoid-predator action reads the threat check as the way
    // away, (a, 0, -b) on the ground, and the nearest predator's share of
    // its distance (1 or more: none near).
    const SAbstractAnimalState& record = animal.stateRecord;
    animal.predatorEscapeA = record.avoidU;
    animal.predatorEscapeB = record.avoidV;
    animal.predatorValue = record.nearestThreatRatio;
    const float u = NWorldGrid::ToU(position.x);
    const float v = NWorldGrid::ToV(position.z);
    // Must come before u and v are overwritten, or the distance added would be zero. Moving from
    // (10, 10) to (13, 14) adds 5.
    animal.distanceSinceClue += std::sqrt((u - animal.u) * (u - animal.u) + (v - animal.v) * (v - animal.v));
    animal.u = u;
    animal.v = v;
    const float length = std::sqrt(forward.x * forward.x + forward.z * forward.z);
    if (length > 0.0f)
    {
        // Stored as a unit vector with z negated, the form SpawnTransform turns back, so a
        // respawned animal faces the way it last did. A forward without any horizontal part leaves
        // the old direction in place.
        animal.stateRecord.directionU = forward.x / length;
        animal.stateRecord.directionV = -forward.z / length;
    }
    AnswerInterest(animal, step);
    const float threatLevel = character.GetThreatLevel();
    const int32_t threatState = character.GetThreatState();
    NAbstractAnimal::DropClues(*this, animal, threatState == 2);
    // The record still holds the state of the previous update, so the alarm spreads once, on the
    // change to state 2, and not on every update spent in it. Storing the new state earlier would
    // stop it from spreading at all.
    if (threatState == 2 && animal.stateRecord.threatState != 2)
        SpreadAlarm(animal, threatLevel);
    animal.stateRecord.threatLevel = threatLevel;
    animal.stateRecord.threatState = threatState;
    // While it fades, an animal is not despawned for its distance; UpdateFading removes it when
    // the fade is complete.
    if (animal.fading)
    {
        UpdateFading(animal, step);
        return;
    }
    const float despawn = m_settings.animalDespawnDist;
    if (distance * distance > despawn * despawn)
        Despawn(animal);
}

// The body reads its interest from the record: it may be stepped on a
// character job, where the population must not be asked.
void CAnimalPopulationManager::AnswerInterest(CPopulationAnimal& animal, float step)
{
    SInterestRecord interest;
    interest.id = -1;
    // UpdateInterest fills the record passed to it and returns the mode; an id of -1 stands until
    // it writes another.
    const int32_t mode = UpdateInterest(animal, step, interest);
    // A leader drawn to its group's point has no interest record of its own.
    if (mode != 0 && animal.stateRecord.currentInterest == -1 && animal.group)
    {
        interest.u = animal.group->interestU;
        interest.v = animal.group->interestV;
    }
    animal.interest = interest;
    animal.interestMode = mode;
}

// Raises living spawned neighbours to threat state 2. Only their bodies are changed, not their
// records, so each can see its own change in UpdateSpawned and pass the alarm on. Neighbours
// already in state 2, or with an equal or higher level, are left alone, which keeps the alarm from
// bouncing back and forth.
void CAnimalPopulationManager::SpreadAlarm(CPopulationAnimal& animal, float threatLevel)
{
    CVector3f from = animal.GetWorldPosition(false);
    CVector3f forward;
    animal.character->GetTransform(from, forward);
    for (CPopulationAnimal* other : m_spawned)
    {
        if (other == &animal || !other->character)
            continue;
        // The reach is that of the neighbour's population, not of the alarmed animal's, so the
        // same distance can alarm one kind and not another.
        const float reach = other->population ? other->population->GetDefensiveInfluenceDist() : 50.0f;
        CVector3f at = other->GetWorldPosition(false);
        other->character->GetTransform(at, forward);
        const CVector3f d = at - from;
        // Compared as squares and with height included, unlike the despawn distance. A neighbour
        // exactly at its reach is not alarmed.
        if (d.x * d.x + d.y * d.y + d.z * d.z >= reach * reach)
            continue;
        IPopulationCharacter& neighbour = *other->character;
        if (neighbour.IsDead())
            continue;
        if (neighbour.GetThreatLevel() < threatLevel && neighbour.GetThreatState() != 2)
            neighbour.SetThreat(threatLevel, 2);
    }
}

// Waits for fadeOutTimer to run out, then lowers the fade from 1 to 0 over about three seconds: a
// step of 0.3 takes off 0.1. Nothing advances while the world is not running.
void CAnimalPopulationManager::UpdateFading(CPopulationAnimal& animal, float step)
{
    if (!m_world->IsRunning())
        return;
    animal.fadeOutTimer -= step;
    if (animal.fadeOutTimer > 0.0f)
        return;
    animal.fadeValue = std::max(0.0f, animal.fadeValue - step / 3.0f);
    m_clues->FadeBeddingOfAnimal(animal, animal.fadeValue);
    animal.character->SetFade(animal.fadeValue);
    if (animal.fadeValue > 0.0f)
        return;
    // The fade fields are put back to their starting values, so a later life of this animal does
    // not begin half faded.
    animal.fadeOutTimer = kFadeStartSeconds;
    animal.fading = false;
    animal.fadeValue = 1.0f;
    if (m_trackedAnimal == &animal)
    {
        m_trackedAnimal = nullptr;
        m_clues->RefreshIndicatorTextures(nullptr);
    }
    m_clues->RemoveCluesOfAnimal(animal);
    Despawn(animal);
    // Has to follow Despawn, which writes its own state into the record and would overwrite this
    // one.
    animal.stateRecord.state = SAbstractAnimalState::kStateDisabled;
}

// Takes the body away and leaves its state and threat in the record for SpawnAnimal. It does
// nothing for an animal without a character, so callers need not check first.
void CAnimalPopulationManager::Despawn(CPopulationAnimal& animal)
{
    if (!animal.character)
        return;
    SAbstractAnimalState& record = animal.stateRecord;
    // Kept because the next line overwrites the state, and the death sound below depends on what
    // it was before.
    const int32_t noted = record.state;
    // Starting from roaming gives a living animal a defined state when no action runs. It also
    // clears an old dead state, which would make CaptureAgentState return early.
    record.state = SAbstractAnimalState::kStateRoaming;
    if (animal.character->IsDead())
    {
        record.state = SAbstractAnimalState::kStateDead;
        // A death DieAbstract handled has sounded already.
        if (noted != SAbstractAnimalState::kStateDead)
            PlayDeathSound(animal);
    }
    else
        CaptureAgentState(animal);
    record.threatLevel = animal.character->GetThreatLevel();
    record.threatState = animal.character->GetThreatState();
    CVector3f position = animal.GetWorldPosition(false);
    CVector3f forward;
    animal.character->GetTransform(position, forward);
    DebugPrintf("CAnimalPopulationManager: animal %d (%s) despawned at %.1f m\n", animal.serialNumber,
                animal.GetPopulation().GetType().GetName(), double(HorizontalDistance(position, m_camera)));
    // The body holds a pointer to the animal; it is cleared before the character goes back to the
    // spawner.
    animal.character->SetRecord(nullptr);
    // The body goes back bare: the cached antler halves stay the feature sets'.
    animal.character->DetachFeatures();
    animal.character->SetAntlerBuilder(nullptr);
    // Moved into a local first: the animal is already without a body when ReleaseCharacter runs,
    // while the local keeps the character alive until this method ends.
    const std::shared_ptr<IPopulationCharacter> character = std::move(animal.character);
    animal.character.reset();
    m_spawner->ReleaseCharacter(character);
    RemoveSpawnedAnimal(animal);
    animal.spawned = false;
    if (record.state == SAbstractAnimalState::kStateDead)
        m_featureSets->ReleaseAnimal(animal);
}

// Fills health up to the maximum in the abstract animal, and in its body too if there is one, so
// the two do not drift apart.
void CAnimalPopulationManager::RestoreHealth(CPopulationAnimal& animal)
{
    animal.health = MaximumHealthOf(animal);
    if (animal.spawned && animal.character)
        animal.character->SetHealth(animal.health);
}

// Prepares the same object for a new life: health, weight, spotting progress, trophy and kill
// flags start afresh, and the animal returns to its home position without a body.
void CAnimalPopulationManager::ResetForRespawn(CPopulationAnimal& animal)
{
    ResetAbstractState(animal);
    animal.variationSeeds[1] = int32_t(m_random.NextInRange(65534));
    animal.hits.clear();
    RestoreHealth(animal);
    Despawn(animal);
    animal.GetPopulation().DrawWeight(animal);
    animal.spottingProgress = 0.0f;
    animal.spottingTime = 0.0f;
    animal.screenShareSum = 0.0f;
    animal.spottingSamples = 0;
    animal.screenShare = 0.0f;
    animal.identified = false;
    animal.u = animal.homeU;
    animal.v = animal.homeV;
    animal.lastBeddingU = animal.lastBeddingV = 0.0f;
    animal.lastDotClueU = animal.lastDotClueV = 0.0f;
    animal.inBed = false;
    animal.killReported = animal.trophyReported = animal.trophyMeasured = animal.killEventSent = false;
    animal.trophy = STrophyMeasures();
    // Gives the new life another number: with 100 animals, 7 becomes 107 and then 207. Numbers
    // stay distinct as long as the count does not change and the first ones lay within one count
    // of each other.
    animal.serialNumber += CountAnimals();
    if (animal.group && !animal.group->definedEnabled)
        animal.stateRecord.state = SAbstractAnimalState::kStateDisabled;
    animal.corpseIndex = -1;
    animal.feedingSlotIndex = -1;
    animal.ResetBodyParts();
}

// Without a camera, the player's grid position stands in for it. The height is then zero, which
// makes no difference to horizontal distances.
void CAnimalPopulationManager::UpdateCamera()
{
    if (m_world->GetCameraPosition(m_camera))
        return;
    m_camera = CVector3f(NWorldGrid::ToX(m_playerU), 0.0f, NWorldGrid::ToZ(m_playerV));
}
