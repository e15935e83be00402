/*
 * Keeps an object's health and turns hits into health loss and events. ApplyHit hands over to
 * ApplyDamage, which softens the amount in ModifyDamage and gives the result to SetHealth; kill
 * and restore events reach SetHealth through HandleEvent. Death is decided and thresholds are sent
 * only in SetHealth. The atomic copy of the health must be stored again after every write of
 * m_health, because the physics step reads that copy.
 */
#include "Game/World/Physics/Damageable.h"

#include "Base/PropertyContainer.h"

#include <algorithm>
#include <iterator>

namespace
{
// Below this a hit counts as doing no damage.
constexpr float kDamageEpsilon = 0.000001f;
} // namespace

CDamageable::CDamageable(float maxHealth, float health)
    : m_maxHealth(maxHealth), m_health(health), m_previousHealth(health), m_publishedHealth(health)
{
}

CDamageable::~CDamageable()
{
    // Sent from the destructor's body, while the event handles and the other members still exist.
    m_removedEvents.Send();
    // The collection part unlinks itself; the handles and thresholds go with the members.
}

void CDamageable::SetProperties(const CPropertyContainer& node)
{
    CPhysicsGameObject::SetProperties(node);
    using namespace NDamageableKeys;
    CSendEvent::LoadAndSubscribe(m_killEvents, kKillEvents, this, "", node);
    CSendEvent::LoadAndSubscribe(m_restoreEvents, kRestoreEvents, this, "", node);
    CSendEvent::LoadAndSubscribe(m_invulnerableOnEvents, kInvulnerableOnEvents, this, "", node);
    CSendEvent::LoadAndSubscribe(m_invulnerableOffEvents, kInvulnerableOffEvents, this, "", node);
    CSendEvent::Load(m_hitEvents, kHitEvents, "", node);
    CSendEvent::Load(m_damagedEvents, kDamagedEvents, "", node);
    CSendEvent::Load(m_undamagedEvents, kUndamagedEvents, "", node);
    CSendEvent::Load(m_destroyEvents, kDestroyEvents, "", node);
    CSendEvent::Load(m_removedEvents, kRemovedEvents, "", node);
    ReadArmour(node);
    float value = 0.0f;
    if (node.GetFloat(CPropertyContainer::MakeKey("max_health"), value))
    {
        // The cap only lowers: with health at 100, a maximum of 50 gives 50, while 250 leaves 100
        // until the health key below raises it.
        m_maxHealth = value;
        m_health = std::min(m_health, m_maxHealth);
        m_publishedHealth.store(m_health, std::memory_order_release);
    }
    if (node.GetFloat(CPropertyContainer::MakeKey("health"), value))
        SetHealth(value);
    // SetHealth above marks the object dead when the loaded health is 0 or less. Clearing the flag
    // lets a later SetHealth at or below 0 run the destruction again.
    m_dead = false;
    node.GetBool(kInvulnerable, m_invulnerable);
}

void CDamageable::ReadArmour(const CPropertyContainer& node)
{
    for (const NDamageableKeys::SArmourKeys& keys : NDamageableKeys::kArmourKeys)
    {
        int32_t mode = 0;
        float protection = 0.0f;
        // Both keys are needed; with one missing the slot keeps what it had.
        if (!node.GetInt(keys.modeKey, mode) || !node.GetFloat(keys.protectionKey, protection))
            continue;
        // The slot index and the entry's own type must agree: ModifyDamage picks the slot by type
        // and takes kUnset inside it as no armour.
        m_armour[size_t(keys.damageType)] = SArmourEntry{keys.damageType, mode, protection, 1.0f};
    }
}

bool CDamageable::Update(float dt)
{
    (void)dt;
    return true;
}

bool CDamageable::GetTransform(CMatrix4f& matrix) const
{
    (void)matrix;
    return false;
}

void CDamageable::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // The four tests are independent, so one channel may do several things, in this order. A kill
    // goes straight to SetHealth and so ignores invulnerability.
    if (m_killEvents.Contains(channel))
        SetHealth(0.0f);
    if (m_restoreEvents.Contains(channel))
    {
        // SetHealth does not revive by itself. The flag is cleared after it, so restoring a dead
        // object with a maximum of 0 does not destroy it twice.
        SetHealth(m_maxHealth);
        m_dead = false;
    }
    if (m_invulnerableOnEvents.Contains(channel))
        m_invulnerable = true;
    if (m_invulnerableOffEvents.Contains(channel))
        m_invulnerable = false;
}

float CDamageable::ModifyDamage(float amount, int32_t damageType) const
{
    // Area damage passes types from 10 up; they have no armour.
    if (damageType < 0 || damageType >= kArmourTypes)
        return amount;
    const SArmourEntry& entry = m_armour[size_t(damageType)];
    if (entry.damageType == SArmourEntry::kUnset)
        return amount;
    // With protection 20 and scale 0.5, a hit of 30 gives 15 in mode 0, which passes the whole
    // amount once it exceeds the protection, and 5 in mode 1. A hit of 10 gives 0 in both, but -5
    // in the default mode, which has no floor.
    switch (entry.mode)
    {
    case 0:
        return amount - entry.protection > 0.0f ? amount * entry.scale : 0.0f;
    case 1:
        return std::max(0.0f, amount - entry.protection) * entry.scale;
    default:
        return (amount - entry.protection) * entry.scale;
    }
}

float CDamageable::ApplyDamage(float amount, int32_t damageType, int32_t ignored, bool apply)
{
    (void)ignored;
    if (m_dead)
        return 0.0f;
    // A hit on an invulnerable object is still announced; a dead one returned before this.
    m_hitEvents.Send();
    if (m_invulnerable)
        return 0.0f;
    float damage = ModifyDamage(amount, damageType);
    // The event carries the address of a local, so a receiver must copy the amount and not keep
    // the pointer.
    if (damage > kDamageEpsilon)
        m_damagedEvents.Send(&damage);
    else
        m_undamagedEvents.Send();
    // Without apply the events above have gone out all the same; only the health stays.
    if (apply)
        SetHealth(m_health - damage);
    return damage;
}

float CDamageable::ApplyHit(const SDamageHit* hit, int32_t flag)
{
    if (!hit)
        return 0.0f;
    return ApplyDamage(hit->amount, hit->damageType, flag, true);
}

void CDamageable::SendDestroyed() { m_destroyEvents.Send(); }

void CDamageable::SetCharacterEventNames(size_t handle, const char* names)
{
    // The order fixes the handle numbers 0 to 3; larger numbers are ignored.
    CSendEvent* handles[] = {&m_hitEvents, &m_damagedEvents, &m_undamagedEvents, &m_destroyEvents};
    if (handle < std::size(handles))
        handles[handle]->Parse(names);
}

void CDamageable::SetMaxHealth(float value)
{
    m_maxHealth = value;
    m_health = std::min(m_health, m_maxHealth);
    m_publishedHealth.store(m_health, std::memory_order_release);
}

void CDamageable::SetHealth(float value)
{
    m_previousHealth = m_health;
    // There is a cap but no floor: 10 less 30 is stored as -20.
    m_health = std::min(value, m_maxHealth);
    m_publishedHealth.store(m_health, std::memory_order_release);
    if (!m_dead && m_health <= 0.0f)
    {
        // Set before the callbacks, so a SetHealth made from inside them cannot start the
        // destruction again.
        m_dead = true;
        OnDestroyed();
        SendDestroyed();
    }
    SendThreshold(m_previousHealth);
}

void CDamageable::SendThreshold(float previous)
{
    // Without a positive maximum there is no fraction to compare.
    if (m_maxHealth <= 0.0f)
        return;
    const float now = m_health / m_maxHealth;
    const float before = previous / m_maxHealth;
    for (const SHealthThreshold& threshold : m_thresholds)
    {
        // Only a fall sends, and only the lowest threshold passed, as the list ascends. With
        // thresholds 0.25 and 0.5, a drop from 80 to 20 of 100 sends 0.25 alone. Starting at
        // exactly 0.5 does not send 0.5 again.
        if (now <= threshold.fraction && threshold.fraction < before)
        {
            threshold.events.Send();
            return;
        }
    }
}

void CDamageable::SetKillEventNames(const char* names) { m_killEvents.Resubscribe(this, names ? names : ""); }

void CDamageable::AddThreshold(float fraction, const CSendEvent& events)
{
    // Keeps the fractions ascending, which SendThreshold relies on. An equal fraction goes after
    // the existing one, so the one added first is the one sent.
    auto at =
        std::upper_bound(m_thresholds.begin(), m_thresholds.end(), fraction,
                         [](float value, const SHealthThreshold& entry) { return value < entry.fraction; });
    m_thresholds.insert(at, SHealthThreshold{fraction, events});
}
