#pragma once
#include "Base/Rtti.h"
#include "Game/Animation/StateMachineIds.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NAnimationSystem
{
class CStateMachine;
class CStateMachineInstance;
class CTransition;
class ISampler;

// What the character code may do while a layer is in a state; the state
// itself never acts on them.
enum EStateFlag : uint32_t
{
    kStateCanRotate = 1u << 0,
    kStateCanAim = 1u << 1,
    kStateCanWield = 1u << 2,
    kStateCanUseInventory = 1u << 3,
    kStateCanChangeStance = 1u << 4,
    kStateAutoCockOnReload = 1u << 5,
    kStateCanMove = 1u << 6,
    kStateGhostMode = 1u << 7,
    kStateCanFire = 1u << 8,
    kStateForceUpright = 1u << 9,
    kStateCanUseLookAtIK = 1u << 10,
};
// The flags of a state whose file names none.
inline constexpr uint32_t kDefaultStateFlags = 0x17F;

// One posture or activity of a layer: its transitions, in the order in which
// they are tried, and its flags. The machine owns the transitions.
class CState : public CRtti
{
    RTTI_CLASS_IDENTITY("CState", CRtti)

public:
    static constexpr int kNoTransition = -1;

    explicit CState(const std::string& name) : m_name(name) {}
    ~CState() override = default;
    CState(const CState&) = delete;
    CState& operator=(const CState&) = delete;

    void AddTransition(const std::shared_ptr<CTransition>& transition);
    void AddTransition(CTransition* transition);
    // The index of the first transition on the event whose conditions pass;
    // kNoTransition when none does. Counts on the instance.
    int FindTransition(const EventIdString& event, CStateMachineInstance& instance) const;
    size_t GetTransitionCount() const { return m_transitions.size(); }
    CTransition* GetTransition(size_t index) const { return m_transitions[index]; }
    void InsertTransition(CTransition* transition, size_t index);
    bool RemoveTransition(const CTransition* transition);
    void RemoveTransitionAt(size_t index);
    // Where the event leads: the chosen transition's destination, else the
    // instance's current state.
    CState* GetTransitionTarget(const EventIdString& event, CStateMachineInstance& instance) const;

    virtual void OnEnter(CStateMachineInstance& instance);
    const StateIdString& GetName() const { return m_name; }
    virtual void OnExit(CStateMachineInstance& instance);

    // The layout with one child per event under "Transitions".
    virtual void LoadTransitionsByEvent(const CPropertyContainerIdString& container);
    // The transition list and the flags; state classes read their own keys
    // after calling it.
    virtual void Load(const CPropertyContainerIdString& container);
    virtual void SaveTransitionsByEvent(CPropertyContainerIdString& container) const;
    virtual void Save(CPropertyContainerIdString& container) const;

    uint32_t GetFlags() const { return m_flags; }
    bool HasFlag(EStateFlag flag) const { return (m_flags & flag) != 0; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    CStateMachine* GetStateMachine() const { return m_machine; }
    void SetStateMachine(CStateMachine* machine) { m_machine = machine; }

private:
    uint32_t m_flags = 0;
    CStateMachine* m_machine = nullptr;
    StateIdString m_name;
    std::vector<CTransition*> m_transitions;
};

// The base of the game's state classes: a state that works every frame on
// the animations its layer plays.
class CAnimationState : public CState
{
    RTTI_CLASS_IDENTITY("CAnimationState", CState)

public:
    using CState::CState;

    // animations: the layer driver's samplers, one per playing track.
    virtual void Update(CStateMachineInstance& instance, float dt,
                        std::vector<std::shared_ptr<ISampler>>& animations);
};

// The first transition of the list, in its order, that is on the event,
// leads somewhere and passes; kNoTransition when none. One lookup is counted
// on the instance, and one test and one take per transition evaluated and
// taken. Shared by the states and the machine's global transitions.
int FindTransitionInList(const std::vector<CTransition*>& transitions, const EventIdString& event,
                         CStateMachineInstance& instance);
} // namespace NAnimationSystem
