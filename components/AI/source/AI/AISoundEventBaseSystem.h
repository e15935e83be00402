#pragma once
#include "AI/AutoUpdate.h"
#include "AI/Factory.h"
#include "Base/IdString.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/SymbolTableTags.h"
#include "Base/Vector.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NVumAI
{
class CAITeamStructure;
class CPlanningAgent;

// Decides once per AI update which requested calls are raised: cooldowns,
// the call's variant, who speaks it and after which delay. The game decides
// who may speak and plays what is due. Main thread only.
class CAISoundEventBaseSystem : public IAIAutoUpdate
{
    RTTI_CLASS_IDENTITY("CAISoundEventBaseSystem", IAIAutoUpdate)

public:
    struct SSoundEventIdTag : zvk::TSymbolTableTag<NSymbolNameSpace::AISoundEvent>
    {
    };
    struct SSoundGroupIdTag : zvk::TSymbolTableTag<NSymbolNameSpace::AISoundGroup>
    {
    };
    struct SSoundIdTag : zvk::TSymbolTableTag<NSymbolNameSpace::AISound>
    {
    };
    struct SSoundNameIdTag : zvk::TSymbolTableTag<NSymbolNameSpace::AISoundName>
    {
    };
    using TEventId = zvk::idstring<SSoundEventIdTag>;
    using TGroupId = zvk::idstring<SSoundGroupIdTag>;
    using TSoundId = zvk::idstring<SSoundIdTag>;
    using TSoundNameId = zvk::idstring<SSoundNameIdTag>;
    using TSpeaker = std::weak_ptr<CRtti>;

    static constexpr int32_t kMaxRequests = 100;
    static constexpr int32_t kMaxDueSounds = 10;
    // Squared horizontal reach of a nearby speaker (15 m).
    static constexpr float kNearbyRangeSq = 225.0f;

    struct SSoundEventRequest
    {
        TSpeaker speaker;
        int32_t eventId = 0;
    };
    struct SDueSound
    {
        TSpeaker speaker;
        int32_t soundId = 0;
        float delay = 0.0f;
    };
    struct SGlobalCooldown
    {
        int32_t eventId = 0;
        float remaining = 0.0f;
    };
    // Lookups match the event alone: one speaker's call silences everybody.
    struct SIndividualCooldown
    {
        TSpeaker speaker;
        int32_t eventId = 0;
        float remaining = 0.0f;
    };
    struct SSoundEventDesc
    {
        float globalCooldown = 0.0f;
        float individualCooldown = 0.0f;
        std::vector<int32_t> soundIds;
        std::vector<float> probabilities;
        std::vector<int32_t> types;
        int32_t variantCount = 0;
    };
    struct SActionSoundEvent
    {
        int32_t eventId = 0;
        int32_t actionKey = 0;
    };
    struct SSoundGroupEntry
    {
        int32_t soundNameId = 0;
        int32_t soundId = 0;
        int32_t stream = 0;
    };
    using TGroupSounds = std::vector<SSoundGroupEntry>;

    CAISoundEventBaseSystem();
    ~CAISoundEventBaseSystem() override;
    CAISoundEventBaseSystem(const CAISoundEventBaseSystem&) = delete;
    CAISoundEventBaseSystem& operator=(const CAISoundEventBaseSystem&) = delete;

    void Initialize() override { Load(); }
    // Both files once; a file that cannot be read leaves the system inert.
    virtual void Load();
    void Update(const TAITeamStructures& teams, float dt) override;
    virtual void PlayDueSounds(float dt) = 0;
    // True drops the request.
    virtual bool IsSpeakerExcluded(const SSoundEventRequest& request) = 0;
    // Added to both cooldowns and the due sound's delay.
    virtual float GetExtraDelay(int32_t eventIndex);

    // Dropped silently when the queue is full, the system is inert or the id
    // is beyond the table.
    void RequestSoundEvent(const std::shared_ptr<CRtti>& speaker, int32_t eventId);
    void RequestActionSoundEvent(const std::shared_ptr<CRtti>& speaker, int32_t actionKey);

    // The game object of a member within 15 m horizontally of the position
    // (not standing exactly on it), from three members after a random start.
    static std::shared_ptr<CRtti> FindNearbyAgent(const CAITeamStructure& team, const CVector3f& position);
    // The member itself, for a squared range and a member to leave out.
    static CPlanningAgent* FindNearbyMember(const CAITeamStructure& team, const CVector3f& position,
                                            float rangeSq, const CPlanningAgent* except);
    static std::shared_ptr<CRtti> GameObjectOf(const CPlanningAgent& agent);
    // The AI data folder under the master root ("AI\" unless configured).
    static std::string GetAIDataPath();

    bool IsLoaded() const { return m_loaded; }
    // What Load makes of the two files once they have parsed: the events
    // file's "Events" and the map file's "Groups".
    void ReadEvents(const CPropertyContainer& root);
    void ReadGroups(const CPropertyContainer& root);
    int32_t GetQueuedCount() const { return m_requestCount; }
    int32_t GetDueCount() const { return m_dueCount; }
    const SDueSound& GetDueSound(int32_t index) const { return m_dueSounds[size_t(index)]; }
    const std::vector<SGlobalCooldown>& GetGlobalCooldowns() const { return m_globalCooldowns; }
    const std::vector<SIndividualCooldown>& GetIndividualCooldowns() const { return m_individualCooldowns; }
    int32_t GetEventCount() const { return int32_t(m_events.size()); }
    const SSoundEventDesc& GetEvent(int32_t eventIndex) const { return m_events[size_t(eventIndex)]; }
    int32_t GetGroupCount() const { return int32_t(m_groups.size()); }
    const TGroupSounds& GetGroup(int32_t index) const { return m_groups[size_t(index)]; }
    const std::vector<SActionSoundEvent>& GetActionEvents() const { return m_actionEvents; }

protected:
    std::shared_ptr<CRtti> FindSpeakerInTeams(const TAITeamStructures& teams,
                                              const SSoundEventRequest& request);
    void RemoveDueSoundAt(int32_t index);
    // Where a speaker stands: by default the member whose avatar gives it.
    virtual bool GetSpeakerPosition(const TAITeamStructures& teams, const CRtti& speaker,
                                    CVector3f& position);

    std::array<SDueSound, kMaxDueSounds> m_dueSounds;
    int32_t m_dueCount = 0;

private:
    bool IsCoolingDown(int32_t eventId) const;
    int32_t ChooseVariant(const SSoundEventDesc& desc) const;
    void Raise(const SSoundEventRequest& request, const std::shared_ptr<CRtti>& speaker, int32_t eventIndex,
               int32_t variant);

    TEventId m_engageEnemy;
    TEventId m_noEngageAoFar;
    TEventId m_enemyDown;
    TEventId m_hitEnemy;
    std::array<SSoundEventRequest, kMaxRequests> m_requests;
    int32_t m_requestCount = 0;
    std::vector<SGlobalCooldown> m_globalCooldowns;
    std::vector<SIndividualCooldown> m_individualCooldowns;
    std::vector<SSoundEventDesc> m_events;
    std::vector<TGroupSounds> m_groups;
    bool m_loaded = false;
    std::vector<SActionSoundEvent> m_actionEvents;
    TGroupId m_heldGroup;
    TSoundId m_heldSound;
    TSoundNameId m_heldSoundName;
    // Action keys are ids of the factory key table: it must outlive them.
    TFactoryKey m_heldActionKey;
};
} // namespace NVumAI
