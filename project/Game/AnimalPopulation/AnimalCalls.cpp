#include "Game/AnimalPopulation/AnimalCalls.h"

#include "Base/Debug.h"
#include "Base/Lcg.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalSoundPlayer.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "Game/Animation/TrackEvents.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "Game/World/WorldEventData.h"
#include "SoundLibrary/SModUser.h"
#include "Game/Sound/SoundDescription.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/SoundSystemCore.h"

#include <cmath>
#include <limits>

namespace
{
class CGameAnimalSoundPlayer final : public IAnimalSoundPlayer
{
public:
    std::shared_ptr<NSoundLibrary::ISoundInstance> CreateSound(int32_t soundId, int32_t soundBankId) override
    {
        return NSoundLibrary::CreateUserSound(soundBankId, soundId);
    }
    float GetFocusValue(int32_t focusTargetId) const override
    {
        return NSoundLibrary::CSMod_Root::GetInstance()->GetFocusSystem().GetFocusValue(focusTargetId);
    }
    bool GetListenerPosition(CVector3f& position) const override
    {
        return NSoundLibrary::GetListenerPosition(position);
    }
    void SetPosition(const std::shared_ptr<NSoundLibrary::ISoundInstance>& instance,
                     const CVector3f& position) override
    {
        NSoundLibrary::SetSoundInstancePosition(instance, position);
    }
};

const NGameSoundLibrary::SSoundDescription& CallSoundOf(const CPopulationAnimal& animal)
{
    const CAnimalType& type = animal.GetPopulation().GetType();
    return animal.sex == CPopulationAnimal::E_FEMALE ? type.callSoundFemale : type.callSoundMale;
}

bool CallsHeldByScenario()
{
    const NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
    return scenarios && scenarios->IsScenarioActive() && !scenarios->AllowsAmbientAnimalCalls();
}
} // namespace

IAnimalSoundPlayer& GetGameAnimalSoundPlayer()
{
    static CGameAnimalSoundPlayer player;
    return player;
}

IAnimalSoundPlayer& CAnimalPopulationManager::SoundPlayer() const
{
    return m_soundPlayer ? *m_soundPlayer : GetGameAnimalSoundPlayer();
}

const CPopulationAnimal* CAnimalPopulationManager::GetCurrentCaller() const { return m_calls->clue.animal; }

void CAnimalPopulationManager::UpdateCalls(float dt) { UpdateAnimalCalls(dt, m_playerU, m_playerV); }

int32_t CAnimalPopulationManager::PickCallingPopulation()
{
    std::vector<int32_t> candidates;
    for (size_t i = 0; i < m_populations.size(); ++i)
    {
        const CAnimalPopulation& population = *m_populations[i];
        const CAnimalType& type = population.GetType();
        if (population.GetMayReport() && (type.callSoundMale.IsUsable() || type.callSoundFemale.IsUsable()))
            candidates.push_back(int32_t(i));
    }
    if (candidates.empty())
        return 0;
    if (candidates.size() == 1)
        return candidates.front();
    return candidates[size_t(RandomIndex(int32_t(candidates.size())))];
}

CAnimalPopulation* CAnimalPopulationManager::PickCallingPopulationRecord()
{
    if (m_populations.empty())
        return nullptr;
    return m_populations[size_t(PickCallingPopulation())].get();
}

CPopulationAnimal* CAnimalPopulationManager::PickCallingAnimal(float playerU, float playerV)
{
    CAnimalPopulation* population = m_callingPopulation;
    if (!population || !population->GetMayReport())
        return nullptr;
    std::vector<CPopulationAnimal*>& candidates = m_calls->candidates;
    candidates.clear();
    CPopulationAnimal* nearest = nullptr;
    float nearestDistance = std::numeric_limits<float>::max();
    for (const auto& entry : population->GetAnimals())
    {
        CPopulationAnimal& animal = *entry;
        if (!animal.character || !CallSoundOf(animal).IsUsable() || animal.GetThreatState() != 0 ||
            animal.IsNervous() || !animal.character->CanCall())
            continue;
        if (candidates.size() < SAnimalCallState::kMaxCandidates)
            candidates.push_back(&animal);
        const float du = animal.u - playerU;
        const float dv = animal.v - playerV;
        const float distance = du * du + dv * dv;
        if (distance < nearestDistance)
        {
            nearestDistance = distance;
            nearest = &animal;
        }
    }
    if (candidates.empty())
        return nullptr;
    if (candidates.size() == 1)
        return candidates.front();
    CAtomicLcg& random = SharedAnimalRandom();
    if (random.Unit() <= population->GetType().probSelectClosestAnimalForCalls)
        return nearest;
    return candidates[random.Next() % candidates.size()];
}

// The clue takes the caller where it stands now.
bool CAnimalPopulationManager::StartAnimalCall(CPopulationAnimal& animal,
                                               const std::function<bool()>& bodyCall)
{
    SAnimalCallState& calls = *m_calls;
    SClue& clue = calls.clue;
    // A mark left from an earlier call would end this one at once.
    animal.callReleased = false;
    clue.type = &m_clues->GetAudioClueType();
    clue.animal = &animal;
    clue.active = true;
    clue.timeStamp = m_elapsedTime;
    CVector3f position(NWorldGrid::ToX(animal.u), 0.0f, NWorldGrid::ToZ(animal.v));
    CVector3f forward(animal.stateRecord.directionU, 0.0f, -animal.stateRecord.directionV);
    if (animal.character)
        animal.character->GetTransform(position, forward);
    clue.u = NWorldGrid::ToU(position.x);
    clue.v = NWorldGrid::ToV(position.z);
    const float length = std::sqrt(forward.x * forward.x + forward.z * forward.z);
    clue.directionX = length > 0.0f ? forward.x / length : 1.0f;
    clue.directionZ = length > 0.0f ? forward.z / length : 0.0f;
    calls.soundStarted = false;
    calls.waiting = false;
    if (!bodyCall)
    {
        ClearAnimalCall();
        return false;
    }
    // Every caller is told here, whoever chose it: the ambient pick, an
    // answer to the player's caller or a scenario.
    const bool accepted = bodyCall();
    DebugPrintf("CAnimalPopulationManager: a %s of population %d is asked to call: %s (animal %d)\n",
                animal.GetPopulation().GetType().GetName(), animal.GetPopulation().GetIndex(),
                accepted ? "it calls" : "refused", animal.serialNumber);
    if (accepted)
    {
        calls.waitTime = 0.0f;
        calls.waiting = true;
        return true;
    }
    ClearAnimalCall();
    return false;
}

bool CAnimalPopulationManager::StartAnimalCall(CPopulationAnimal& animal)
{
    if (animal.character)
    {
        IPopulationCharacter* body = animal.character.get();
        return StartAnimalCall(animal, [body] { return body->PlayCall(); });
    }
    // Without a body the sound plays on the next frame.
    StartAnimalCall(animal, nullptr);
    m_calls->clue.animal = &animal;
    m_calls->clue.active = true;
    return false;
}

void CAnimalPopulationManager::ReleaseAnimalCall(CPopulationAnimal& animal) { animal.callReleased = true; }

void CAnimalPopulationManager::ClearAnimalCall()
{
    m_calls->clue.animal = nullptr;
    m_calls->clue.active = false;
    m_calls->candidates.clear();
}

// A new calling population, and its wait until the next call.
void CAnimalPopulationManager::EndAnimalCall()
{
    ClearAnimalCall();
    if (m_populations.empty())
        return;
    const int32_t index = PickCallingPopulation();
    m_callingPopulation = m_populations[size_t(index)].get();
    const CAnimalType& type = m_callingPopulation->GetType();
    m_nextCallTime =
        m_elapsedTime + RandomFloat(type.minTimeBetweenAnimalCalls, type.maxTimeBetweenAnimalCalls);
}

void CAnimalPopulationManager::UpdateAnimalCalls(float dt, float playerU, float playerV)
{
    SAnimalCallState& calls = *m_calls;
    // The caller's body has left its call state since the last frame.
    if (CPopulationAnimal* caller = calls.clue.animal; caller && caller->callReleased.exchange(false))
        EndAnimalCall();
    if (m_populations.empty())
        return;
    if (CPopulationAnimal* caller = calls.clue.animal)
    {
        bool ended = false;
        if (calls.soundStarted)
            ended = !caller->callSoundPlaying || !caller->callSounds.IsPlaying();
        else if (!calls.waiting)
        {
            calls.soundStarted = true;
            PlayCallSound(*caller);
        }
        else
        {
            calls.waitTime += dt;
            ended = calls.waitTime >= SAnimalCallState::kCallAnimationWait;
        }
        if (ended)
            EndAnimalCall();
    }
    if (CallsHeldByScenario())
        return;
    if (calls.clue.animal || m_nextCallTime > m_elapsedTime)
        return;
    if (CPopulationAnimal* animal = PickCallingAnimal(playerU, playerV))
        StartAnimalCall(*animal);
    else
    {
        const int32_t index = PickCallingPopulation();
        m_callingPopulation = m_populations[size_t(index)].get();
        // An unanswered request waits its full time; otherwise the next frame
        // tries the new population.
        if (m_callIsAnswer)
        {
            const CAnimalType& type = m_callingPopulation->GetType();
            m_nextCallTime =
                m_elapsedTime + RandomFloat(type.minTimeBetweenAnimalCalls, type.maxTimeBetweenAnimalCalls);
        }
    }
    m_callIsAnswer = false;
}

const void* GetCallSoundCaller(const void* data)
{
    if (const SCallSoundRecord* record = GetWorldEventData<SCallSoundRecord>(data))
        return record->caller;
    if (const NAnimationSystem::STrackEventRecord* record = NAnimationSystem::GetTrackEventRecord(data))
        return record->owner;
    return nullptr;
}

void CAnimalPopulationManager::OnCallVoiced(const void* sender)
{
    const CPopulationAnimal* caller = m_calls->clue.animal;
    if (caller && caller->character && caller->character->IsSender(sender))
        m_calls->waiting = false;
}

bool CAnimalPopulationManager::PlayCallSound(CPopulationAnimal& animal)
{
    switch (animal.stateRecord.state)
    {
    case SAbstractAnimalState::kStateRoaming:
    case SAbstractAnimalState::kStateEating:
    case SAbstractAnimalState::kStateAvoiding:
    case SAbstractAnimalState::kStateStuck:
        break;
    default:
        return false;
    }
    const NGameSoundLibrary::SSoundDescription& description = CallSoundOf(animal);
    if (!description.IsUsable())
        return false;
    CVector3f position;
    if (animal.character)
    {
        CVector3f forward;
        animal.character->GetTransform(position, forward);
    }
    else
    {
        // A caller out of sight is heard somewhere off the listener.
        SoundPlayer().GetListenerPosition(position);
        position.x += RandomFloat(100.0f, 200.0f);
        position.z += RandomFloat(100.0f, 200.0f);
    }
    const bool started = PlayAnimalSound(animal, description, position);
    animal.callSoundPlaying = true;
    return started;
}

bool CAnimalPopulationManager::PlayDeathSound(CPopulationAnimal& animal)
{
    const NGameSoundLibrary::SSoundDescription& description = animal.GetPopulation().GetType().deathSound;
    if (!description.IsUsable() || !animal.character)
        return false;
    CVector3f position;
    CVector3f forward;
    animal.character->GetTransform(position, forward);
    if (!PlayAnimalSound(animal, description, position))
        return false;
    DebugPrintf("CAnimalPopulationManager: %s %d's death sound started\n", animal.GetPopulation().GetType().GetName(),
                animal.serialNumber);
    animal.callSoundPlaying = false;
    return true;
}

bool CAnimalPopulationManager::PlayAnimalSound(CPopulationAnimal& animal,
                                               const NGameSoundLibrary::SSoundDescription& description,
                                               const CVector3f& position)
{
    IAnimalSoundPlayer& player = SoundPlayer();
    std::shared_ptr<NSoundLibrary::ISoundInstance> instance =
        player.CreateSound(description.soundId, description.soundBankId);
    if (!instance)
        return false;
    if (description.focusVariableId != -1)
        instance->SetParameterValue(description.focusVariableId,
                                    player.GetFocusValue(description.focusTargetId));
    player.SetPosition(instance, position);
    if (!instance->Start())
        return false;
    animal.callSounds.Add(instance);
    return true;
}
