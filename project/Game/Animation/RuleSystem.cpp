/*
 * Passes acts to a state-machine instance and reports the resulting state changes through an
 * optional callback. The instance holds the current state; this class adds the modifier flags and
 * the animation-finished flag. Without an instance or a current state, queries give false or the
 * empty name, and SetState and UpdateState do nothing.
 */
#include "Game/Animation/RuleSystem.h"

#include "Base/Debug.h"
#include "Game/Animation/State.h"
#include "Game/Animation/StateMachine.h"
#include "Game/Animation/StateMachineInstance.h"

namespace NCharacterSystem
{
using namespace NAnimationSystem;

CRuleSystem::CRuleSystem(std::shared_ptr<CStateMachineInstance> instance)
    : m_instance(std::move(instance)), m_updateAct("ACT_UPDATE"), m_idleAct("ACT_NONE")
{
}

CRuleSystem::~CRuleSystem() = default;

bool CRuleSystem::CanDoAct(const EventIdString& act)
{
    CState* current = m_instance ? m_instance->GetCurrentState() : nullptr;
    if (!current)
        return false;
    // A transition that leads back to the current state counts as no move, matching DoAct.
    return current->GetTransitionTarget(act, *m_instance) != current;
}

bool CRuleSystem::DoAct(const EventIdString& act)
{
    if (!m_instance)
        return false;
    CState* previous = m_instance->GetCurrentState();
    CState* current = m_instance->HandleEvent(act);
    if (current == previous)
        return false;
    // The callback runs before the finished flag is cleared, so it still sees the old value, and a
    // value it sets is overwritten.
    if (m_stateChangeCallback)
        m_stateChangeCallback(*this, previous ? previous->GetName() : m_emptyName,
                              current ? current->GetName() : m_emptyName);
    m_animationFinished = false;
    return true;
}

bool CRuleSystem::FireUpdateAct()
{
    // The counters are cleared only after the act, so they keep their values while it is handled,
    // and they are cleared even when the state stays.
    const bool changed = DoAct(m_updateAct);
    if (m_instance)
        m_instance->ClearCounters();
    return changed;
}

void CRuleSystem::SetState(const StateIdString& name)
{
    CState* current = m_instance ? m_instance->GetCurrentState() : nullptr;
    if (!current)
        return;
    CState* state = m_instance->GetStateMachine()->FindState(name);
    if (!state)
    {
        DebugPrintf("CAnimationRuleSystem: State '%s' didn't exist.\n", name.c_str());
        return;
    }
    if (state != current)
    {
        m_instance->SetState(state);
        if (m_stateChangeCallback)
            m_stateChangeCallback(*this, current->GetName(), state->GetName());
        if (m_debug)
            DebugPrintf("State set %s->%s\n", current->GetName().c_str(), state->GetName().c_str());
    }
    // Unlike DoAct, this also clears the flag when the named state is already current, though no
    // callback is made then.
    m_animationFinished = false;
}

void CRuleSystem::UpdateState(float dt, std::vector<std::shared_ptr<ISampler>>& animations)
{
    CState* current = m_instance ? m_instance->GetCurrentState() : nullptr;
    // A kind test, so that the game's state classes are updated too.
    if (current && current->IsKindOf(CAnimationState::StaticClassId()))
        static_cast<CAnimationState*>(current)->Update(*m_instance, dt, animations);
}

void CRuleSystem::ResetModifiers()
{
    // The entries stay in the map, switched off.
    for (auto& [modifier, on] : m_modifiers)
        on = false;
}

const StateIdString& CRuleSystem::GetCurrentStateName() const
{
    const CState* current = m_instance ? m_instance->GetCurrentState() : nullptr;
    return current ? current->GetName() : m_emptyName;
}

bool CRuleSystem::HasModifier(const ModifierIdString& modifier) const
{
    // A lookup with find adds no entry; an unknown modifier reads as off.
    const auto found = m_modifiers.find(modifier);
    return found != m_modifiers.end() && found->second;
}

void CRuleSystem::SetActs(const EventIdString& updateAct, const EventIdString& idleAct)
{
    m_updateAct = updateAct;
    m_idleAct = idleAct;
}
} // namespace NCharacterSystem
