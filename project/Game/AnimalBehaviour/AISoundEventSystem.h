#pragma once
#include "AI/AISoundEventBaseSystem.h"
#include "Game/AI/AITeam.h"

#include <array>
#include <functional>
#include <memory>

// The game's AI calls: characters other than the player speak, allies answer
// a death after a short random pause, and due sounds leave the list once
// their delay has run out. Main thread, inside the AI update.
class CAISoundEventSystem final : public NVumAI::CAISoundEventBaseSystem, public IAITeamSoundEvents
{
    RTTI_CLASS_IDENTITY("CAISoundEventSystem", NVumAI::CAISoundEventBaseSystem)

public:
    // The player's character, or null; a request it makes is dropped.
    using TPlayerLookup = std::function<const CRtti*()>;

    explicit CAISoundEventSystem(TPlayerLookup player = {});
    ~CAISoundEventSystem() override;

    void Load() override;
    void Update(const NVumAI::TAITeamStructures& teams, float dt) override;
    void PlayDueSounds(float dt) override;
    bool IsSpeakerExcluded(const SSoundEventRequest& request) override;
    float GetExtraDelay(int32_t eventIndex) override;

    NVumAI::CPlanningAgent* FindNearbyAgent(const NVumAI::CAITeamStructure& team, const CVector3f& position,
                                            float range, const NVumAI::CPlanningAgent* except) override;
    void RequestSoundEvent(NVumAI::CPlanningAgent& agent, const char* eventId) override;
    using NVumAI::CAISoundEventBaseSystem::FindNearbyAgent;
    using NVumAI::CAISoundEventBaseSystem::RequestSoundEvent;

    int32_t GetAlliedDeadId() const { return m_alliedDead.GetId(); }
    int32_t GetHitByBulletId() const { return m_hitByBullet.GetId(); }
    // "Predators", "Prey", "NPCFaction"; null until loaded.
    const std::array<TGroupId, 3>* GetFactionGroups() const { return m_factionGroups.get(); }

private:
    TEventId m_alliedDead;
    TEventId m_hitByBullet;
    std::unique_ptr<std::array<TGroupId, 3>> m_factionGroups;
    TPlayerLookup m_player;
};
