#pragma once
#include "AI/Blackboard.h"
#include "Base/AppSystem.h"
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"

#include <array>
#include <cstdint>

// One faction's id and its relation to each faction: 0 allied, 1 not.
class CFaction
{
public:
    static constexpr int32_t kCount = 4;
    void SetRelation(int32_t faction, int32_t value);
    int32_t GetRelation(int32_t faction) const;

    int32_t id = 0;
    std::array<int32_t, kCount> relations{};
};

// The factions (predators, prey, NPC and a fourth the file leaves alone),
// their relations from the file named by "faction_relations", and one AI
// blackboard per faction.
class CFactionHandler : public IAppSystem, public CSingle<CFactionHandler>
{
public:
    enum EFaction : int32_t
    {
        E_PREDATORS = 0,
        E_PREY = 1,
        E_NPC = 2,
        E_FOURTH = 3,
    };

    ~CFactionHandler() override;
    const char* GetName() const override { return "CFactionHandler"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;
    // Reads the relations from a loaded file's root.
    void ReadRelations(const CPropertyContainer& root);

    CFaction& GetFaction(int32_t index) { return m_factions[size_t(index)]; }
    const CFaction& GetFaction(int32_t index) const { return m_factions[size_t(index)]; }
    NVumAI::CBlackboard& GetBlackboard(int32_t index) { return m_blackboards[size_t(index)]; }
    // Ages every faction's facts; once a frame while the game runs.
    void UpdateBlackboards(float dt);

private:
    std::array<CFaction, CFaction::kCount> m_factions{};
    std::array<NVumAI::CBlackboard, CFaction::kCount> m_blackboards;
};

// Sets the relation between two factions, both ways, when its event comes.
class CFactionRelationSetter : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CFactionRelationSetter", "CFactionRelationSetter", CGameObject)

    CFactionRelationSetter() = default;
    ~CFactionRelationSetter() override;

    // Reads its own keys only: a setter is never registered by id.
    void SetProperties(const CPropertyContainer& node) override;
    bool NeedsUpdate() const override { return false; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    int32_t GetFaction1() const { return m_faction1; }
    int32_t GetFaction2() const { return m_faction2; }
    int32_t GetRelation() const { return m_relation; }

private:
    bool IsValid() const;

    int32_t m_faction1 = 4;
    int32_t m_faction2 = 4;
    int32_t m_relation = 0;
    CSendEvent m_triggerEvents;
};
