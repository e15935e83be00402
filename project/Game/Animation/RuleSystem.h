#pragma once
#include "Game/Animation/StateMachineIds.h"

#include <map>
#include <memory>
#include <vector>

namespace NAnimationSystem
{
class CStateMachineInstance;
class ISampler;
} // namespace NAnimationSystem

namespace NCharacterSystem
{
// Drives one layer's state-machine instance with acts (events that move the
// layer on or not), and keeps the layer's modifier flags and the flag that
// says its animation finished.
class CRuleSystem
{
public:
    using StateChangeCallback = void (*)(CRuleSystem& rules, const NAnimationSystem::StateIdString& previous,
                                         const NAnimationSystem::StateIdString& current);

    explicit CRuleSystem(std::shared_ptr<NAnimationSystem::CStateMachineInstance> instance);
    virtual ~CRuleSystem();
    CRuleSystem(const CRuleSystem&) = delete;
    CRuleSystem& operator=(const CRuleSystem&) = delete;

    // Whether the act would move the layer; moves nothing.
    virtual bool CanDoAct(const NAnimationSystem::EventIdString& act);
    // True when the act moved the layer: the callback heard of it and the
    // finished flag was cleared.
    virtual bool DoAct(const NAnimationSystem::EventIdString& act);
    // The update act; the instance's counters start again afterwards.
    bool FireUpdateAct();
    // Forces the named state; an unknown name changes nothing.
    void SetState(const NAnimationSystem::StateIdString& name);
    // Runs the current state's per-frame work when it is an animation state.
    void UpdateState(float dt, std::vector<std::shared_ptr<NAnimationSystem::ISampler>>& animations);
    void ResetModifiers();

    // The current state's name; the empty name without one.
    const NAnimationSystem::StateIdString& GetCurrentStateName() const;
    const std::shared_ptr<NAnimationSystem::CStateMachineInstance>& GetInstance() const { return m_instance; }

    void SetModifier(const NAnimationSystem::ModifierIdString& modifier, bool on)
    {
        m_modifiers[modifier] = on;
    }
    bool HasModifier(const NAnimationSystem::ModifierIdString& modifier) const;
    const std::map<NAnimationSystem::ModifierIdString, bool>& GetModifiers() const { return m_modifiers; }

    void SetStateChangeCallback(StateChangeCallback callback) { m_stateChangeCallback = callback; }
    void SetDebug(bool debug) { m_debug = debug; }
    // The rules of the player's own character.
    bool IsPlayer() const { return m_player; }
    void SetPlayer(bool player) { m_player = player; }
    bool IsAlive() const { return m_alive; }
    void SetAlive(bool alive) { m_alive = alive; }
    bool IsAnimationFinished() const { return m_animationFinished; }
    void SetAnimationFinished(bool finished) { m_animationFinished = finished; }
    const NAnimationSystem::EventIdString& GetUpdateAct() const { return m_updateAct; }
    const NAnimationSystem::EventIdString& GetIdleAct() const { return m_idleAct; }
    // Each layer has acts of its own (the upper body's "UB_ACT_UPDATE", ...).
    void SetActs(const NAnimationSystem::EventIdString& updateAct,
                 const NAnimationSystem::EventIdString& idleAct);

private:
    bool m_debug = false;
    bool m_player = false;
    bool m_alive = false;
    bool m_animationFinished = false;
    StateChangeCallback m_stateChangeCallback = nullptr;
    std::map<NAnimationSystem::ModifierIdString, bool> m_modifiers;
    std::shared_ptr<NAnimationSystem::CStateMachineInstance> m_instance;
    NAnimationSystem::EventIdString m_updateAct;
    NAnimationSystem::EventIdString m_idleAct;
    NAnimationSystem::StateIdString m_emptyName;
};
} // namespace NCharacterSystem
