/*
 * Turns queued requests for spoken calls into a short list of due sounds. Load fills the event
 * table, the action map and the sound groups, and requests are refused until it has succeeded.
 * Update ages the cooldowns, takes the requests in queue order, picks a variant and checks for a
 * speaker, and lets Raise record the cooldowns and the due sound; the queue is then emptied,
 * whatever became of its entries. Event ids count from 1 while table indexes count from 0. The
 * cooldown lists and the action map must stay sorted, since they are searched by bisection.
 */
#include "AI/AISoundEventBaseSystem.h"

#include "AI/AISystem.h"
#include "AI/AgentAvatar.h"
#include "AI/Factory.h"
#include "AI/PlanningAgent.h"
#include "AI/TeamStructure.h"
#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/Random.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>

namespace NVumAI
{
namespace
{
uint32_t SoundEventKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The child under key, or null for an absent key or a value there.
const CPropertyContainer* SoundEventChild(const CPropertyContainer& container, const char* name)
{
    const uint32_t key = SoundEventKey(name);
    // The kind is checked first because GetChild is meant for an entry that holds a child; a plain
    // value under the same name counts as absent.
    if (container.GetEntryKind(key) != CPropertyContainer::kEntryChild)
        return nullptr;
    return &container.GetChild(key);
}

// A null container gives an empty list, so callers can pass a missing section straight in and loop
// over nothing. The pointers refer into the container, which has to outlive the list.
std::vector<const CPropertyContainer*> SoundEventChildren(const CPropertyContainer* container)
{
    std::vector<const CPropertyContainer*> children;
    if (!container)
        return children;
    for (auto at = container->FirstChild(); at != container->End(); at = container->NextChild(at))
        children.push_back(&container->ChildAt(at));
    return children;
}


// s in 0..50, from one draw.
size_t RandomStart() { return size_t(double(NPlatform::Rand()) / 32767.0 * 50.0); }

// Removal keeps the order of the remaining entries, so the list stays sorted by event id and the
// binary searches below still work.
template <class TCooldown> void TickCooldowns(std::vector<TCooldown>& cooldowns, float dt)
{
    for (TCooldown& cooldown : cooldowns)
        cooldown.remaining -= dt;
    // Exactly 0 stays one more update.
    std::erase_if(cooldowns, [](const TCooldown& cooldown) { return cooldown.remaining < 0.0f; });
}

// The place where an entry for this event keeps the list sorted. With ids 2, 5, 9 and a new 5, it
// is the position of the existing 5.
template <class TCooldown> auto CooldownLowerBound(std::vector<TCooldown>& cooldowns, int32_t eventId)
{
    return std::lower_bound(cooldowns.begin(), cooldowns.end(), eventId,
                            [](const TCooldown& cooldown, int32_t id) { return cooldown.eventId < id; });
}

template <class TCooldown> bool HasCooldown(const std::vector<TCooldown>& cooldowns, int32_t eventId)
{
    auto found =
        std::lower_bound(cooldowns.begin(), cooldowns.end(), eventId,
                         [](const TCooldown& cooldown, int32_t id) { return cooldown.eventId < id; });
    return found != cooldowns.end() && found->eventId == eventId;
}
} // namespace

CAISoundEventBaseSystem::CAISoundEventBaseSystem()
    : m_engageEnemy("ENGAGE_ENEMY"), m_noEngageAoFar("NO_ENGAGE_AO_FAR"), m_enemyDown("ENEMY_DOWN"),
      m_hitEnemy("HIT_ENEMY")
{
}

CAISoundEventBaseSystem::~CAISoundEventBaseSystem() = default;

// Without a path manager the result is the plain relative folder. With one, an unconfigured
// directory falls back to the same folder name, but is still resolved to a full path.
std::string CAISoundEventBaseSystem::GetAIDataPath()
{
    const CPathManager* paths = CPathManager::GetInstance();
    if (!paths)
        return "AI\\";
    std::string directory = paths->GetDirectory(CPathManager::KeyOf("AIDirectory"));
    if (directory.empty())
        directory = "AI\\";
    return paths->GetFullPath(directory);
}

// Both files are parsed before either is applied, so a failure in the second leaves the events
// untouched as well, and m_loaded is set only once both tables are filled.
void CAISoundEventBaseSystem::Load()
{
    const std::string folder = GetAIDataPath();
    const std::string eventsPath = folder + "sound/aisoundevents.bin";
    CPropertyContainer events;
    if (!ReadAISettingsFile(eventsPath, events))
    {
        DebugPrintf("Failed to open AISoundEventSystem init-file: %s!\n", eventsPath.c_str());
        return;
    }
    const std::string mapPath = folder + "sound/soundeventmap.bin";
    CPropertyContainer groups;
    if (!ReadAISettingsFile(mapPath, groups))
    {
        DebugPrintf("Failed to open SoundEventMap init-file: %s!\n", mapPath.c_str());
        return;
    }
    ReadEvents(events);
    ReadGroups(groups);
    m_loaded = true;
}

// Builds one description per name in the event id table, not per entry in the file: names found
// only in the file are ignored, and names without a description keep an empty one that Update
// skips.
void CAISoundEventBaseSystem::ReadEvents(const CPropertyContainer& root)
{
    const CPropertyContainer* events = SoundEventChild(root, "Events");
    const int32_t names = TEventId::GetTable() ? TEventId::GetTable()->GetCount() : 1;
    // Id 0 gets no description, hence one fewer than the table's count: with a count of 5, ids 1
    // to 4 use indexes 0 to 3.
    m_events.assign(size_t(std::max(names - 1, 0)), SSoundEventDesc{});
    m_actionEvents.clear();
    for (int32_t id = 1; id <= int32_t(m_events.size()); ++id)
    {
        const TEventId name(id);
        const CPropertyContainer* description = events ? SoundEventChild(*events, name.c_str()) : nullptr;
        if (!description)
        {
            DebugPrintf("Error: AI Sound Event %s is missing description.\n", name.c_str());
            continue;
        }
        SSoundEventDesc& desc = m_events[size_t(id - 1)];
        description->GetFloat(SoundEventKey("GlobalCooldown"), desc.globalCooldown);
        description->GetFloat(SoundEventKey("IndividualCooldown"), desc.individualCooldown);
        std::string action;
        if (description->GetString(SoundEventKey("AISmartObjectAction"), action))
            m_actionEvents.push_back(SActionSoundEvent{id, TFactoryKey(action).GetId()});
        float sum = 0.0f;
        for (const CPropertyContainer* sound : SoundEventChildren(SoundEventChild(*description, "Sounds")))
        {
            std::string soundId;
            float probability = 0.0f;
            // A sound without a type keeps -1, which Update treats like any nonzero type: it looks
            // for a nearby team member instead of taking the requester.
            int32_t type = -1;
            sound->GetString(SoundEventKey("SoundId"), soundId);
            sound->GetFloat(SoundEventKey("Probability"), probability);
            sound->GetInt(SoundEventKey("Type"), type);
            desc.soundIds.push_back(TSoundId(soundId).GetId());
            desc.probabilities.push_back(probability);
            desc.types.push_back(type);
            sum += probability;
        }
        // Weights that cannot be normalised leave a call that is never raised.
        if (!(sum > 0.0f) || !std::isfinite(sum))
        {
            desc = SSoundEventDesc{};
            continue;
        }
        // Weights need not add up to 1 in the file: 1 and 3 become 0.25 and 0.75, which
        // ChooseVariant can compare with a single unit draw.
        for (float& probability : desc.probabilities)
            probability /= sum;
        // Set last, after the weights have proved usable; a count of 0 is what marks an event as
        // not raisable.
        desc.variantCount = int32_t(desc.soundIds.size());
    }
    // RequestActionSoundEvent searches this list by action key. The sort is stable and entries
    // were added by rising id, so when several events name the same action the lowest id is found.
    std::stable_sort(
        m_actionEvents.begin(), m_actionEvents.end(),
        [](const SActionSoundEvent& a, const SActionSoundEvent& b) { return a.actionKey < b.actionKey; });
}

void CAISoundEventBaseSystem::ReadGroups(const CPropertyContainer& root)
{
    m_groups.clear();
    for (const CPropertyContainer* group : SoundEventChildren(SoundEventChild(root, "Groups")))
    {
        std::string name;
        group->GetString(SoundEventKey("GroupName"), name);
        TGroupId{name};
        TGroupSounds& sounds = m_groups.emplace_back();
        for (const CPropertyContainer* sound : SoundEventChildren(SoundEventChild(*group, "Sounds")))
        {
            std::string soundId;
            std::string soundName;
            int32_t stream = 0;
            sound->GetString(SoundEventKey("SoundId"), soundId);
            sound->GetInt(SoundEventKey("Stream"), stream);
            sound->GetString(SoundEventKey("Sound"), soundName);
            sounds.push_back(
                SSoundGroupEntry{TSoundNameId(soundName).GetId(), TSoundId(soundId).GetId(), stream});
        }
        // Sorted by sound id; entries that share an id keep their order from the file.
        std::stable_sort(
            sounds.begin(), sounds.end(),
            [](const SSoundGroupEntry& a, const SSoundGroupEntry& b) { return a.soundId < b.soundId; });
    }
}

// By default there is no delay. Overrides receive the zero-based table index, not the event id.
float CAISoundEventBaseSystem::GetExtraDelay(int32_t) { return 0.0f; }

// An id of 0 or below passes this test and takes a queue slot; Update drops it at its index check.
// The speaker is held weakly, so a request does not keep it alive.
void CAISoundEventBaseSystem::RequestSoundEvent(const std::shared_ptr<CRtti>& speaker, int32_t eventId)
{
    if (m_requestCount >= kMaxRequests || !m_loaded || eventId > GetEventCount())
        return;
    m_requests[size_t(m_requestCount++)] = SSoundEventRequest{speaker, eventId};
}

void CAISoundEventBaseSystem::RequestActionSoundEvent(const std::shared_ptr<CRtti>& speaker,
                                                      int32_t actionKey)
{
    if (m_requestCount >= kMaxRequests || !m_loaded)
        return;
    auto found =
        std::lower_bound(m_actionEvents.begin(), m_actionEvents.end(), actionKey,
                         [](const SActionSoundEvent& entry, int32_t key) { return entry.actionKey < key; });
    if (found != m_actionEvents.end() && found->actionKey == actionKey)
        RequestSoundEvent(speaker, found->eventId);
}

bool CAISoundEventBaseSystem::IsCoolingDown(int32_t eventId) const
{
    return HasCooldown(m_globalCooldowns, eventId) || HasCooldown(m_individualCooldowns, eventId);
}

// Walks the running sum of the normalised weights until it exceeds the draw. With 0.25 and 0.75, a
// draw of 0.1 gives variant 0; a draw of 0.6 passes over 0.25 and stops at 1.0, giving variant 1.
// If rounding keeps the sum from exceeding the draw, variant 0 is the answer.
int32_t CAISoundEventBaseSystem::ChooseVariant(const SSoundEventDesc& desc) const
{
    const float r = RandomUnitFloat();
    float sum = 0.0f;
    for (int32_t variant = 0; variant < desc.variantCount; ++variant)
    {
        sum += desc.probabilities[size_t(variant)];
        if (sum > r)
            return variant;
    }
    return 0;
}

void CAISoundEventBaseSystem::Update(const TAITeamStructures& teams, float dt)
{
    if (!m_loaded)
        return;
    // Ageing comes before the requests, so a cooldown that runs out in this update no longer
    // blocks them, and one set by Raise below is not shortened by this dt.
    TickCooldowns(m_globalCooldowns, dt);
    TickCooldowns(m_individualCooldowns, dt);
    for (int32_t i = 0; i < m_requestCount; ++i)
    {
        const SSoundEventRequest& request = m_requests[size_t(i)];
        // Raise adds its cooldowns inside this loop, so a second request for the same event in the
        // same update stops here, even when the configured cooldown is 0.
        if (IsCoolingDown(request.eventId) || IsSpeakerExcluded(request))
            continue;
        const int32_t eventIndex = request.eventId - 1;
        if (eventIndex < 0 || eventIndex >= GetEventCount())
            continue;
        const SSoundEventDesc& desc = m_events[size_t(eventIndex)];
        if (desc.variantCount == 0)
            continue;
        const int32_t variant = ChooseVariant(desc);
        // Type 0 needs the requester to be still alive; other types need a nearby team member.
        // Without a speaker, or with ten sounds already due, the request is lost and starts no
        // cooldown.
        std::shared_ptr<CRtti> speaker =
            desc.types[size_t(variant)] == 0 ? request.speaker.lock() : FindSpeakerInTeams(teams, request);
        if (!speaker || m_dueCount >= kMaxDueSounds)
            continue;
        Raise(request, speaker, eventIndex, variant);
    }
    for (int32_t i = 0; i < m_requestCount; ++i)
        m_requests[size_t(i)] = SSoundEventRequest{};
    m_requestCount = 0;
}

void CAISoundEventBaseSystem::Raise(const SSoundEventRequest& request, const std::shared_ptr<CRtti>& speaker,
                                    int32_t eventIndex, int32_t variant)
{
    const SSoundEventDesc& desc = m_events[size_t(eventIndex)];
    const float delay = GetExtraDelay(eventIndex);
    m_globalCooldowns.insert(CooldownLowerBound(m_globalCooldowns, request.eventId),
                             SGlobalCooldown{request.eventId, desc.globalCooldown + delay});
    m_individualCooldowns.insert(
        CooldownLowerBound(m_individualCooldowns, request.eventId),
        SIndividualCooldown{speaker, request.eventId, desc.individualCooldown + delay});
    m_dueSounds[size_t(m_dueCount++)] = SDueSound{request.speaker, desc.soundIds[size_t(variant)], delay};
}

// Fills the gap with the last entry, so order is not kept: removing index 1 of 4 moves entry 3
// there and leaves 3. A forward loop that removes must look at the same index again.
void CAISoundEventBaseSystem::RemoveDueSoundAt(int32_t index)
{
    if (index < 0 || index >= m_dueCount)
        return;
    --m_dueCount;
    if (index != m_dueCount)
        m_dueSounds[size_t(index)] = std::move(m_dueSounds[size_t(m_dueCount)]);
    m_dueSounds[size_t(m_dueCount)] = SDueSound{};
}

// Makes five tries over consecutive teams from a random start, wrapping round. With fewer than
// five teams some are tried again, which can still succeed because the member search draws a new
// start each time.
std::shared_ptr<CRtti> CAISoundEventBaseSystem::FindSpeakerInTeams(const TAITeamStructures& teams,
                                                                   const SSoundEventRequest& request)
{
    if (teams.empty())
        return nullptr;
    const size_t start = RandomStart();
    for (size_t attempt = 0; attempt < 5; ++attempt)
    {
        const CAITeamStructure* team = teams[(start + attempt) % teams.size()];
        const std::shared_ptr<CRtti> requester = request.speaker.lock();
        if (!requester)
            return nullptr;
        CVector3f position;
        if (!GetSpeakerPosition(teams, *requester, position))
            return nullptr;
        if (team)
            if (std::shared_ptr<CRtti> found = FindNearbyAgent(*team, position))
                return found;
    }
    return nullptr;
}

// Recognises the speaker by the address of its game object. On false the position is left
// unwritten, so callers must check the result.
bool CAISoundEventBaseSystem::GetSpeakerPosition(const TAITeamStructures& teams, const CRtti& speaker,
                                                 CVector3f& position)
{
    for (const CAITeamStructure* team : teams)
    {
        if (!team)
            continue;
        for (const CPlanningAgent* member : team->GetMembers())
        {
            if (member && GameObjectOf(*member).get() == &speaker)
            {
                position = member->GetPosition();
                return true;
            }
        }
    }
    return false;
}

// Empty when the agent has no avatar or its avatar is not a CAgentAvatarBase, as the cast then
// yields null.
std::shared_ptr<CRtti> CAISoundEventBaseSystem::GameObjectOf(const CPlanningAgent& agent)
{
    std::shared_ptr<CRtti> object;
    if (auto* avatar = dynamic_cast<CAgentAvatarBase*>(agent.GetAvatar()))
        avatar->GetCharacter(object);
    return object;
}

// Looks at three consecutive slots from a random start, so null does not prove that nobody is near
// in a larger team. In a team of two, one member is looked at twice.
CPlanningAgent* CAISoundEventBaseSystem::FindNearbyMember(const CAITeamStructure& team,
                                                          const CVector3f& position, float rangeSq,
                                                          const CPlanningAgent* except)
{
    const auto& members = team.GetMembers();
    if (members.empty())
        return nullptr;
    const size_t start = RandomStart();
    for (size_t attempt = 0; attempt < 3; ++attempt)
    {
        CPlanningAgent* member = members[(start + attempt) % members.size()];
        if (!member || member == except)
            continue;
        const CVector3f at = member->GetPosition();
        // The position is usually the requester's own, so an exact match on all three axes keeps
        // the requester from being chosen.
        if (at.x == position.x && at.y == position.y && at.z == position.z)
            continue;
        const float dx = at.x - position.x;
        const float dz = at.z - position.z;
        // Height is ignored and the limit is exclusive: with a squared range of 225, offsets of 9
        // and 12 give 81 + 144 = 225, which is already out of reach.
        if (dx * dx + dz * dz < rangeSq)
            return member;
    }
    return nullptr;
}

// Can be empty even when a member was found, if that member's avatar yields no game object;
// FindSpeakerInTeams then goes on to its next try.
std::shared_ptr<CRtti> CAISoundEventBaseSystem::FindNearbyAgent(const CAITeamStructure& team,
                                                                const CVector3f& position)
{
    CPlanningAgent* member = FindNearbyMember(team, position, kNearbyRangeSq, nullptr);
    return member ? GameObjectOf(*member) : nullptr;
}
} // namespace NVumAI
