#pragma once
#include "AI/Factory.h"
#include "Base/SendEvent.h"
#include "Game/Animation/StateMachineIds.h"
#include "Game/Character/ContextAction.h"

#include <cstdint>
#include <memory>
#include <string>

class CGameObject;
class CSmartObject;
class CSmartObjectTrigger;
namespace NAnimationSystem
{
class IAnimation;
}
namespace NCharacterSystem
{
class CContextActionFactory;
}

// The context action a smart object offers: an optional custom animation,
// state changes at start and end, a facing test for the player, and a goal
// object the character moves into when it finishes.
class CSmartObjectAction : public NCharacterSystem::CContextAction
{
    RTTI_CLASS_IDENTITY("CSmartObjectAction", NCharacterSystem::CContextAction)

public:
    static constexpr uint32_t kFinishEventKey = 0x1e0c1bc2u;
    static constexpr uint32_t kBeginEventKey = 0xaf893859u;
    static constexpr uint32_t kAbortEventKey = 0xda72ff7bu;
    static constexpr uint32_t kPlayerFinishEventKey = 0x3eff86a9u;
    static constexpr uint32_t kPlayerBeginEventKey = 0xd6d617ccu;
    static constexpr uint32_t kPlayerAbortEventKey = 0x62e2c2ceu;
    static constexpr uint32_t kAnimationKey = 0xf0e7f73du;
    static constexpr uint32_t kChangeStateKey = 0x191434abu;
    static constexpr uint32_t kPlayStateKey = 0x5d655631u;
    static constexpr uint32_t kEndStateKey = 0xd0003e19u;
    static constexpr uint32_t kKeptFloatKey = 0x3a4e5686u;
    static constexpr uint32_t kGoalIdKey = 0x63f9ea61u;
    static constexpr uint32_t kAnchorUserKey = 0xb92848e1u;
    static constexpr uint32_t kFacingAngleKey = 0x8cbaea30u;
    static constexpr uint32_t kUsableWhileAttachedKey = 0xa1c34309u;
    static constexpr uint32_t kAIKeyKey = 0x37757a6du;
    static constexpr uint32_t kKeptFlagKeys[4] = {0x3a1f258au, 0x1ad70819u, 0x43e453a4u, 0xcad390eeu};

    using CharacterPtr = std::shared_ptr<NCharacterSystem::CCharacterBase>;

    CSmartObjectAction();
    ~CSmartObjectAction() override;

    // The controller's face: Start marks the action to begin with the
    // character of its first update.
    void Start() override { m_beginPending = true; }
    void Update(NCharacterSystem::CCharacterBase& character, Input::CInputActionMap& actions,
                float dt) override;
    bool IsAvailable(const NCharacterSystem::CCharacterBase& character) const override;
    // The base keys, then the action's own.
    void Load(const CPropertyContainer& node) override;

    virtual void Begin(const CharacterPtr& character);
    // True once the action has finished or aborted.
    virtual bool UpdateAction(const CharacterPtr& character, float dt);
    // The begin event and Finish at once.
    virtual void Execute(const CharacterPtr& character);
    virtual void ActionReserved(uintptr_t first, uintptr_t second)
    {
        (void)first;
        (void)second;
    }
    virtual void Abort(const CharacterPtr& character);
    virtual void Finish(const CharacterPtr& character);

    // The goal the character is moved into; the AI's handler may give the
    // action its key.
    void Link(const std::shared_ptr<CSmartObject>& target, const std::shared_ptr<CGameObject>& root);
    bool IsLinked() const { return m_linked; }
    std::shared_ptr<CSmartObject> GetTarget() const { return m_target.lock(); }
    void SetOwner(const std::shared_ptr<CSmartObjectTrigger>& owner) { m_owner = owner; }
    std::shared_ptr<CSmartObjectTrigger> GetOwner() const { return m_owner.lock(); }

    // The object whose world transform places the user; the use position is
    // its translation. Without one the target's anchor or placement stands in.
    void SetUsePoint(const std::shared_ptr<CGameObject>& point) { m_usePoint = point; }
    std::shared_ptr<CGameObject> GetUsePoint() const { return m_usePoint.lock(); }
    // Used at once, without walking to it.
    void SetInstant(bool instant) { m_instant = instant; }
    bool IsInstant() const { return m_instant; }

    uint32_t GetNameHash() const { return m_nameHash; }
    int32_t GetGoalId() const { return m_goalId; }
    float GetFacingCosine() const { return m_facingCosine; }
    bool IsAnchoringUser() const { return m_anchorUser; }
    const NVumAI::TFactoryKey& GetAIKey() const { return m_aiKey; }
    const std::string& GetAnimationName() const { return m_animationName; }
    bool HasUseAnimation() const { return m_animation != nullptr; }

protected:
    // An animation had otherwise than by its file name.
    void SetUseAnimation(std::shared_ptr<NAnimationSystem::IAnimation> animation, const std::string& name)
    {
        m_animation = std::move(animation);
        m_animationName = name;
    }
    // The user is not held at the object's anchor when the use finishes.
    void ClearPlacement() { m_anchorUser = false; }

    // Subclasses may be used while in use, or while their target is busy.
    bool m_allowWhileInUse = false;
    bool m_ignoreBusyTarget = false;

private:
    void SendFor(const NCharacterSystem::CCharacterBase& character, const CSendEvent& player,
                 const CSendEvent& other) const;

    uint32_t m_nameHash = 0;
    std::shared_ptr<NAnimationSystem::IAnimation> m_animation;
    std::string m_animationName;
    std::weak_ptr<CSmartObjectTrigger> m_owner;
    std::weak_ptr<CSmartObject> m_target;
    std::weak_ptr<CGameObject> m_usePoint;
    bool m_instant = false;
    bool m_linked = false;
    NAnimationSystem::StateIdString m_playState;
    NAnimationSystem::StateIdString m_endState;
    int32_t m_goalId = 0;
    bool m_changeState = false;
    bool m_anchorUser = false;
    bool m_usableWhileAttached = true;
    float m_facingCosine = -1.0f;
    NVumAI::TFactoryKey m_aiKey;
    float m_keptFloat = 0.1f;
    bool m_keptFlags[4] = {false, false, false, false};
    bool m_beginPending = false;
    CSendEvent m_finishEvent;
    CSendEvent m_beginEvent;
    CSendEvent m_abortEvent;
    CSendEvent m_playerFinishEvent;
    CSendEvent m_playerBeginEvent;
    CSendEvent m_playerAbortEvent;
};

// Makes the factory create smart-object actions from "CSmartObjectAction" nodes.
void RegisterSmartObjectActionCreators(NCharacterSystem::CContextActionFactory& factory);
