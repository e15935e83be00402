#pragma once
#include "Base/Matrix.h"
#include "Base/Rtti.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterMotion.h"

#include <cstdint>
#include <memory>

class CPfxCharacterInstance;
namespace NCharacterSystem
{
class ICharacterComponent;
}

// A character of the game: its base part, which its state machines know it
// by, and its motion record.
class CGameCharacter : public CRtti
{
    RTTI_CLASS_IDENTITY("CGameCharacter", CRtti)

public:
    CGameCharacter() { m_base.SetGameCharacter(this); }
    ~CGameCharacter() override = default;
    CGameCharacter(const CGameCharacter&) = delete;
    CGameCharacter& operator=(const CGameCharacter&) = delete;

    NCharacterSystem::CCharacterBase& GetCharacterBase() { return m_base; }
    const NCharacterSystem::CCharacterBase& GetCharacterBase() const { return m_base; }
    SCharacterMotion& GetMotion() { return m_motion; }
    const SCharacterMotion& GetMotion() const { return m_motion; }

    // The character's body in the physics world; null before it has one.
    CPfxCharacterInstance* GetPhysicsInstance() const { return m_base.GetPhysicsInstance(); }
    // The up component of the physics proxy's velocity; 0 without a body.
    float GetVerticalVelocity() const;
    // The proxy's linear velocity (y up); zero without a body.
    CVector3f GetLinearVelocity() const;
    // The proxy's ground contact: 1 sliding, 2 standing, 0 in the air or
    // without a body.
    int32_t GetContactState() const;

    // An animal's wounded flag, kept by its controller.
    bool IsWounded() const { return m_wounded; }
    void SetWounded(bool wounded) { m_wounded = wounded; }

    // The character's link to a smart object, and the object's own target.
    // The link is alive while the object is.
    void SetSmartObjectLink(std::weak_ptr<const void> object, std::weak_ptr<const void> target)
    {
        m_smartObject = std::move(object);
        m_smartObjectTarget = std::move(target);
    }
    bool IsSmartObjectLinkAlive() const { return !m_smartObject.expired(); }
    bool IsSmartObjectTargetAlive() const { return !m_smartObjectTarget.expired(); }

    // One numbered phase of the character's frame; nothing here.
    virtual void UpdatePhase(int32_t phase, float dt)
    {
        (void)phase;
        (void)dt;
    }
    // After the world's object update, once per frame.
    virtual void CharacterPostUpdate(float dt) { (void)dt; }

    // The model-space matrix of the bone an item is carried at; false while
    // the character has no skeleton (the item then sits at its origin).
    virtual bool GetAttachBoneMatrix(int32_t attachPoint, CMatrix4f& out) const
    {
        (void)attachPoint;
        (void)out;
        return false;
    }

    // The animation layers: full body, upper body, right arm, left arm.
    static constexpr size_t kLayerCount = 4;
    // Offers the act to every layer; true when one of them took it.
    virtual bool DoAct(const NAnimationSystem::EventIdString& act);
    virtual void SetLayerState(size_t layer, const NAnimationSystem::StateIdString& state);
    // Whether every layer's current state lets the inventory be used; the
    // states' flags come with the layers' rule systems.
    virtual bool StatesAllowInventory() const { return true; }

    // Both must be on for the character to be stepped.
    bool IsEnabled() const { return m_enabled && m_active; }
    void SetEnabled(bool on) { m_enabled = on; }
    void SetActive(bool on) { m_active = on; }

    // Bit 0: placed kinematically, not driven by the physics proxy.
    static constexpr uint32_t kKinematicFlag = 1u;
    uint32_t GetFlags() const { return m_flags; }
    bool IsKinematic() const { return (m_flags & kKinematicFlag) != 0; }
    void SetKinematic(bool on) { m_flags = on ? (m_flags | kKinematicFlag) : (m_flags & ~kKinematicFlag); }

    // Not owned; null until the character has one.
    NCharacterSystem::ICharacterComponent* GetComponent() const { return m_component; }
    void SetComponent(NCharacterSystem::ICharacterComponent* component) { m_component = component; }

private:
    NCharacterSystem::CCharacterBase m_base;
    SCharacterMotion m_motion;
    NCharacterSystem::ICharacterComponent* m_component = nullptr;
    std::weak_ptr<const void> m_smartObject;
    std::weak_ptr<const void> m_smartObjectTarget;
    uint32_t m_flags = 0;
    bool m_enabled = true;
    bool m_active = true;
    bool m_wounded = false;
};
