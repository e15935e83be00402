#pragma once
#include <cstdint>

// What an object does to what it hits: an amount and a kind of damage.
class CDamageInflictor
{
public:
    static constexpr int32_t kDefaultDamageType = 10;

    virtual ~CDamageInflictor() = default;

    float GetInflictedDamage() const { return m_damage; }
    int32_t GetInflictedDamageType() const { return m_damageType; }
    void SetInflictedDamage(float damage, int32_t damageType)
    {
        m_damage = damage;
        m_damageType = damageType;
    }

private:
    float m_damage = 0.0f;
    int32_t m_damageType = kDefaultDamageType;
};
