#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/SendEvent.h"
#include "GameSystem/Resources/ResourceFactory.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CAgentAvatar;
class IAgentBody;
class IAgentBodyMaker;
namespace NVumAI
{
class CAITeamStructure;
class CPlanningAgent;
} // namespace NVumAI

// A team file (".aiteam") or team property file (".aiprop") as loaded: the
// raw bytes, parsed when first needed.
class CAITeamResource : public IResource
{
public:
    CAITeamResource(std::string name, const void* data, uint32_t size);

    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data,
                                                     uint32_t size);

    const std::string& GetName() const { return m_name; }
    const uint8_t* GetData() const { return m_data.data(); }
    uint32_t GetSize() const { return m_size; }

private:
    std::string m_name;
    std::vector<uint8_t> m_data;
    uint32_t m_size = 0;
};

class CAITeamPropertyResource final : public CAITeamResource
{
public:
    using CAITeamResource::CAITeamResource;
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data,
                                                     uint32_t size);
};

// Hands the team resource classes to the resource factory.
void DeclareAITeamResources();

namespace NAITeam
{
// Keeps the loaded team and team property files by file name, weakly: an
// entry lasts while someone holds the resource.
class CAITeamManager : public CSingle<CAITeamManager>
{
public:
    ~CAITeamManager() override;

    // Keyed by the bare, lower-cased file name, so that GetTeamResource
    // finds it from any path. A live resource under the key is returned as
    // it is.
    std::shared_ptr<CAITeamResource> AddTeamResource(const std::string& name, const void* data,
                                                     uint32_t size);
    // Empty, with a diagnostic, when no live resource has the path's file
    // name.
    std::shared_ptr<CAITeamResource> GetTeamResource(const std::string& path) const;
    // A second file of the same name is reported; the first stays.
    std::shared_ptr<CAITeamPropertyResource> AddTeamPropertyResource(const std::string& name,
                                                                     const void* data, uint32_t size);

    // The key of a resource name: lookup3 of its bare, lower-cased file name.
    static uint32_t KeyOf(const std::string& path);

private:
    std::map<uint32_t, std::weak_ptr<CAITeamResource>> m_teamResources;
    std::map<uint32_t, std::weak_ptr<CAITeamPropertyResource>> m_propertyResources;
};

// The team file's property tree; empty for a resource without data, and
// for a damaged file (reported).
std::shared_ptr<CPropertyContainer> ParseTeamResource(const CAITeamResource* resource);

// What the creator of a team agent chooses; the constructor gives the
// defaults.
struct SAITeamAgentSetup
{
    static constexpr size_t kStrings = 17;
    enum EString : size_t
    {
        E_NAME = 0,
        E_SECOND_NAME = 1,
        E_WEAPON = 2,
        E_ACTIVATION_EVENTS = 12,
        E_DEACTIVATION_EVENTS = 13,
        E_DEATH_EVENTS = 14,
        E_PREFERRED_HOSTILE_TARGET = 15,
        E_SETUP_ID = 16,
    };

    SAITeamAgentSetup();

    int32_t values[2] = {0, 0};
    bool useName = true;
    bool useSeedAndCount = true;
    bool useWeapon = true;
    bool useSecondName = true;
    bool useHealth = true;
    bool useArmor = true;
    int32_t seed = 0;
    int32_t count = 100;
    float health = 100.0f;
    std::array<float, 6> armor{};
    std::array<std::string, kStrings> strings;
    bool flagA = false;
    int32_t intsA[2] = {0, 0};
    bool flagB = false;
    int32_t intsB[2] = {0, 0};
    std::string extraStrings[2];
    bool extraFlag = false;
    bool heatAgent = false;
    int32_t bodyValue = 0;
    std::string extraText;
    int32_t bodyKind = 4;
};

// The agent's places: area of operations, patrol routes, named points and
// the named point sequence, then five more.
struct SAITeamAgentStrings
{
    int32_t value = 0;
    std::array<std::string, 9> strings;
};

// One member of a team: its body, its mind and the avatar between them.
struct CAIAgent
{
    int32_t agentTypeIndex = 0;
    uint32_t setupId = 0;
    bool active = false;
    bool spawned = false;
    std::shared_ptr<IAgentBody> body;
    std::shared_ptr<NVumAI::CPlanningAgent> planningAgent;
    std::shared_ptr<CAgentAvatar> avatar;
    std::shared_ptr<void> unused;
    CSendEvent events[3];
};

// Agents created together from one team file, sharing a team structure.
class CAITeam : public NEvent::CEventHandler
{
public:
    static constexpr float kAlliedDeadRange = 15.0f;

    // The maker of the members' bodies (not owned; the game's by default).
    explicit CAITeam(IAgentBodyMaker* bodies = nullptr);
    ~CAITeam() override;

    // A new team structure in the NPC faction, registered with the AI system.
    void CreateWorldSimTeam();
    void DestroyTeamStructure();

    // The agent described by the agent-type node, spawned and inactive;
    // empty, with a diagnostic, when no body or mind can be made.
    std::shared_ptr<CAIAgent> CreateTeamAgent(const CPropertyContainer& agentType,
                                              const SAITeamAgentStrings& strings,
                                              const SAITeamAgentSetup& setup);
    void ActivateTeamAgent(CAIAgent& agent);
    void DeactivateTeamAgent(CAIAgent& agent);
    static void ResetTeamAgentBody(CAIAgent& agent);
    static void UpdateTeamAgent(CAIAgent& agent, float dt);
    static bool GetTeamAgentTransform(const CAIAgent& agent, CMatrix4f& out);

    void UpdateAgents(float dt);
    // The count when absent.
    size_t IndexOfAgent(const CAIAgent* agent) const;
    // The new count; an index outside the list changes nothing.
    size_t RemoveAgentAt(size_t index);
    void ActivateAll();
    void DeactivateAll();

    void HandleEvent(CEventChannel* channel, void* data) override;

    const std::vector<std::shared_ptr<CAIAgent>>& GetAgents() const { return m_agents; }
    const std::shared_ptr<NVumAI::CAITeamStructure>& GetTeamStructure() const { return m_teamStructure; }
    CSendEvent& GetActivationEvents() { return m_events[3]; }
    CSendEvent& GetDeactivationEvents() { return m_events[4]; }

private:
    IAgentBodyMaker& m_bodies;
    std::vector<std::shared_ptr<CAIAgent>> m_agents;
    std::shared_ptr<NVumAI::CAITeamStructure> m_teamStructure;
    CSendEvent m_events[5];
};
} // namespace NAITeam

// The game's AI sound events as the teams use them: a member near a point,
// and a sound event for it. The AI sound event system implements it.
class IAITeamSoundEvents
{
public:
    virtual ~IAITeamSoundEvents() = default;
    virtual NVumAI::CPlanningAgent* FindNearbyAgent(const NVumAI::CAITeamStructure& team,
                                                    const CVector3f& position, float range,
                                                    const NVumAI::CPlanningAgent* except) = 0;
    virtual void RequestSoundEvent(NVumAI::CPlanningAgent& agent, const char* eventId) = 0;
};
