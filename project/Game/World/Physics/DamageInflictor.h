#pragma once
#include <cstdint>

// What hurts: the damage it deals and the kind of that damage.
class CDamageInflictor
{
public:
    static constexpr int32_t kDefaultDamageKind = 10;

    explicit CDamageInflictor(float damage = 0.0f) : m_damage(damage) {}
    virtual ~CDamageInflictor() = default;

    float GetDamage() const { return m_damage; }
    void SetDamage(float damage) { m_damage = damage; }
    int32_t GetDamageKind() const { return m_damageKind; }
    void SetDamageKind(int32_t kind) { m_damageKind = kind; }

protected:
    float m_damage = 0.0f;
    int32_t m_damageKind = kDefaultDamageKind;
};
