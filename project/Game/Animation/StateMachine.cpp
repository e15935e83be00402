/*
 * Builds a state machine from a property file and answers lookups by name. Parts of the file refer
 * to each other by name, so a reference that cannot be met yet is queued and settled at the end of
 * Load: states are read first, then transitions, global transitions and conditions, and after that
 * the two queues are worked off. The machine's shared pointers own the graph, while states,
 * transitions and queues hold plain pointers into it. Unresolved names are reported and left out,
 * and the rest of the machine stays usable.
 */
#include "Game/Animation/StateMachine.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/Condition.h"
#include "Game/Animation/State.h"
#include "Game/Animation/StateMachineRegistry.h"
#include "Game/Animation/Transition.h"

#include <array>
#include <cstdio>

namespace NAnimationSystem
{
namespace
{
using CMachineFile =
    TPropertyFile<CPropertyContainerIdString, NullPropertyExtender<CPropertyContainerIdString>>;

// Limits both the keys that are looked for and the number of entries taken; "Transition64" and
// above are not read.
constexpr size_t kMaxListedTransitions = 64;

PropertyIdString MachineKey(const char* name) { return CPropertyContainerIdString::MakeKey(name); }

// "Transition0" to "Transition63", made once.
const std::array<PropertyIdString, kMaxListedTransitions>& TransitionListKeys()
{
    static const std::array<PropertyIdString, kMaxListedTransitions> keys = [] {
        std::array<PropertyIdString, kMaxListedTransitions> made;
        for (size_t index = 0; index < made.size(); ++index)
        {
            char key[32];
            std::snprintf(key, sizeof(key), "Transition%zu", index);
            made[index] = MachineKey(key);
        }
        return made;
    }();
    return keys;
}

// The text stays empty when the container provides no class, and the registry is then asked for an
// empty one.
std::string ClassText(const CPropertyContainerIdString& container)
{
    static const PropertyIdString classKey = MachineKey("Class");
    std::string text;
    container.GetString(classKey, text);
    return text;
}
} // namespace

CStateMachine::CStateMachine() = default;

CStateMachine::~CStateMachine() = default;

std::shared_ptr<IResource> CStateMachine::CreateResource(const std::string& name, const void* data,
                                                         uint32_t size)
{
    IAnimationManager* manager = IAnimationManager::GetInstance();
    if (!manager)
        return nullptr;
    return manager->GetStateMachineFromStream(name, data, size);
}

bool CStateMachine::Read(CStateMachine& machine, NLibrary::CStream& stream)
{
    CPropertyContainerIdString root;
    CMachineFile file;
    file.LoadFromStream(0, stream, root);
    // Load runs only after a successful parse, so a file that fails here leaves the machine's
    // earlier content in place.
    if (file.GetLastParseResult() == CSimpleXMLParser::PARSE_ERROR)
    {
        DebugPrintf("CStateMachine: %s is no XML property file\n", stream.GetName().c_str());
        return false;
    }
    machine.Load(root);
    return true;
}

// Empties the graph and both queues but keeps the variable providers and the load listener, which
// therefore survive a reload. State pointers taken from the machine earlier must not be used
// afterwards unless something else shares the state.
void CStateMachine::Clear()
{
    m_initialState = nullptr;
    m_globalTransitions.clear();
    m_pendingConditions.clear();
    m_pendingTransitions.clear();
    // The states and transitions point into each other; the lists own them.
    m_conditions.clear();
    m_transitions.clear();
    m_states.clear();
}

bool CStateMachine::Load(const CPropertyContainerIdString& root)
{
    static const PropertyIdString machineKey = MachineKey("StateMachine");
    static const PropertyIdString versionKey = MachineKey("Version");
    static const PropertyIdString statesKey = MachineKey("States");
    static const PropertyIdString transitionsKey = MachineKey("Transitions");
    static const PropertyIdString globalKey = MachineKey("GlobalTransitions");
    static const PropertyIdString conditionsKey = MachineKey("Conditions");
    static const PropertyIdString initialKey = MachineKey("InitialState");

    // Cleared before the version check, so a rejected file leaves an empty machine and not the
    // previous one.
    Clear();
    const CPropertyContainerIdString& machine = root.GetChild(machineKey);
    if (machine.GetEntryKind(versionKey) == CPropertyContainerIdString::kEntryNone)
        return false;
    // States come first so that FindState already works while transitions load. No transition
    // exists yet, so every transition name a state lists goes into the queue.
    LoadStates(machine.GetChild(statesKey));
    LoadTransitions(machine.GetChild(transitionsKey));
    // A null owner sends the list to the global transitions. Transitions are loaded by now, so
    // known names attach at once and only unknown ones are queued.
    ReadTransitionList(machine.GetChild(globalKey), nullptr);
    LoadConditions(machine.GetChild(conditionsKey));
    std::string initial;
    // An unknown name gives null here and ends up at the first state below.
    if (machine.GetString(initialKey, initial))
        m_initialState = FindState(StateIdString(initial));
    // Both steps run before their results are combined; joining the calls with && would skip the
    // transitions after a missing condition.
    const bool conditionsResolved = ResolveConditions();
    const bool transitionsResolved = ResolveTransitions();
    // Decided now, so that instances only ever read the machine.
    if (!m_initialState && !m_states.empty())
        m_initialState = m_states.front().get();
    return conditionsResolved && transitionsResolved;
}

// The state is not stored here: the registry receives the machine and adds what it creates through
// AddState. A child that yields no state is reported and skipped without changing Load's result,
// and without a registry that happens to each of them.
void CStateMachine::LoadStates(const CPropertyContainerIdString& states)
{
    CStateMachineRegistry* registry = CStateMachineRegistry::GetInstance();
    for (auto child = states.FirstChild(); child != states.End(); child = states.NextChild(child))
    {
        const std::string& name = CPropertyContainerIdString::KeyAt(child).GetText();
        const CPropertyContainerIdString& container = states.ChildAt(child);
        std::shared_ptr<CState> state;
        if (registry)
            state = registry->CreateState(CRtti::TClassId(ClassText(container)), name, *this);
        if (!state)
        {
            DebugPrintf("Something not working in CStateMachine::Load: %s", name.c_str());
            continue;
        }
        state->Load(container);
    }
}

void CStateMachine::LoadTransitions(const CPropertyContainerIdString& transitions)
{
    for (auto child = transitions.FirstChild(); child != transitions.End();
         child = transitions.NextChild(child))
    {
        auto transition =
            std::make_shared<CTransition>(CPropertyContainerIdString::KeyAt(child).GetText(), this);
        // Pending condition references keep the transition's address. The object lives on the
        // heap, so the address holds while this vector grows.
        m_transitions.push_back(transition);
        transition->Load(transitions.ChildAt(child), *this);
    }
}

// Runs after the transitions, so conditions they named during their own load are waiting in the
// queue. As with states, the registry adds the new condition to the machine.
void CStateMachine::LoadConditions(const CPropertyContainerIdString& conditions)
{
    CStateMachineRegistry* registry = CStateMachineRegistry::GetInstance();
    for (auto child = conditions.FirstChild(); child != conditions.End(); child = conditions.NextChild(child))
    {
        const std::string& name = CPropertyContainerIdString::KeyAt(child).GetText();
        const CPropertyContainerIdString& container = conditions.ChildAt(child);
        std::shared_ptr<CCondition> condition;
        if (registry)
            condition = registry->CreateCondition(ConditionTypeIdString(ClassText(container)), name, *this);
        if (!condition)
        {
            DebugPrintf("Something not working in CStateMachine::Load: %s", name.c_str());
            continue;
        }
        condition->Load(container);
    }
}

// Fills the placeholder entries left by AddConditionReference. A missing name does not stop the
// loop, so each one is logged and passed to the listener in a single load.
bool CStateMachine::ResolveConditions()
{
    bool resolved = true;
    for (const SPendingConditionRef& pending : m_pendingConditions)
    {
        if (const std::shared_ptr<CCondition> condition = FindCondition(pending.name))
        {
            pending.transition->ResolveCondition(pending.entry, condition.get());
            continue;
        }
        DebugPrintf("Could not find condition %s\n", pending.name.c_str());
        if (m_loadListener)
            m_loadListener->ConditionNotFound(pending.name.c_str());
        resolved = false;
    }
    m_pendingConditions.clear();
    // Has to wait until the whole queue is done, because pending references address entries by
    // index. If entry 0 is missing and entry 1 is pending, removing entry 0 early would leave
    // index 1 pointing past its condition.
    for (const std::shared_ptr<CTransition>& transition : m_transitions)
        transition->DropUnresolvedConditions();
    return resolved;
}

// Works through the queue in the order it was filled, so each state receives its transitions in
// listed order, which is the order they are tried in. A missing one is left out and later ones
// move up.
bool CStateMachine::ResolveTransitions()
{
    bool resolved = true;
    for (const SPendingTransitionRef& pending : m_pendingTransitions)
    {
        if (const std::shared_ptr<CTransition> transition = FindTransition(pending.name))
        {
            GiveTransition(pending.owner, transition.get());
            continue;
        }
        DebugPrintf("Could not find transition %s\n", pending.name.c_str());
        if (m_loadListener)
            m_loadListener->TransitionNotFound(pending.name.c_str());
        resolved = false;
    }
    m_pendingTransitions.clear();
    return resolved;
}

// Load has already settled the initial state; the fallback serves a machine whose states were
// added without it.
CState* CStateMachine::GetInitialState() const
{
    if (m_initialState || m_states.empty())
        return m_initialState;
    return m_states.front().get();
}

// A linear search in load order, so the first of two states with the same name is found. The
// transition and condition searches below work the same way.
CState* CStateMachine::FindState(const StateIdString& name) const
{
    for (const std::shared_ptr<CState>& state : m_states)
        if (state->GetName() == name)
            return state.get();
    return nullptr;
}

std::shared_ptr<CTransition> CStateMachine::FindTransition(const TransitionIdString& name) const
{
    for (const std::shared_ptr<CTransition>& transition : m_transitions)
        if (transition->GetName() == name)
            return transition;
    return nullptr;
}

std::shared_ptr<CCondition> CStateMachine::FindCondition(const ConditionIdString& name) const
{
    for (const std::shared_ptr<CCondition>& condition : m_conditions)
        if (condition->GetName() == name)
            return condition;
    return nullptr;
}

bool CStateMachine::GetVariable(CStateMachineInstance& instance, const char* name,
                                CPropertyValue& value) const
{
    // A null name cannot become a std::string, so it is looked up as an empty one.
    const auto found = m_variables.find(name ? name : "");
    if (found == m_variables.end() || !found->second)
        return false;
    // The provider is given the name as well, so one object can serve several variables.
    found->second->GetValue(instance, name, value);
    return true;
}

// Replaces any earlier provider of the name. Only the pointer is kept, so the provider has to
// outlive its registration, which a reload does not end.
void CStateMachine::SetVariable(const std::string& name, IStateMachineVariable* provider)
{
    if (provider)
        m_variables[name] = provider;
    else
        m_variables.erase(name);
}

// Takes entries in the order of their numbers, whatever order the container holds them in, because
// that order becomes the order of testing.
void CStateMachine::ReadTransitionList(const CPropertyContainerIdString& container, CState* owner)
{
    static const PropertyIdString transitionsKey = MachineKey("Transitions");
    const CPropertyContainerIdString& list = container.GetChild(transitionsKey);
    const size_t wanted = std::min(list.GetEntryCount(), kMaxListedTransitions);
    size_t taken = 0;
    std::string name;
    for (const PropertyIdString& key : TransitionListKeys())
    {
        // Stops once as many are taken as the list has entries. With only "Transition0" and
        // "Transition2", wanted is 2: key 1 is passed over, key 2 is the second one taken, and the
        // remaining keys are not tried.
        if (taken == wanted)
            break;
        if (!list.Contains(key))
            continue;
        name.clear();
        list.GetString(key, name);
        AddTransitionReference(owner, TransitionIdString(name));
        ++taken;
    }
}

// Appends without checking for repeats, so a transition given later is tried later.
void CStateMachine::GiveTransition(CState* owner, CTransition* transition)
{
    if (owner)
        owner->AddTransition(transition);
    else
        m_globalTransitions.push_back(transition);
}

void CStateMachine::AddTransitionReference(CState* owner, const TransitionIdString& name)
{
    if (const std::shared_ptr<CTransition> transition = FindTransition(name))
    {
        GiveTransition(owner, transition.get());
        return;
    }
    // The queue is worked off only at the end of Load. A name queued at another time stays
    // unattached, and the next Load discards it.
    m_pendingTransitions.push_back({owner, name, EventIdString()});
}

void CStateMachine::AddTransitionReferenceForEvent(CState* owner, const TransitionIdString& name,
                                                   const EventIdString& event)
{
    if (const std::shared_ptr<CTransition> transition = FindTransition(name))
    {
        // The event is set on the shared transition itself, so every list that holds it sees the
        // change.
        transition->SetEvent(event);
        GiveTransition(owner, transition.get());
        return;
    }
    m_pendingTransitions.push_back({owner, name, event});
}

void CStateMachine::AddConditionReference(CTransition& transition, const ConditionIdString& name,
                                          bool validOn)
{
    if (const std::shared_ptr<CCondition> condition = FindCondition(name))
    {
        transition.AddCondition(condition.get(), validOn);
        return;
    }
    // The null entry reserves the condition's place and keeps its validOn until the name is
    // resolved. If the transition already has two conditions, the placeholder is entry 2, and that
    // index is queued.
    transition.AddCondition(nullptr, validOn);
    m_pendingConditions.push_back({&transition, transition.GetConditionCount() - 1, name});
}

// Order matters: the first state added is the fallback initial state, and the earlier of two equal
// names is the one found.
void CStateMachine::AddState(std::shared_ptr<CState> state) { m_states.push_back(std::move(state)); }

void CStateMachine::AddCondition(std::shared_ptr<CCondition> condition)
{
    m_conditions.push_back(std::move(condition));
}
} // namespace NAnimationSystem
