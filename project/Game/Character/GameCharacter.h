#pragma once
#include "Base/Rtti.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterMotion.h"

class CPfxCharacterInstance;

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
    CPfxCharacterInstance* GetPhysicsInstance() const { return m_physics; }
    void SetPhysicsInstance(CPfxCharacterInstance* physics) { m_physics = physics; }
    // The up component of the physics proxy's velocity; 0 without a body.
    float GetVerticalVelocity() const;

private:
    NCharacterSystem::CCharacterBase m_base;
    SCharacterMotion m_motion;
    CPfxCharacterInstance* m_physics = nullptr;
};
