/*
 * Loads, saves and event-switches the actions an agent plans with, and does the regression step of
 * the backward search over them. Content prototypes fill their precondition and effect sets from
 * nested property nodes, and SetFactory links an action to its prototype. RegressNode turns a
 * search node into the one that must hold before an action, while ResolvePlanningVariables follows
 * such nodes back towards the goal to fill in values. The event subscriptions are built from the
 * enable and disable strings, so RegisterActionEvents has to run after those change.
 */
#include "AI/PlanningAction.h"

#include "AI/EnableEvents.h"

#include "AI/Agent.h"
#include "Base/Debug.h"
#include "Base/PropertyContainer.h"

#include <algorithm>
#include <cctype>

namespace NVumAI
{
namespace
{
struct SActionProperties
{
    uint32_t factoryKey = CPropertyContainer::MakeKey("_factory_key");
    uint32_t keyString = CPropertyContainer::MakeKey("KeyString");
    uint32_t effects = CPropertyContainer::MakeKey("Effects");
    uint32_t preconditions = CPropertyContainer::MakeKey("Preconditions");
    uint32_t penaltyCost = CPropertyContainer::MakeKey("PenaltyCost");
    uint32_t teamCommKey = CPropertyContainer::MakeKey("TeamCommKey");
    uint32_t enableOnEvent = CPropertyContainer::MakeKey("EnableOnEvent");
    uint32_t disableOnEvent = CPropertyContainer::MakeKey("DisableOnEvent");
    uint32_t enabledFromSpawn = CPropertyContainer::MakeKey("EnabledFromSpawn");
};

const SActionProperties& ActionProperties()
{
    static const SActionProperties properties;
    return properties;
}

PropertyIdString NameKey(const char* name) { return CPropertyContainerIdString::MakeKey(name); }

// A node naming neither a factory key nor a key string is a list and is walked recursively; any
// other node is one entry. The top list has depth 0, so depth 64 is still read and depth 65 is cut
// off.
void ReadList(const CPropertyContainer& node, CAIFactory& factory, TWorldStateSet& set, int depth)
{
    if (depth > CAIContentCreatedActionPrototype::kMaxListDepth)
    {
        DebugPrintf("NVumAI: world-state list nested deeper than %d levels; the rest is skipped\n",
                    CAIContentCreatedActionPrototype::kMaxListDepth);
        return;
    }
    const SActionProperties& names = ActionProperties();
    std::string text;
    if (!node.GetString(names.factoryKey, text) && !node.GetString(names.keyString, text))
    {
        for (auto position = node.FirstChild(); position != node.End(); position = node.NextChild(position))
            ReadList(node.ChildAt(position), factory, set, depth + 1);
        return;
    }
    // The product only shows whether the name stands for a world-state key; the entry itself is
    // read from the node.
    std::shared_ptr<CRtti> product = CreateFromFactory(factory, TFactoryKey(text));
    if (!product || !product->IsKindOf(CWorldStateKey::StaticClassId()))
        return;
    const CWorldStateKey entry = ReadWorldStateKey(node);
    if (FindEqual(set, entry) == set.end())
        set.push_back(entry);
}
} // namespace

void ReadWorldStateList(const CPropertyContainer& list, CAIFactory& factory, TWorldStateSet& set)
{
    ReadList(list, factory, set, 0);
}

// Entries are added to what the sets already hold, so a second load merges instead of replacing. A
// property that is not a child container leaves its set as it was.
void CAIContentCreatedActionPrototype::LoadProperties(const CPropertyContainer& properties,
                                                      CAIFactory& factory)
{
    const SActionProperties& names = ActionProperties();
    if (properties.GetEntryKind(names.effects) == CPropertyContainer::kEntryChild)
        ReadWorldStateList(properties.GetChild(names.effects), factory, m_effects);
    if (properties.GetEntryKind(names.preconditions) == CPropertyContainer::kEntryChild)
        ReadWorldStateList(properties.GetChild(names.preconditions), factory, m_preconditions);
}

void CAIContentCreatedActionPrototype::SaveProperties(CPropertyContainer& properties) const
{
    CAIActionPrototype::SaveProperties(properties);
    properties.CreateChild(ActionProperties().effects);
    properties.CreateChild(ActionProperties().preconditions);
}

CAIPlanningAction::~CAIPlanningAction()
{
    m_enableHandle.Unsubscribe(this);
    m_disableHandle.Unsubscribe(this);
}

void CAIPlanningAction::ReadEnabledFromSpawn(const CPropertyContainer& properties)
{
    // Preset to 1 so that an action without the entry starts enabled; a stored 0 disables it.
    int32_t enabled = 1;
    properties.GetInt(ActionProperties().enabledFromSpawn, enabled);
    m_disabled = enabled == 0;
}

void CAIPlanningAction::LoadProperties(const CPropertyContainer& properties, CAIFactory&)
{
    const SActionProperties& names = ActionProperties();
    properties.GetInt(names.penaltyCost, m_penaltyCost);
    properties.GetString(names.teamCommKey, m_teamCommKey);
    if (!properties.GetString(names.enableOnEvent, m_enableEvents))
        m_enableEvents.clear();
    if (!properties.GetString(names.disableOnEvent, m_disableEvents))
        m_disableEvents.clear();
    ReadEnabledFromSpawn(properties);
    RegisterActionEvents();
}

// Unlike LoadProperties, this leaves the penalty cost and team key alone and does not clear an
// event string whose entry is missing. The old subscriptions end before the strings they were made
// from change.
void CAIPlanningAction::LoadExposedParams(const CPropertyContainer& properties)
{
    const SActionProperties& names = ActionProperties();
    m_enableHandle.Unsubscribe(this);
    m_disableHandle.Unsubscribe(this);
    properties.GetString(names.enableOnEvent, m_enableEvents);
    properties.GetString(names.disableOnEvent, m_disableEvents);
    ReadEnabledFromSpawn(properties);
    RegisterActionEvents();
}

void CAIPlanningAction::SaveProperties(CPropertyContainer& properties) const
{
    const SActionProperties& names = ActionProperties();
    CExposedPersistentObject::SaveProperties(properties);
    properties.SetInt(names.penaltyCost, m_penaltyCost);
    properties.SetString(names.teamCommKey, m_teamCommKey.c_str());
    properties.SetString(names.enableOnEvent, m_enableEvents.c_str());
    properties.SetString(names.disableOnEvent, m_disableEvents.c_str());
    properties.SetInt(names.enabledFromSpawn, m_disabled ? 0 : 1);
}

void CAIPlanningAction::SaveExposedProperties(CPropertyContainerIdString& properties) const
{
    CExposedPersistentObject::SaveExposedProperties(properties);
    properties.SetInt(NameKey("PenaltyCost"), m_penaltyCost);
    properties.SetString(NameKey("TeamCommKey"), m_teamCommKey.c_str());
    properties.SetString(NameKey("EnableOnEvent"), m_enableEvents.c_str());
    properties.SetString(NameKey("DisableOnEvent"), m_disableEvents.c_str());
    properties.SetInt(NameKey("EnabledFromSpawn"), 1);
}

void CAIPlanningAction::SaveExposedParams(CPropertyContainerIdString& properties) const
{
    properties.SetString(NameKey("EnableOnEvent"), m_enableEvents.c_str());
    properties.SetString(NameKey("DisableOnEvent"), m_disableEvents.c_str());
    properties.SetInt(NameKey("EnabledFromSpawn"), m_disabled ? 0 : 1);
}

// The static cast has no run-time check, so IsKindOf must come first. With any other factory, or
// null, the prototype is cleared and IsActionConsistent then refuses the action.
void CAIPlanningAction::SetFactory(const std::shared_ptr<CAIFactoryObject>& factory)
{
    CExposedPersistentObject::SetFactory(factory);
    if (factory && factory->IsKindOf(CAIActionPrototype::StaticClassId()))
        m_prototype = std::static_pointer_cast<CAIActionPrototype>(factory);
    else
        m_prototype.reset();
}

// Dropping the old subscriptions first lets this run again after a reload without the action
// staying tied to events it no longer names.
void CAIPlanningAction::RegisterActionEvents()
{
    m_enableHandle.Unsubscribe(this);
    m_disableHandle.Unsubscribe(this);
    SubscribeEnableEvents(this, m_enableEvents, m_enableHandle);
    SubscribeEnableEvents(this, m_disableEvents, m_disableHandle);
}

void CAIPlanningAction::HandleEvent(CEventChannel* channel, void*)
{
    ApplyEnableEvent(channel, m_enableHandle, m_disableHandle, m_disabled);
}

// False means not resolved here, which makes ResolvePlanningVariables go on to the next action on
// the path.
bool CAIPlanningAction::ResolvePlanningVariable(CWorldStateKey&, CActionContextData*, CActionContextData*)
{
    return false;
}

bool CAIPlanningAction::CheckContextPreconditions(CAgent&, CActionContextData*) { return true; }

void CAIPlanningAction::Activate(CAgent& agent, CActionContextData*)
{
    static const TFactoryKey request("CommEntryRequest");
    if (m_teamCommKey.empty())
        return;
    agent.GetBlackboard().SetValue(request, m_teamCommKey, 30.0f);
}

void CAIPlanningAction::Deactivate(CAgent&, CActionContextData*) {}

// Without an override the context is empty, so overrides of the other hooks must expect a null
// context pointer.
std::shared_ptr<CActionContextData> CAIPlanningAction::CreateContextData() { return {}; }

void CAIPlanningAction::OnPlanAdopted(CAgent&, CActionContextData*) {}

void CAIPlanningAction::BindToAgent(CAgent&) {}

bool CAIPlanningAction::RunsInLowDetail() const { return false; }

std::string CAIPlanningAction::GetDebugName() const { return GetFactoryKey().GetText(); }

// Only a precondition that shares its key with an open condition can conflict. With A=1 open and
// A=0 required, the action passes if its effects hold A=1, since it makes the change itself;
// without that effect both values would be needed at once and it fails. A planning-variable
// precondition on an open key is refused even when an effect covers that condition.
bool IsActionConsistent(const TWorldStateSet& openConditions, const CAIPlanningAction& action)
{
    const CAIActionPrototype* prototype = action.GetPrototype().get();
    if (!prototype)
        return false;
    for (const CWorldStateKey& precondition : prototype->GetPreconditions())
    {
        for (const CWorldStateKey& open : openConditions)
        {
            if (open.key != precondition.key)
                continue;
            if (precondition.planningVariable)
                return false;
            if (SetContains(prototype->GetEffects(), open))
                continue;
            if (!WorldStateEquals(precondition, open))
                return false;
        }
    }
    return true;
}

std::unique_ptr<CAIPlanningNode> RegressNode(const CAIPlanningNode& node, CAIPlanningAction& action)
{
    if (!IsActionConsistent(node.conditions, action))
        return nullptr;
    // The node's own operator new returns null instead of throwing when the pool is exhausted, so
    // callers see the same null as for an inconsistent action.
    std::unique_ptr<CAIPlanningNode> regressed(new CAIPlanningNode);
    if (!regressed)
        return nullptr;
    const CAIActionPrototype& prototype = *action.GetPrototype();
    // Both nodes share one context object until either is given another.
    regressed->context = node.context;
    // Example: with open {A=1, B=2}, effects {A=1} and preconditions {B=2, C=3}, A=1 drops out
    // because the action brings it about, B=2 stays and is not added twice, and C=3 joins, giving
    // {B=2, C=3}.
    for (const CWorldStateKey& open : node.conditions)
    {
        if (!SetContains(prototype.GetEffects(), open))
            regressed->conditions.push_back(open);
    }
    for (const CWorldStateKey& precondition : prototype.GetPreconditions())
    {
        const bool held =
            std::any_of(regressed->conditions.begin(), regressed->conditions.end(),
                        [&](const CWorldStateKey& s) { return WorldStateEquals(s, precondition); });
        if (!held)
            regressed->conditions.push_back(precondition);
    }
    // The node does not own the action, which must outlive it.
    regressed->action = &action;
    return regressed;
}

// For each planning variable the path is followed through the parents until one action resolves
// it; a node without an action, such as the goal, ends the walk. A copy is resolved, so the entry
// in the set stays untouched. A variable that no action resolves is simply not added to the
// context.
void ResolvePlanningVariables(const TWorldStateSet& entries, const TPlanningPathNode* expanded,
                              CActionContextData& context)
{
    for (const CWorldStateKey& entry : entries)
    {
        if (!entry.planningVariable)
            continue;
        CWorldStateKey copy = entry;
        for (const TPlanningPathNode* node = expanded; node && node->action; node = node->GetParent())
        {
            if (node->action->ResolvePlanningVariable(copy, &context, node->context.get()))
            {
                context.resolvedVariables.push_back(copy);
                break;
            }
        }
    }
}
} // namespace NVumAI
