#pragma once
#include "AI/AIFactoryObject.h"
#include "AI/PlanningAction.h"
#include "AI/WorldStateKey.h"
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"

#include <memory>
#include <string>
#include <vector>

namespace NVumAI
{
class CBlackboard;

// A set of world-state conditions an agent wants true, with a priority and
// the events that switch it on and off. Its conditions are the desired
// states. Content may define a goal entirely; code-defined goals fix their id
// and desired states themselves.
class CAgentGoalBase : public CAIPlanningNode, public CExposedPersistentObject, public NEvent::CEventHandler
{
    RTTI_CLASS_IDENTITY("CAgentGoalBase", CExposedPersistentObject)

public:
    static constexpr float kDefaultDisableTime = 2.0f;

    CAgentGoalBase() = default;
    ~CAgentGoalBase() override;

    // Both bases live in the AI object pool.
    static void* operator new(size_t size) noexcept { return MemAlloc(size); }
    static void operator delete(void* pointer) noexcept { MemFree(pointer, EMemPool::Object); }

    const char* GetDebugID() const override { return m_goalId.c_str(); }
    // Asked before a search for the goal starts.
    virtual bool CanBePursued(CBlackboard& blackboard);

    // A copy for one agent: desired states, disable time, priority, id and
    // the disabled flag; events come with the agent's own content.
    std::shared_ptr<CRtti> Create() override;
    TFactoryKey GetFactoryKey() const override { return m_goalId; }
    void LoadProperties(const CPropertyContainer& properties, CAIFactory& factory) override;
    void SaveProperties(CPropertyContainer& properties) const override;
    void SaveExposedProperties(CPropertyContainerIdString& properties) const override;
    void LoadExposedParams(const CPropertyContainer& properties) override;
    void SaveExposedParams(CPropertyContainerIdString& properties) const override;

    void HandleEvent(CEventChannel* channel, void* data) override;

    float GetDisableTime() const { return m_disableTime; }
    int32_t GetPriority() const { return m_priority; }
    bool IsDisabled() const { return m_disabled; }
    bool IsDefinedByCode() const { return m_definedByCode; }
    const std::string& GetEnableEvents() const { return m_enableEvents; }
    const std::string& GetDisableEvents() const { return m_disableEvents; }
    TWorldStateSet& GetDesiredStates() { return conditions; }
    const TWorldStateSet& GetDesiredStates() const { return conditions; }

    void SetPriority(int32_t priority) { m_priority = priority; }
    void SetDisabled(bool disabled) { m_disabled = disabled; }
    void SetGoalId(const TFactoryKey& id) { m_goalId = id; }
    void SetDefinedByCode(bool byCode) { m_definedByCode = byCode; }

protected:
    void RegisterGoalEvents();

    float m_disableTime = kDefaultDisableTime;
    int32_t m_priority = 0;
    TFactoryKey m_goalId{"UNSET"};
    bool m_definedByCode = false;
    std::string m_enableEvents;
    CSendEvent m_enableHandle;
    std::string m_disableEvents;
    CSendEvent m_disableHandle;
    bool m_disabled = false;
};

// Registered as "CContentGoalFactory": each content node naming it defines
// a goal, registered under its "GoalID".
class CContentGoalFactory : public CAIFactoryObject
{
    RTTI_CLASS_IDENTITY("CContentGoalFactory", CAIFactoryObject)

public:
    std::shared_ptr<CRtti> Create() override;
};

// The factory of a goal class made by code: registered under T's class
// name, it gives every agent a goal of its own. T is built from the factory
// it was registered with, so that it can register its world-state keys.
template <class T> class TSpecificGoalFactory : public CAgentGoalBase
{
public:
    explicit TSpecificGoalFactory(CAIFactory& factory) : m_aiFactory(&factory) {}

    // Empty when the object pool is exhausted.
    std::shared_ptr<CRtti> Create() override
    {
        std::shared_ptr<T> goal = NewFactoryObject<T>(*m_aiFactory);
        if (!goal)
            return {};
        goal->SetGoalId(GetFactoryKey());
        // Loading the agent's settings must not replace the id or the states.
        goal->SetDefinedByCode(true);
        return goal;
    }
    TFactoryKey GetFactoryKey() const override
    {
        static const TFactoryKey key(T::StaticClassId().c_str());
        return key;
    }

private:
    CAIFactory* m_aiFactory;
};

// One agent's goals, highest priority first, with the suspension of goals
// that could not be planned for.
class CGoalPicker
{
public:
    struct SEntry
    {
        std::shared_ptr<CAgentGoalBase> goal;
        float suspension = 0.0f; // seconds; 0 = eligible
    };
    using TEntries = std::vector<SEntry>;

    virtual ~CGoalPicker() = default;

    // Goals of equal priority keep the order they were added in.
    void AddGoal(const std::shared_ptr<CAgentGoalBase>& goal);
    // The first enabled, unsuspended goal whose desired states do not all
    // hold; null when there is none.
    virtual CAgentGoalBase* PickGoal(const TWorldStateVector& worldState) const;
    void Update(float dt);
    // The first goal of that id; non-positive times change nothing.
    void Suspend(const TFactoryKey& goalId, float seconds);

    const TEntries& GetEntries() const { return m_entries; }

private:
    TEntries m_entries;
};
} // namespace NVumAI
