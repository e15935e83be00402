/*
 * Keeps loaded team files and builds teams of AI agents from them. A resource creator passes the
 * file's bytes to the team manager, which stores them weakly under a hash of the bare file name;
 * ParseTeamResource later turns them into a property tree. CAITeam makes an agent from an
 * agent-type node and the creator's setup, joining body, avatar and planning agent, and leaves it
 * inactive until it is activated directly or by an event. The members share one team structure,
 * known to the AI system by raw pointer, so it has to be unregistered before it is released.
 */
#include "Game/AI/AITeam.h"

#include "AI/AISystem.h"
#include "AI/Blackboard.h"
#include "AI/PlanningAgent.h"
#include "AI/TeamStructure.h"
#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Game/AI/AISystemXk3.h"
#include "Game/Character/AgentAvatar.h"
#include "Game/Character/AgentBody.h"
#include "Game/Character/AgentCharacter.h"
#include "Game/Character/CharacterInfo.h"
#include "Game/World/FactionHandler.h"
#include "GameSystem/Input/InputActionMap.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace
{
using CAITeamFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t AITeamKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Cuts after the last slash of either kind and lower-cases the rest, so "Data\AI/Guard.AITEAM"
// gives "guard.aiteam". A path without a slash is used whole.
std::string TeamBareLowerName(const std::string& path)
{
    const size_t cut = path.find_last_of("\\/");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 may have.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return name;
}

// Relies on GetFloat leaving the value alone when the key is absent, so the fallback comes
// through.
float TeamFloatOr(const CPropertyContainer& node, const char* name, float fallback)
{
    float value = fallback;
    node.GetFloat(AITeamKey(name), value);
    return value;
}

std::string TeamStringOr(const CPropertyContainer& node, const char* name)
{
    std::string value;
    node.GetString(AITeamKey(name), value);
    return value;
}

// In the order of the armor array: DescribeTeamBody uses one index for both, so a reordering here
// would send values to the wrong damage type.
constexpr const char* kTeamArmorNames[6] = {"Armor_BulletDmg", "Armor_ExplosionDmg", "Armor_ImpactDmg",
                                            "Armor_FireDmg",   "Armor_MeleeDmg",     "Armor_ElectricityDmg"};
constexpr float kTeamCombatValues[CCharacterInfo::kHitReactionValues] = {99.0f, 1.0f, 99.0f,   1000.0f, 3.0f,
                                                                         3.0f,  3.0f, 1000.0f, 1.0f};

// Merges two sources: where a use flag is set in the setup, its value wins, otherwise the
// CustomAgentData node is read, with a default if the key is missing. With useHealth false and no
// "Health" key, health becomes 100. The accuracy goes out through maxAccuracy because it belongs
// to the body data, not the character info.
CCharacterInfo DescribeTeamBody(const CPropertyContainer& custom, const NAITeam::SAITeamAgentSetup& setup,
                                float& maxAccuracy)
{
    CCharacterInfo info;
    info.name = setup.strings[NAITeam::SAITeamAgentSetup::E_NAME];
    // An empty setup name falls back to the node's name whatever useName says; that flag is only
    // passed on.
    if (info.name.empty())
        info.name = TeamStringOr(custom, "Name");
    // Without the flag, seed and count keep the defaults of CCharacterInfo.
    if (setup.useSeedAndCount)
    {
        info.useSeedAndCount = true;
        info.seed = setup.seed;
        info.count = setup.count;
    }
    if (setup.useSecondName)
        info.secondName = setup.strings[NAITeam::SAITeamAgentSetup::E_SECOND_NAME];
    info.bodyValue = setup.bodyValue;
    info.useName = setup.useName;
    std::copy(std::begin(kTeamCombatValues), std::end(kTeamCombatValues), info.hitReaction.begin());
    info.health = setup.useHealth ? setup.health : TeamFloatOr(custom, "Health", 100.0f);
    for (size_t i = 0; i < info.armor.size(); ++i)
        info.armor[i] = setup.useArmor ? setup.armor[i] : TeamFloatOr(custom, kTeamArmorNames[i], 0.0f);
    info.weapon = setup.useWeapon ? setup.strings[NAITeam::SAITeamAgentSetup::E_WEAPON]
                                  : TeamStringOr(custom, "Weapon");
    // For the human bodies; the animal body has no use for them.
    maxAccuracy = TeamFloatOr(custom, "MaxAccuracy", 0.0f);
    // The body's model effects, under the key the player's description uses.
    info.effectFileName = TeamStringOr(custom, "effect_filename");
    for (const char* unused : {"AccuracyIncreaseRate", "ThrowGrenade_Probability", "ThrowGrenade_Cooldown"})
        TeamFloatOr(custom, unused, 0.0f);
    return info;
}

// Empty text leaves the key unwritten, so an unset place does not appear on the blackboard as an
// empty string.
void SetTeamBlackboardString(NVumAI::CBlackboard& blackboard, const char* key, const std::string& text)
{
    if (!text.empty())
        blackboard.SetValue(NVumAI::TFactoryKey(key), text, 0.0f);
}
} // namespace

// --- Resources ---------------------------------------------------------------

CAITeamResource::CAITeamResource(std::string name, const void* data, uint32_t size)
    : m_name(std::move(name)), m_data(std::max<uint32_t>(size, 4u), 0), m_size(size)
{
    // The buffer has at least four zeroed bytes, so GetData points at real storage even for an
    // empty file. m_size keeps the true length: two bytes of input give a four-byte buffer and
    // GetSize() of 2.
    if (data && size)
        std::copy_n(static_cast<const uint8_t*>(data), size, m_data.begin());
}

// The manager must exist before team files load; without it the creator returns null. The resource
// returned may be an earlier one of the same file name that is still alive.
std::shared_ptr<IResource> CAITeamResource::CreateResource(const std::string& name, const void* data,
                                                           uint32_t size)
{
    NAITeam::CAITeamManager* manager = NAITeam::CAITeamManager::GetInstance();
    if (!manager)
        return nullptr;
    DebugPrintf("AI TEAM: team file %s kept, %u bytes\n", name.c_str(), size);
    return manager->AddTeamResource(name, data, size);
}

std::shared_ptr<IResource> CAITeamPropertyResource::CreateResource(const std::string& name, const void* data,
                                                                   uint32_t size)
{
    NAITeam::CAITeamManager* manager = NAITeam::CAITeamManager::GetInstance();
    if (!manager)
        return nullptr;
    return manager->AddTeamPropertyResource(name, data, size);
}

void DeclareAITeamResources()
{
    DeclareResourceClass("CAITeamResource", &MakeResourceCreator<CAITeamResource>);
    DeclareResourceClass("CAITeamPropertyResource", &MakeResourceCreator<CAITeamPropertyResource>);
}

namespace NAITeam
{
// --- Team manager ------------------------------------------------------------

CAITeamManager::~CAITeamManager() = default;

// Folders do not count: "a/Guard.aiteam" and "b/guard.aiteam" share a key, so team files need
// distinct file names across the whole game.
uint32_t CAITeamManager::KeyOf(const std::string& path)
{
    const std::string name = TeamBareLowerName(path);
    return HashLittle(name.data(), name.size(), 0);
}

std::shared_ptr<CAITeamResource> CAITeamManager::AddTeamResource(const std::string& name, const void* data,
                                                                 uint32_t size)
{
    PROFILE_SCOPE("CAITeamManager::AddTeamResource", "AI");
    // operator[] inserts an empty weak pointer for a new key, so a first load and an expired entry
    // take the same path: lock() fails and a new resource is made.
    std::weak_ptr<CAITeamResource>& entry = m_teamResources[KeyOf(name)];
    // The new bytes are ignored while an older resource lives, so changed content shows up only
    // after all holders have released it.
    if (std::shared_ptr<CAITeamResource> live = entry.lock())
        return live;
    auto resource = std::make_shared<CAITeamResource>(name, data, size);
    entry = resource;
    return resource;
}

std::shared_ptr<CAITeamResource> CAITeamManager::GetTeamResource(const std::string& path) const
{
    PROFILE_SCOPE("CAITeamManager::GetTeamResource", "AI");
    // An entry whose resource has expired stays in the map, which is why finding the key is not
    // enough and lock() decides.
    const auto found = m_teamResources.find(KeyOf(path));
    std::shared_ptr<CAITeamResource> resource =
        found == m_teamResources.end() ? nullptr : found->second.lock();
    if (!resource)
        DebugPrintf("AI TEAM: Failed to load ai team resource: %s\n", path.c_str());
    return resource;
}

// Works like AddTeamResource but on its own map, so a property file can never displace a team
// file.
std::shared_ptr<CAITeamPropertyResource>
CAITeamManager::AddTeamPropertyResource(const std::string& name, const void* data, uint32_t size)
{
    PROFILE_SCOPE("CAITeamManager::AddTeamPropertyResource", "AI");
    std::weak_ptr<CAITeamPropertyResource>& entry = m_propertyResources[KeyOf(name)];
    if (std::shared_ptr<CAITeamPropertyResource> live = entry.lock())
    {
        DebugPrintf("Tried to add team property: %s more than once to the team cache\n", name.c_str());
        return live;
    }
    auto resource = std::make_shared<CAITeamPropertyResource>(name, data, size);
    entry = resource;
    return resource;
}

// Each call parses the bytes again and returns a new tree; nothing is cached, so a caller that
// needs the tree repeatedly should keep it.
std::shared_ptr<CPropertyContainer> ParseTeamResource(const CAITeamResource* resource)
{
    if (!resource || resource->GetSize() == 0)
        return nullptr;
    NLibrary::CRamStream stream(resource->GetData(), resource->GetSize(), resource->GetName());
    auto root = std::make_shared<CPropertyContainer>();
    CAITeamFile file;
    if (!file.LoadBinary(stream, *root))
    {
        DebugPrintf("AI TEAM: damaged team file %s\n", resource->GetName().c_str());
        return nullptr;
    }
    return root;
}

// --- Setup -------------------------------------------------------------------

SAITeamAgentSetup::SAITeamAgentSetup() : seed(NPlatform::Rand() % 0xFFFF) {}

// --- Team --------------------------------------------------------------------

CAITeam::CAITeam(IAgentBodyMaker* bodies) : m_bodies(bodies ? *bodies : GetGameAgentBodyMaker()) {}

// The structure goes first, because it refers to the planning agents by raw pointer and clearing
// m_agents may destroy them.
CAITeam::~CAITeam()
{
    DestroyTeamStructure();
    m_teamStructure.reset();
    m_agents.clear();
}

// Call this before creating agents: CreateTeamAgent joins an agent to the structure present at
// that moment, and a replaced structure hands none of its members on.
void CAITeam::CreateWorldSimTeam()
{
    PROFILE_SCOPE("CAITeam::CreateWorldSimTeam", "SPAWNING");
    if (m_teamStructure)
        DestroyTeamStructure();
    // The NPC faction: the faction handler has no world-simulation entry of
    // its own. The team keeps its own blackboard.
    void* faction = nullptr;
    // Without a faction handler the structure is still made, with a null faction.
    if (CFactionHandler* factions = CFactionHandler::GetInstance())
        faction = &factions->GetFaction(CFactionHandler::E_NPC);
    m_teamStructure = std::make_shared<NVumAI::CAITeamStructure>(faction);
    if (NVumAI::CAISystem* ai = NVumAI::CAISystem::GetInstance())
        ai->RegisterTeamStructure(m_teamStructure.get());
}

// Unregisters the structure, then empties it, then drops the team's reference. The AI system got a
// raw pointer, so releasing first could leave it dangling. Without a structure the call does
// nothing, so repeating it is harmless.
void CAITeam::DestroyTeamStructure()
{
    NVumAI::CAISystem* ai = NVumAI::CAISystem::GetInstance();
    if (!m_teamStructure)
        return;
    if (ai)
        ai->UnregisterTeamStructure(m_teamStructure.get());
    // GetTeamStructure hands out shared pointers, so the structure may outlive this call; taking
    // the members out keeps it from holding pointers to agents that die later.
    for (const std::shared_ptr<CAIAgent>& agent : m_agents)
        if (agent->planningAgent)
            m_teamStructure->RemoveMember(agent->planningAgent.get());
    m_teamStructure.reset();
}

// Builds the body first, then the mind, and joins the agent to the team last. Both failure returns
// come before the team structure or m_agents is touched, so a failed call leaves the team as it
// was.
std::shared_ptr<CAIAgent> CAITeam::CreateTeamAgent(const CPropertyContainer& agentType,
                                                   const SAITeamAgentStrings& strings,
                                                   const SAITeamAgentSetup& setup)
{
    NVumAI::CAISystem* ai = NVumAI::CAISystem::GetInstance();
    if (!ai)
    {
        DebugPrintf("AI TEAM: no AI system to create a team agent\n");
        return nullptr;
    }
    const CPropertyContainer& custom = agentType.GetChild(AITeamKey("CustomAgentData"));
    int32_t agentTypeIndex = 0;
    custom.GetInt(AITeamKey("AgentTypeIndex"), agentTypeIndex);
    SAgentCharacterData data;
    CCharacterInfo info = DescribeTeamBody(custom, setup, data.maxAccuracy);
    data.health = info.health;
    std::copy(info.armor.begin(), info.armor.end(), data.damageFactors.begin());
    // The description points at a local, so it is valid only until this function returns; the body
    // has to take what it needs from it during creation.
    data.description = &info;

    auto avatar = std::make_shared<CAgentAvatar>();
    std::shared_ptr<IAgentBody> body = m_bodies.CreateBody(data, setup.bodyKind);
    if (!body)
    {
        DebugPrintf("AI TEAM: no body of kind %d for a team agent\n", setup.bodyKind);
        return nullptr;
    }
    // Body and avatar are linked in both directions, the avatar receiving a raw pointer. The
    // CAIAgent filled below owns both.
    avatar->SetBody(body.get());
    body->LinkAvatar(*avatar);

    auto planning = std::make_shared<NVumAI::CPlanningAgent>(ai->GetPlanningScheduler(), ai->GetFactory());
    planning->LoadProperties(agentType, ai->GetFactory());
    // The mind starts switched off, matching agent.active being false; ActivateTeamAgent turns it
    // on together with the body.
    planning->SetActive(false, false);

    NVumAI::CBlackboard& blackboard = planning->GetBlackboard();
    // Only the first four of the nine strings are read here, by position, so their order in
    // SAITeamAgentStrings matters.
    SetTeamBlackboardString(blackboard, "AreaOfOperations_String", strings.strings[0]);
    SetTeamBlackboardString(blackboard, "PatrolRoutes_String", strings.strings[1]);
    SetTeamBlackboardString(blackboard, "NamedPointsString", strings.strings[2]);
    SetTeamBlackboardString(blackboard, "NamedPointSequence_String", strings.strings[3]);

    const NVumAI::TFactoryKey steeringKey("CAIAnimalSteering");
    // The steering component is optional: if the factory cannot make one, the agent is built
    // without it.
    if (std::shared_ptr<CRtti> steering = NVumAI::CreateFromFactory(ai->GetFactory(), steeringKey))
        planning->AddComponent(steering);
    blackboard.SetValue(NVumAI::TFactoryKey("Current_Steering"), int(steeringKey.GetId()), 0.0f);
    SetTeamBlackboardString(blackboard, "Preferred_HostileTarget",
                            setup.strings[SAITeamAgentSetup::E_PREFERRED_HOSTILE_TARGET]);

    // A team without a structure is allowed: the blackboard then gets a null pointer and the agent
    // joins nothing.
    NVumAI::SetTeamStructure(m_teamStructure.get(), blackboard);
    if (m_teamStructure)
        m_teamStructure->AddMember(planning.get());
    planning->SetAvatar(avatar.get());
    // Runs after the components, the starting blackboard values, the team and the avatar are in
    // place.
    planning->Reset();

    auto agent = std::make_shared<CAIAgent>();
    agent->agentTypeIndex = agentTypeIndex;
    const std::string& setupId = setup.strings[SAITeamAgentSetup::E_SETUP_ID];
    // Zero stands for no setup id. The text is hashed as written, unlike file names, so upper and
    // lower case give different ids.
    agent->setupId = setupId.empty() ? 0 : HashLittle(setupId.data(), setupId.size(), 0);
    agent->body = std::move(body);
    agent->planningAgent = std::move(planning);
    agent->avatar = std::move(avatar);
    for (size_t i = 0; i < 3; ++i)
    {
        // The three event strings lie side by side in the setup: indices 12, 13 and 14 fill events
        // 0, 1 and 2 with activation, deactivation and death. Moving one of the enum values breaks
        // this loop.
        const std::string& names = setup.strings[SAITeamAgentSetup::E_ACTIVATION_EVENTS + i];
        if (!names.empty())
            agent->events[i].Parse(names.c_str());
    }
    // The blackboard reference still holds although planning was moved from: the move handed over
    // ownership, while the planning agent itself stayed where it was.
    if (setup.heatAgent)
        blackboard.SetValue(GetGameBlackboardKeys().isHeatAgent, true, 0.0f);
    agent->spawned = true;
    m_agents.push_back(agent);
    return agent;
}

// Turns the mind on, puts the body into the world, then activates it. The early return keeps a
// second call from adding the body twice.
void CAITeam::ActivateTeamAgent(CAIAgent& agent)
{
    if (agent.active)
        return;
    if (agent.planningAgent)
        agent.planningAgent->SetActive(true, true);
    if (agent.body)
    {
        m_bodies.AddToWorld(*agent.body);
        agent.body->Activate();
    }
    agent.active = true;
}

// The counterpart of ActivateTeamAgent: the body leaves the world before it is deactivated, and an
// inactive agent is left alone.
void CAITeam::DeactivateTeamAgent(CAIAgent& agent)
{
    if (!agent.active)
        return;
    if (agent.planningAgent)
        agent.planningAgent->SetActive(false, false);
    if (agent.body)
    {
        m_bodies.RemoveFromWorld(*agent.body);
        agent.body->Deactivate();
    }
    agent.active = false;
}

void CAITeam::ResetTeamAgentBody(CAIAgent& agent)
{
    if (agent.body)
        agent.body->ResetBody();
}

// One frame of an agent: time, controller, input reset, then post-update. Agents that are not
// spawned, are inactive, or lack a mind or an avatar of the expected class are skipped.
void CAITeam::UpdateTeamAgent(CAIAgent& agent, float dt)
{
    if (!agent.spawned || !agent.active || !agent.planningAgent || !agent.avatar ||
        !agent.avatar->IsKindOf(CAgentAvatar::StaticClassId()))
        return;
    agent.avatar->AddTime(dt);
    agent.avatar->UpdateController(dt);
    // The AI presses its actions anew every frame.
    if (Input::CInputActionMap* map = agent.avatar->GetInputActionMap())
        map->ResetStates();
    agent.avatar->PostUpdate(dt);
}

// Returns false without touching out when there is no body, so the caller needs a fallback
// position, as RemoveAgentAt has.
bool CAITeam::GetTeamAgentTransform(const CAIAgent& agent, CMatrix4f& out)
{
    if (!agent.body)
        return false;
    out = agent.body->GetWorldMatrix();
    return true;
}

void CAITeam::UpdateAgents(float dt)
{
    // The loop walks m_agents directly, so nothing called from an agent's update may add or remove
    // team members; that would invalidate the iterators.
    for (const std::shared_ptr<CAIAgent>& agent : m_agents)
        UpdateTeamAgent(*agent, dt);
}

size_t CAITeam::IndexOfAgent(const CAIAgent* agent) const
{
    for (size_t i = 0; i < m_agents.size(); ++i)
        if (m_agents[i].get() == agent)
            return i;
    return m_agents.size();
}

// Lets a nearby team mate react to the loss, then takes the agent out of the structure and the
// list. An agent still held elsewhere lives on. IndexOfAgent returns the count for a stranger, so
// passing its result here is then a no-op.
size_t CAITeam::RemoveAgentAt(size_t index)
{
    if (index >= m_agents.size())
        return m_agents.size();
    CAIAgent& leaver = *m_agents[index];
    NVumAI::CAISystem* ai = NVumAI::CAISystem::GetInstance();
    // The cast gives null when there is no sound event system or it does not implement the team
    // interface; the removal then goes on silently.
    auto* sounds = ai ? dynamic_cast<IAITeamSoundEvents*>(ai->FindSoundEventSystem()) : nullptr;
    if (sounds && m_teamStructure && leaver.planningAgent)
    {
        CMatrix4f transform;
        const CVector3f position = GetTeamAgentTransform(leaver, transform)
                                       ? transform.GetTranslation()
                                       : leaver.planningAgent->GetPosition();
        // The leaver is still a member at this point, so it is passed as the exception; otherwise
        // the search could pick the leaver itself at distance zero.
        if (NVumAI::CPlanningAgent* near = sounds->FindNearbyAgent(
                *m_teamStructure, position, kAlliedDeadRange, leaver.planningAgent.get()))
            sounds->RequestSoundEvent(*near, "ALLIED_DEAD");
    }
    // Has to come before the erase, which may destroy the agent and leaves the leaver reference
    // dangling.
    if (m_teamStructure && leaver.planningAgent)
        m_teamStructure->RemoveMember(leaver.planningAgent.get());
    // Later agents move down one place: removing index 1 of three puts the third agent at index 1
    // and returns 2. A caller looping forward must not advance after a removal.
    m_agents.erase(m_agents.begin() + std::ptrdiff_t(index));
    return m_agents.size();
}

void CAITeam::ActivateAll()
{
    for (const std::shared_ptr<CAIAgent>& agent : m_agents)
        if (agent->spawned && !agent->active)
            ActivateTeamAgent(*agent);
}

void CAITeam::DeactivateAll()
{
    for (const std::shared_ptr<CAIAgent>& agent : m_agents)
        if (agent->active)
            DeactivateTeamAgent(*agent);
}

// Events count only while the team has a structure. A channel found in both lists activates,
// because the deactivation list is checked only when the first test fails.
void CAITeam::HandleEvent(CEventChannel* channel, void*)
{
    if (!m_teamStructure)
        return;
    if (GetActivationEvents().Contains(channel))
        ActivateAll();
    else if (GetDeactivationEvents().Contains(channel))
        DeactivateAll();
}
} // namespace NAITeam
