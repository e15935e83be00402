#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioObject.h"

#include <cstdint>
#include <memory>
#include <vector>

class CPopulationAnimal;
struct SClue;
struct SPopulationGroup;

namespace NScenario
{
class CScnAnimalSpline;
class CScnAnimalClueSpawn;

// Puts one prepared group of a population into the scenario and turns what
// happens to its animals into the scenario's events. Its animals keep a weak
// link to it; child splines give the path and facing, child clue spawns the
// places of their clues.
class CScnAnimalSpawn : public CGameObject, public NEvent::CEventHandler, public IScenarioObject
{
public:
    GAMEOBJECT_IDENTITY("CScnAnimalSpawn", "CScnAnimalSpawn", CGameObject)

    static constexpr uint32_t kPopulationKey = 0x19CCDB6Fu;
    static constexpr uint32_t kGroupKey = 0x664A58CDu;
    static constexpr uint32_t kSpawnAtStartKey = 0xB8F4CF65u;
    static constexpr uint32_t kDespawnAtSplineEndKey = 0x972A6C25u;
    static constexpr uint32_t kSpottedThresholdKey = 0xCB4A4132u;
    static constexpr uint32_t kStartHeldKey = 0x5D0FB382u;
    static constexpr uint32_t kSpawnEventKey = 0x7A7D0F4Bu;
    static constexpr uint32_t kRespawnEventKey = 0xFBD401BEu;
    static constexpr uint32_t kDespawnEventKey = 0x214B0328u;
    static constexpr uint32_t kWantCallEventKey = 0x2B92430Du;
    static constexpr uint32_t kHoldEventKey = 0x62AC7349u;
    static constexpr uint32_t kReleaseEventKey = 0x6E3EFA94u;
    static constexpr uint32_t kSplineEndEventKey = 0xA255CFF4u;
    static constexpr uint32_t kExaminedEventKey = 0xB6BD35DBu;
    static constexpr uint32_t kTaggedEventKey = 0xE6C7C411u;
    static constexpr uint32_t kHitEventKey = 0x3549742Bu;
    static constexpr uint32_t kKilledEventKey = 0x7AC30114u;
    static constexpr uint32_t kAlarmedEventKey = 0x3BC6BDD7u;
    static constexpr uint32_t kDiedEventKey = 0x2AAC8605u;
    static constexpr uint32_t kSpottedEventKey = 0xCA9C825Cu;
    static constexpr uint32_t kAnsweredEventKey = 0x5C108611u;

    CScnAnimalSpawn();
    ~CScnAnimalSpawn() override;

    void SetProperties(const CPropertyContainer& node) override;
    void PostLoad() override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override { m_placement = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override;
    void HandleEvent(CEventChannel* channel, void* data) override;
    void OnScenarioStart() override;
    void OnScenarioStop() override;

    // The path the animals follow; empty without a child spline.
    std::shared_ptr<CScnAnimalSpline> GetFirstSpline() const;
    // Tools and tests that build no object tree hand the path in.
    void SetFirstSpline(const std::shared_ptr<CScnAnimalSpline>& spline);
    // The group's first animal: its character's transform, else its place
    // on the grid; false without a group.
    bool GetAnimalTransform(CMatrix4f& out) const;
    // A clue of the group's first animal at the transform; kinds 0 to 4.
    const SClue* CreateClue(const CMatrix4f& transform, int32_t kind, float parameter);
    void OnClueExamined(const SClue* clue);

    // The handles the animal and equipment code sends on.
    const CSendEvent& GetHitEvent() const { return m_hit; }
    const CSendEvent& GetKilledEvent() const { return m_killed; }
    const CSendEvent& GetAlarmedEvent() const { return m_alarmed; }
    const CSendEvent& GetDiedEvent() const { return m_died; }
    const CSendEvent& GetTaggedEvent() const { return m_tagged; }
    const CSendEvent& GetExaminedEvent() const { return m_examined; }

    bool IsSpawned() const { return m_spawned; }
    bool IsSpotted() const { return m_spotted; }
    bool IsHeld() const { return m_held; }
    bool IsWaitingForCall() const { return m_waitingForCall; }
    void SetSplineFinished(bool finished) { m_splineFinished = finished; }
    bool IsSplineFinished() const { return m_splineFinished; }
    const CMatrix4f& GetSpawnTransform() const { return m_spawnTransform; }
    SPopulationGroup* GetGroup() const { return m_group; }
    const std::vector<std::shared_ptr<CScnAnimalClueSpawn>>& GetClueSpawns() const { return m_clueSpawns; }

private:
    void CollectChildren();
    void Spawn();
    void Despawn();
    void LinkAnimals();
    void LookUpGroup();
    CPopulationAnimal* FirstAnimal() const;
    std::shared_ptr<CScnAnimalSpawn> Self() const;

    std::weak_ptr<CScnAnimalSpawn> m_self;
    std::vector<std::shared_ptr<CScnAnimalSpline>> m_splines;
    std::vector<std::shared_ptr<CScnAnimalClueSpawn>> m_clueSpawns;
    int32_t m_populationId = -1;
    int32_t m_groupIndex = -1;
    bool m_spawnAtStart = true;
    SPopulationGroup* m_group = nullptr;
    CMatrix4f m_placement;
    CMatrix4f m_spawnTransform;
    bool m_spawned = false;
    float m_spottedThreshold = 0.05f;
    bool m_spotted = false;
    bool m_waitingForCall = false;
    CSendEvent m_spawnEvent;
    CSendEvent m_respawnEvent;
    CSendEvent m_despawnEvent;
    CSendEvent m_wantCallEvent;
    CSendEvent m_callSoundEvent;
    CSendEvent m_holdEvent;
    CSendEvent m_releaseEvent;
    CSendEvent m_splineEnd;
    CSendEvent m_examined;
    CSendEvent m_tagged;
    CSendEvent m_hit;
    CSendEvent m_killed;
    CSendEvent m_alarmed;
    CSendEvent m_died;
    CSendEvent m_spottedEvent;
    CSendEvent m_answered;
    bool m_despawnAtSplineEnd = false;
    bool m_splineFinished = false;
    bool m_startHeld = false;
    bool m_held = false;
};

// What the animal and equipment code tells the spawn watching an animal;
// nothing for an animal without one.
void NotifyScenarioAnimalKilled(const CPopulationAnimal& animal);
void NotifyScenarioAnimalAlarmed(const CPopulationAnimal& animal);
void NotifyScenarioClueExamined(const CPopulationAnimal& animal, const SClue* clue);
void NotifyScenarioAnimalHit(const CPopulationAnimal& animal);
void NotifyScenarioAnimalDied(const CPopulationAnimal& animal);
void NotifyScenarioAnimalTagged(const CPopulationAnimal& animal);
} // namespace NScenario
