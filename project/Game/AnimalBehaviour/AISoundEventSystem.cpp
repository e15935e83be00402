/*
 * Adds the game's own rules to the base sound event system: who may speak, how long an answer
 * waits and when a due sound is dropped. An update lets the base raise sounds first and then runs
 * down the delays.
 */
#include "Game/AnimalBehaviour/AISoundEventSystem.h"

#include "Game/Character/Character.h"
#include "platform/System/Random.h"

CAISoundEventSystem::CAISoundEventSystem(TPlayerLookup player)
    : m_alliedDead("ALLIED_DEAD"), m_hitByBullet("HIT_BY_BULLET"), m_player(std::move(player))
{
}

CAISoundEventSystem::~CAISoundEventSystem() = default;

void CAISoundEventSystem::Load()
{
    CAISoundEventBaseSystem::Load();
    m_factionGroups = std::make_unique<std::array<TGroupId, 3>>(
        std::array<TGroupId, 3>{TGroupId("Predators"), TGroupId("Prey"), TGroupId("NPCFaction")});
}

void CAISoundEventSystem::Update(const NVumAI::TAITeamStructures& teams, float dt)
{
    CAISoundEventBaseSystem::Update(teams, dt);
    // After the raise, so that a sound without delay goes in the same update.
    PlayDueSounds(dt);
}

// A speaker that no longer exists is excluded as well. Without a player lookup no character is
// excluded.
bool CAISoundEventSystem::IsSpeakerExcluded(const SSoundEventRequest& request)
{
    const std::shared_ptr<CRtti> speaker = request.speaker.lock();
    if (!speaker || !speaker->IsKindOf(CCharacter::StaticClassId()))
        return true;
    return m_player && m_player() == speaker.get();
}

float CAISoundEventSystem::GetExtraDelay(int32_t eventIndex)
{
    // Ids are one higher than indices, so index 4 stands for id 5. A random value of 16384 gives a
    // delay of about 1.0.
    if (eventIndex + 1 == m_alliedDead.GetId())
        return 0.5f + float(NPlatform::Rand()) / 32767.0f;
    return 0.0f;
}

// Playback waits for the sound system: a due sound only leaves the list.
void CAISoundEventSystem::PlayDueSounds(float dt)
{
    int32_t index = 0;
    while (index < m_dueCount)
    {
        SDueSound& due = m_dueSounds[size_t(index)];
        // A delay that runs out here is removed on the next update: 0.05 less a dt of 0.1 leaves
        // -0.05, and the entry still stays for this pass.
        if (due.delay > 0.0f)
        {
            due.delay -= dt;
            ++index;
            continue;
        }
        // The moved last entry is examined next, at the same index.
        RemoveDueSoundAt(index);
    }
}

NVumAI::CPlanningAgent* CAISoundEventSystem::FindNearbyAgent(const NVumAI::CAITeamStructure& team,
                                                             const CVector3f& position, float range,
                                                             const NVumAI::CPlanningAgent* except)
{
    return FindNearbyMember(team, position, range * range, except);
}

void CAISoundEventSystem::RequestSoundEvent(NVumAI::CPlanningAgent& agent, const char* eventId)
{
    if (!eventId)
        return;
    RequestSoundEvent(GameObjectOf(agent), TEventId(eventId).GetId());
}
