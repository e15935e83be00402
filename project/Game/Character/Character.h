#pragma once
#include "Game/Character/GameCharacter.h"

// A character the player or the AI plays as a person, with health.
class CCharacter : public CGameCharacter
{
    RTTI_CLASS_IDENTITY("CCharacter", CGameCharacter)

public:
    CCharacter() = default;

    // The component's step, while enabled and the game runs.
    void UpdatePhase(int32_t phase, float dt) override;

    // Above 0 alive.
    float GetHealth() const { return m_health; }
    void SetHealth(float health) { m_health = health; }

private:
    float m_health = 100.0f;
};
