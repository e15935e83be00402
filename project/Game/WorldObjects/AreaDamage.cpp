/*
 * Damages the objects inside a volume, more strongly near its centre, and sends events when the
 * first one enters and the last one leaves. SetProperties reads the settings and ends in PostLoad,
 * which creates the phantom that detects objects; SetEnabled puts it into the world or takes it
 * out. While enabled, Update polls the phantom, Accept decides which objects count, and OnEnter
 * and OnStay pass them to DamageInside. The timer and the count of objects inside are shared by
 * the whole volume.
 */
#include "Game/WorldObjects/AreaDamage.h"

#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Game/Character/Character.h"
#include "Game/Player/Player.h"
#include "Game/World/FrameTime.h"
#include "Game/World/Physics/Damageable.h"
#include "Game/World/Physics/SimpleRigidObject.h"
#include "Physics/PhysicsSystem.h"

namespace
{
uint32_t AreaDamageKey(const char* name) { return CPropertyContainer::MakeKey(name); }

bool ReadAreaDamageFlag(const CPropertyContainer& node, uint32_t key)
{
    int32_t value = 0;
    node.GetInt(key, value);
    return value != 0;
}

bool IsPlayerObject(const IPfxGameObject* owner)
{
    const CPlayer* player = CPlayer::GetInstance();
    const std::shared_ptr<CGameObject> character = player ? player->GetCharacter() : nullptr;
    // The owner is tested for null first; otherwise a null owner would equal the null character of
    // a missing player.
    return owner && owner == dynamic_cast<const IPfxGameObject*>(character.get());
}
} // namespace

CAreaDamage::CAreaDamage() : CPfxPhantomObserver(nullptr, true) {}

CAreaDamage::~CAreaDamage()
{
    if (!m_phantom)
        return;
    // Detaches the observer before the phantom leaves the world, while m_phantom still keeps it
    // alive.
    SetPhantom(nullptr);
    m_phantom->RemoveFromWorld();
}

void CAreaDamage::SetProperties(const CPropertyContainer& node)
{
    PROFILE_SCOPE("CAreaDamage::SetProperties", "GAME");
    CGameObject::SetProperties(node);
    CMatrix4f world;
    if (node.GetMatrix(AreaDamageKey("world"), world))
    {
        world.Orthonormalize();
        m_world = world;
    }
    node.GetFloat(AreaDamageKey("radius"), m_radius);
    node.GetFloat(AreaDamageKey("min_damage"), m_minDamage);
    node.GetFloat(AreaDamageKey("max_damage"), m_maxDamage);
    float interval = 0.0f;
    node.GetFloat(AreaDamageKey("interval"), interval);
    // An interval of 0.5 gives a rate of 2. Zero is kept as rate 0, which avoids the division and
    // makes DamageInside strike on each report.
    m_rate = interval != 0.0f ? 1.0f / interval : 0.0f;
    node.GetInt(AreaDamageKey("faction"), m_faction);
    node.GetInt(AreaDamageKey("damage_type"), m_damageType);
    CSendEvent::LoadAndSubscribe(m_enableEvents, "enable_event", "", node, this);
    CSendEvent::LoadAndSubscribe(m_disableEvents, "disable_event", "", node, this);
    CSendEvent::Load(m_firstEnterEvents, kFirstEnterKey, "", node);
    CSendEvent::Load(m_lastLeaveEvents, kLastLeaveKey, "", node);
    // Rebuilt from zero, so flags from an earlier load don't linger.
    m_volumeFlags = 0;
    if (ReadAreaDamageFlag(node, AreaDamageKey("enabled")))
        m_volumeFlags |= kFlagEnabled;
    if (ReadAreaDamageFlag(node, AreaDamageKey("player")))
        m_volumeFlags |= kFlagPlayer;
    if (ReadAreaDamageFlag(node, kCharactersKey))
        m_volumeFlags |= kFlagCharacters;
    if (ReadAreaDamageFlag(node, AreaDamageKey("vehicle")))
        m_volumeFlags |= kFlagAnyObject;
    if (ReadAreaDamageFlag(node, kOwnedRigidObjectsKey))
        m_volumeFlags |= kFlagOwnedRigidObjects;
    // Comes last because PostLoad uses the radius and the enabled flag read above.
    PostLoad();
}

void CAreaDamage::PostLoad()
{
    CGameObject::PostLoad();
    // Created once and reused by later loads; without a physics system it stays null, and the
    // methods below check for that.
    if (!m_phantom)
        if (CPhysicsSystem* physics = CPhysicsSystem::GetInstance())
        {
            m_phantom = MakePfxInstance<CPfxPhantomInstance>(*physics);
            m_phantom->SetOwner(this);
            SPfxShapeDesc box;
            box.size[0] = box.size[1] = box.size[2] = m_radius;
            m_phantom->SetShape(box);
            SetPhantom(m_phantom.get());
        }
    m_postLoaded = true;
    // The flag was only stored so far; this call makes the phantom follow it.
    SetEnabled(IsEnabled());
}

void CAreaDamage::SetEnabled(bool enabled)
{
    m_volumeFlags = enabled ? uint8_t(m_volumeFlags | kFlagEnabled) : uint8_t(m_volumeFlags & ~kFlagEnabled);
    if (!enabled)
    {
        if (m_phantom)
            m_phantom->RemoveFromWorld();
        Reset();
        // Starting again from 0 lets the first entry after enabling send the first-enter events
        // once more.
        m_inside = 0;
        return;
    }
    RequestUpdate();
    if (!m_phantom)
        return;
    m_phantom->AddToWorld();
    m_phantom->SetTransform(m_world);
}

bool CAreaDamage::Update(float dt)
{
    (void)dt;
    return m_phantom ? PollEnvironment() : false;
}

void CAreaDamage::SetTransform(const CMatrix4f& matrix)
{
    m_world = matrix;
    if (m_phantom)
        m_phantom->SetTransform(m_world);
}

bool CAreaDamage::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

// The player and the other characters have separate flags, and both require health above 0. The
// any-object flag has no such condition, so a dead character passes with it. Rigid objects qualify
// through their own flag only while their damage owner lives.
bool CAreaDamage::Accept(IPfxGameObject* owner) const
{
    if (!owner)
        return false;
    const auto* character = dynamic_cast<const CCharacter*>(owner);
    const bool player = IsPlayerObject(owner);
    if ((m_volumeFlags & kFlagPlayer) && player && character && character->GetHealth() > 0.0f)
        return true;
    if ((m_volumeFlags & kFlagCharacters) && character && !player && character->GetHealth() > 0.0f)
        return true;
    if (m_volumeFlags & kFlagAnyObject)
        return true;
    const auto* rigid = dynamic_cast<const CSimpleRigidObject*>(owner);
    return (m_volumeFlags & kFlagOwnedRigidObjects) && rigid && rigid->HasLiveDamageOwner();
}

float CAreaDamage::DamageAt(float distance) const
{
    // Avoids dividing by zero; the negated form also catches a NaN radius.
    if (!(m_radius > 0.0f))
        return m_maxDamage;
    // Falls off with the square of the distance. With maximum 50, minimum 10 and radius 4,
    // distance 0 gives 50, distance 2 gives 50 - 40 * 4 / 16 = 40, and distance 4 gives 10.
    return m_maxDamage + (m_minDamage - m_maxDamage) * distance * distance / (m_radius * m_radius);
}

void CAreaDamage::DamageInside(IPfxGameObject* owner)
{
    // One timer for the whole volume: each object's report runs it down.
    if (m_timer > 0.0f)
        m_timer -= GetStateFrameTime();
    if (m_timer > 0.0f)
        return;
    auto* object = dynamic_cast<CGameObject*>(owner);
    CMatrix4f at;
    // An owner without a transform counts as standing at the centre and takes the maximum damage.
    const float distance =
        object && object->GetTransform(at) ? (at.GetTranslation() - m_world.GetTranslation()).Length() : 0.0f;
    const float damage = DamageAt(distance);
    if (auto* character = dynamic_cast<CCharacter*>(owner))
        character->ApplyAreaDamage(damage, m_damageType, m_faction);
    else if (auto* rigid = dynamic_cast<CSimpleRigidObject*>(owner))
        if (const std::shared_ptr<CDamageable> damageOwner = rigid->GetDamageOwner())
            damageOwner->ApplyDamage(damage, m_damageType, m_faction, true);
    // Turns the rate back into seconds: 2 gives 0.5.
    m_timer = m_rate > 0.0f ? 1.0f / m_rate : 0.0f;
}

void CAreaDamage::OnEnter(IPfxGameObject* owner)
{
    // The count rises whether or not there are events to send; only the step from 0 to 1 sends
    // them.
    if (m_inside++ == 0 && !m_firstEnterEvents.IsEmpty())
        m_firstEnterEvents.Send();
    DamageInside(owner);
}

void CAreaDamage::OnStay(IPfxGameObject* owner) { DamageInside(owner); }

void CAreaDamage::OnLeave(IPfxGameObject* owner)
{
    (void)owner;
    // The check for m_inside > 0 keeps the count from going negative when a leave arrives after
    // disabling has set it to 0.
    if (m_inside > 0 && --m_inside == 0 && !m_lastLeaveEvents.IsEmpty())
        m_lastLeaveEvents.Send();
}

void CAreaDamage::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // A channel found in both lists enables.
    if (m_enableEvents.Contains(channel))
        SetEnabled(true);
    else if (m_disableEvents.Contains(channel))
        SetEnabled(false);
}

void CAreaDamage::SetDamage(float minDamage, float maxDamage)
{
    m_minDamage = minDamage;
    m_maxDamage = maxDamage;
}

void CAreaDamage::SetTargetClasses(uint8_t classes)
{
    // Keeps the enabled bit and replaces the target flags: the low four bits move up by one, so
    // 0x05 becomes 0x0a, and higher bits are dropped.
    m_volumeFlags = uint8_t((m_volumeFlags & kFlagEnabled) | ((classes & 0x0f) << 1));
}
