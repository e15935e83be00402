#pragma once
#include "AI/AIFactoryObject.h"
#include "AI/AStar.h"
#include "AI/WorldStateKey.h"
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"

#include <climits>
#include <memory>
#include <string>

namespace NVumAI
{
class CAgent;
class CAIPlanningAction;

// What an action kind means to the planner: the states it needs and the
// states it brings about. The base prototype is itself the thing made.
class CAIActionPrototype : public CAIPersistentObject
{
    RTTI_CLASS_IDENTITY("CAIActionPrototype", CAIPersistentObject)

public:
    TWorldStateSet& GetPreconditions() { return m_preconditions; }
    TWorldStateSet& GetEffects() { return m_effects; }
    const TWorldStateSet& GetPreconditions() const { return m_preconditions; }
    const TWorldStateSet& GetEffects() const { return m_effects; }

protected:
    TWorldStateSet m_preconditions;
    TWorldStateSet m_effects;
};

// The prototype of the action class T, registered under T's class name.
template <class T> class CSpecificActionPrototype : public CAIActionPrototype
{
public:
    std::shared_ptr<CRtti> Create() override { return NewFactoryObject<T>(); }
    TFactoryKey GetFactoryKey() const override { return TFactoryKey(T::StaticClassId().GetText()); }
};

// A prototype whose preconditions and effects come from content: key nodes
// under "Effects" and "Preconditions", nested lists read recursively.
class CAIContentCreatedActionPrototype : public CAIActionPrototype
{
public:
    // Deeper lists are cut off with a diagnostic.
    static constexpr int kMaxListDepth = 64;

    void LoadProperties(const CPropertyContainer& properties, CAIFactory& factory) override;
    // The lists themselves are not written, only their two empty children.
    void SaveProperties(CPropertyContainer& properties) const override;

protected:
    CAIContentCreatedActionPrototype() = default;
};

// Reads the key nodes of a list into a set, skipping keys that are not
// registered and entries the set already holds.
void ReadWorldStateList(const CPropertyContainer& list, CAIFactory& factory, TWorldStateSet& set);

// The planning data an action attaches to one planned use of it; concrete
// actions derive from it.
class CActionContextData
{
public:
    virtual ~CActionContextData() = default;

    int32_t extraCost = 0; // added to the action's penalty cost in the search
    TWorldStateSet resolvedVariables;
    int32_t marker = INT32_MIN;
};

// A node of the backward planning search: the action that produced it (null
// for the goal), the conditions still open and the action's context object.
class CAIPlanningNode
{
public:
    virtual ~CAIPlanningNode() = default;
    virtual const char* GetDebugID() const { return "<Deriving class must implement GetDebugID()>"; }

    // Alone, a node lives in the AI object pool; null when it is exhausted.
    static void* operator new(size_t size) noexcept { return MemAlloc(size); }
    static void operator delete(void* pointer) noexcept { MemFree(pointer, EMemPool::Object); }

    CAIPlanningAction* action = nullptr;
    TWorldStateSet conditions;
    std::shared_ptr<CActionContextData> context;
};
using TPlanningPathNode = CAStarPathNode<CAIPlanningNode>;

// One thing an agent can do. Enable and disable events switch it on and
// off; a disabled action is never planned.
class CAIPlanningAction : public CExposedPersistentObject, public NEvent::CEventHandler
{
    RTTI_CLASS_IDENTITY("CAIPlanningAction", CExposedPersistentObject)

public:
    enum EStatus
    {
        kFinished = 1,
        kFailed = 2,
        kRunning = 4,
    };
    static constexpr int32_t kDefaultPenaltyCost = 3;

    CAIPlanningAction() = default;
    ~CAIPlanningAction() override;

    void LoadProperties(const CPropertyContainer& properties, CAIFactory& factory) override;
    void SaveProperties(CPropertyContainer& properties) const override;
    void SaveExposedProperties(CPropertyContainerIdString& properties) const override;
    void SetFactory(const std::shared_ptr<CAIFactoryObject>& factory) override;
    void LoadExposedParams(const CPropertyContainer& properties) override;
    void SaveExposedParams(CPropertyContainerIdString& properties) const override;

    // Gives a planning-variable effect a value during the search.
    virtual bool ResolvePlanningVariable(CWorldStateKey& variable, CActionContextData* output,
                                         CActionContextData* nodeContext);
    virtual bool CheckContextPreconditions(CAgent& agent, CActionContextData* context);
    // Posts the team-communication request when the action has a key.
    virtual void Activate(CAgent& agent, CActionContextData* context);
    virtual void Deactivate(CAgent& agent, CActionContextData* context);
    virtual int Update(CAgent& agent, float dt, CActionContextData* context) = 0;
    virtual std::shared_ptr<CActionContextData> CreateContextData();
    virtual void OnPlanAdopted(CAgent& agent, CActionContextData* context);
    virtual void BindToAgent(CAgent& agent);
    // Debug drawing of the running step; nothing by default.
    virtual void DebugDraw(CAgent& agent) { (void)agent; }
    virtual bool RunsInLowDetail() const;
    virtual std::string GetDebugName() const;

    void HandleEvent(CEventChannel* channel, void* data) override;

    const std::shared_ptr<CAIActionPrototype>& GetPrototype() const { return m_prototype; }
    int32_t GetPenaltyCost() const { return m_penaltyCost; }
    bool IsDisabled() const { return m_disabled; }
    const std::string& GetEnableEvents() const { return m_enableEvents; }
    const std::string& GetDisableEvents() const { return m_disableEvents; }
    const std::string& GetTeamCommKey() const { return m_teamCommKey; }

protected:
    // For actions whose own default differs; "PenaltyCost" still overrides it.
    void SetPenaltyCost(int32_t cost) { m_penaltyCost = cost; }

private:
    void RegisterActionEvents();
    void ReadEnabledFromSpawn(const CPropertyContainer& properties);

    std::shared_ptr<CAIActionPrototype> m_prototype;
    int32_t m_penaltyCost = kDefaultPenaltyCost;
    std::string m_teamCommKey;
    std::string m_enableEvents;
    CSendEvent m_enableHandle;
    std::string m_disableEvents;
    CSendEvent m_disableHandle;
    bool m_disabled = false;
};

// Whether the action's preconditions agree with a node's open conditions.
bool IsActionConsistent(const TWorldStateSet& openConditions, const CAIPlanningAction& action);
// The node before the action: the conditions the action does not bring
// about plus its preconditions. Null when the action is inconsistent with
// the node or has no prototype.
std::unique_ptr<CAIPlanningNode> RegressNode(const CAIPlanningNode& node, CAIPlanningAction& action);
// Asks the actions along the search path to resolve the set's planning
// variables into the context.
void ResolvePlanningVariables(const TWorldStateSet& entries, const TPlanningPathNode* expanded,
                              CActionContextData& context);
} // namespace NVumAI
