#pragma once
#include "Game/Character/GameCharacter.h"

#include <cstdint>
#include <string>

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
    bool IsAlive() const { return m_health > 0.0f; }

    int32_t GetFaction() const { return m_faction; }
    void SetFaction(int32_t faction) { m_faction = faction; }
    // The name and its lookup3 hash, which triggers filter by.
    const std::string& GetCharacterName() const { return m_name; }
    uint32_t GetNameHash() const { return m_nameHash; }
    void SetCharacterName(const std::string& name);

private:
    float m_health = 100.0f;
    int32_t m_faction = 0;
    std::string m_name;
    uint32_t m_nameHash = 0;
};
