#pragma once
#include "AI/AIFactoryObject.h"
#include "AI/Agent.h"

#include <map>
#include <memory>
#include <vector>

namespace NVumAI
{
class CActionPlanner;
class CAISense;
class CAISteering;
class CPlanningScheduler;

// An optional per-agent updater; the agent calls those it has.
class CAIAgentSystem : public CExposedPersistentObject
{
    RTTI_CLASS_IDENTITY("CAIAgentSystem", CExposedPersistentObject)

public:
    virtual void Update(float) {}
    virtual void Reset(CAgent&, CBlackboard&) {}
};

// The goal-driven agent: senses write its world state, its planner turns
// its goals into plans over its actions (searched within the AI system's
// planning budget) and the steering its blackboard names moves its body.
// Main thread only.
class CPlanningAgent : public CAgent
{
    RTTI_CLASS_IDENTITY("CPlanningAgent", CAgent)

public:
    static constexpr int kStartDelayUpdates = 10;
    // Content nested deeper is cut off with a diagnostic.
    static constexpr int kMaxContentDepth = 64;

    using TSenses = std::vector<std::shared_ptr<CAISense>>;
    using TAgentSystems = std::vector<std::shared_ptr<CAIAgentSystem>>;
    using TSteerings = std::map<int32_t, std::shared_ptr<CAISteering>>;

    // The world-state vector starts from the keys the factory holds.
    CPlanningAgent(CPlanningScheduler& scheduler, const CAIFactory& factory);
    ~CPlanningAgent() override;

    // Every leaf of the content tree that names a factory key becomes one
    // component.
    void LoadProperties(const CPropertyContainer& properties, CAIFactory& factory) override;
    // Attaches an action, goal, sense, agent system or steering; anything
    // else is dropped.
    void AddComponent(const std::shared_ptr<CRtti>& component);

    // Does nothing while inactive, for the first updates after activation
    // and without an avatar; then the high- or low-detail update.
    void Update(float dt) override;
    CVector3f GetPosition() const override { return m_position; }
    void Reset() override;
    void ApplyExposedParameters(const CPropertyContainer& properties);
    void SetActive(bool active, bool restartDelay);
    bool IsActive() const { return (m_flags & kActiveFlag) != 0; }

    // Rebuilds the world-state vector from the factory's keys and plans
    // again from it.
    void SyncWorldStateKeys(const CAIFactory& factory);

    // Null when the object pool was exhausted at construction.
    CActionPlanner* GetPlanner() const { return m_planner.get(); }
    const TSenses& GetSenses() const { return m_senses; }
    const TSteerings& GetSteerings() const { return m_steerings; }
    int32_t GetCurrentSteeringKey() const { return m_currentSteering; }
    bool IsFirstUpdate() const { return m_firstUpdate; }
    int GetStartDelay() const { return m_startDelay; }
    // The name key a steering class is selected by in "Current_Steering".
    static int32_t SteeringKeyOf(const CRtti& steering);

private:
    static constexpr unsigned kActiveFlag = 1u;

    void LoadContent(const CPropertyContainer& properties, CAIFactory& factory, int depth);
    void UpdateHighDetail(float dt);
    void UpdateLowDetail(float dt);
    void TickSenses(float dt);
    void UpdateAgentSystems(float dt);
    void StepSteering(float dt);
    CAISteering* FindSteering(int32_t key) const;

    std::unique_ptr<CActionPlanner> m_planner;
    TSenses m_senses;
    TAgentSystems m_agentSystems;
    TSteerings m_steerings;
    unsigned m_flags = kActiveFlag;
    int m_startDelay = kStartDelayUpdates;
    bool m_firstUpdate = true;
    bool m_previousLowDetail = false;
    bool m_lowDetailPlanned = false;
    CVector3f m_position;
    int32_t m_currentSteering = -1;
};
} // namespace NVumAI
