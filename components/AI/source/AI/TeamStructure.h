#pragma once
#include "AI/AIContainerAllocator.h"
#include "AI/AIFactoryObject.h"
#include "AI/BBVariant.h"
#include "Base/IdString.h"
#include "Base/SymbolTableTags.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NVumAI
{
class CBlackboard;
class CPlanningAgent;

template <class T> using CAIVector = std::vector<T, TAIContainerAllocator<T>>;

// A message a team member may send: what it plays, how long the team waits
// before sending it again and how far away a response must be. Registered
// under its entry id.
class CAITeamCommunicationEntry : public CAIPersistentObject
{
    RTTI_CLASS_IDENTITY("CAITeamCommunicationEntry", CAIPersistentObject)

public:
    TFactoryKey GetFactoryKey() const override;
    void LoadProperties(const CPropertyContainer& properties, CAIFactory& factory) override;

    const std::string& GetEntryId() const { return m_entryId; }
    const std::string& GetSoundResource() const { return m_soundResource; }
    const std::string& GetAnimationResource() const { return m_animationResource; }
    float GetTeamCooldown() const { return m_teamCooldown; }
    float GetMinResponseRangeSquared() const { return m_minResponseRangeSquared; }

private:
    std::string m_entryId;
    std::string m_soundResource;
    std::string m_animationResource;
    float m_teamCooldown = 0.0f;
    float m_minResponseRangeSquared = 0.0f;
};

// Registered as "CAITeamCommunicationEntry": each content node naming it
// declares one entry.
class CAITeamCommunicationEntryFactory : public CAIFactoryObject
{
    RTTI_CLASS_IDENTITY("CAITeamCommunicationEntryFactory", CAIFactoryObject)

public:
    std::shared_ptr<CRtti> Create() override;
    TFactoryKey GetFactoryKey() const override;
};

// One request still waiting for an answer; the time is not part of equality.
struct STeamBBCommEntryRequest
{
    std::string key;
    int32_t value = 0;
    float remainingTime = 0.0f;

    bool operator==(const STeamBBCommEntryRequest& other) const
    {
        return value == other.value && key == other.key;
    }
};
using TCommEntryRequests = CAIVector<STeamBBCommEntryRequest>;

template <> struct SBBValueTraits<TCommEntryRequests>
{
    static constexpr const char* kTypeName = "CBBVariantClass<vComm_entry_request>";
    static TCommEntryRequests Default() { return {}; }
    static bool Equal(const TCommEntryRequests& a, const TCommEntryRequests& b) { return a == b; }
    static void Write(NLibrary::CStream&, const TCommEntryRequests&) {}
    static bool Read(NLibrary::CStream&, TCommEntryRequests&) { return false; }
    // "Size", then one string per request named by and holding its key.
    static void Save(CPropertyContainer& container, const TCommEntryRequests& requests);
};
using CBBCommEntryRequests = CBBVariantClass<TCommEntryRequests>;

// The agents of one team and the blackboard they share. Its team owns it;
// the AI system updates every registered one once per AI update.
class CAITeamStructure
{
public:
    using TMembers = CAIVector<CPlanningAgent*>;

    // faction: the team's entry in the faction handler, not owned.
    explicit CAITeamStructure(void* faction = nullptr);
    ~CAITeamStructure();
    CAITeamStructure(const CAITeamStructure&) = delete;
    CAITeamStructure& operator=(const CAITeamStructure&) = delete;

    // Null when the object pool was exhausted at construction: every user
    // tests it.
    CBlackboard* GetBlackboard() const { return m_blackboard.get(); }
    void* GetFaction() const { return m_faction; }
    TMembers& GetMembers() { return m_members; }
    const TMembers& GetMembers() const { return m_members; }

    void AddMember(CPlanningAgent* agent) { m_members.push_back(agent); }
    // The first entry of the agent goes; the others keep their order.
    void RemoveMember(CPlanningAgent* agent);

    // The members' updates, the blackboard's ageing, then the unanswered
    // requests' ageing.
    void Update(float dt);

private:
    struct SBlackboardDeleter
    {
        void operator()(CBlackboard* blackboard) const;
    };

    std::unique_ptr<CBlackboard, SBlackboardDeleter> m_blackboard;
    void* m_faction = nullptr;
    TMembers m_members;
};

template <> struct SBBValueTraits<CAITeamStructure*>
{
    static constexpr const char* kTypeName = "CBBVariantClass<bb_variant_TeamStructure>";
    static CAITeamStructure* Default() { return nullptr; }
    static bool Equal(const CAITeamStructure* a, const CAITeamStructure* b) { return a == b; }
    static void Write(NLibrary::CStream&, CAITeamStructure*) {}
    static bool Read(NLibrary::CStream&, CAITeamStructure*&) { return false; }
    static void Save(CPropertyContainer&, CAITeamStructure*) {}
};
using CBBTeamStructure = CBBVariantClass<CAITeamStructure*>;

// The agent's "TeamStructure", kept until removed.
void SetTeamStructure(CAITeamStructure* teamStructure, CBlackboard& agentBlackboard);
// Counts every request of "UnresponsedCommKeys" down by dt; a request whose
// time runs out goes.
void UpdateUnansweredRequests(CBlackboard& teamBlackboard, float dt);

struct SAIInputIdTag : zvk::TSymbolTableTag<NSymbolNameSpace::AIInput>
{
};
using TAIInputName = zvk::idstring<SAIInputIdTag>;
// The two team-communication input names, "TeamCommunication" and
// "SetAlerted", built on first use.
const TAIInputName (&GetTeamCommunicationKeys())[2];
} // namespace NVumAI
