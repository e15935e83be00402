/*
 * Holds a weapon in the world without a character, placing it at the holder's transform plus a
 * recoil offset. PostLoad picks the weapon from the linked children, Update moves it, and the
 * owner event switches it on or off.
 */
#include "Game/Equipment/Item/WeaponHolder.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/Equipment/Item/Weapon.h"

#include <cmath>
#include <numbers>

namespace
{
uint32_t HolderKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

CWeaponHolder::CWeaponHolder() = default;

// Keeps the event from holding a pointer to a destroyed holder.
CWeaponHolder::~CWeaponHolder() { m_ownerEvent.Unsubscribe(this); }

void CWeaponHolder::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetMatrix(HolderKey("world"), m_world);
    node.GetInt(HolderKey("sequence_index"), m_sequenceIndex);
    node.GetFloat(HolderKey("recoil_in_speed"), m_recoilInSpeed);
    node.GetFloat(HolderKey("recoil_out_speed"), m_recoilOutSpeed);
    node.GetFloat(HolderKey("recoil_amplitude"), m_recoilAmplitude);
    CSendEvent::LoadAndSubscribe(m_ownerEvent, "owner_event", "", node, this);
}

void CWeaponHolder::PostLoad()
{
    CGameObject::PostLoad();
    for (size_t index = 0; index < GetChildCount(); ++index)
    {
        std::shared_ptr<CGameObject> linked = GetChild(index);
        // The class check makes the static cast valid. The first weapon found is used and later
        // ones are ignored.
        if (linked && linked->IsKindOf(CWeapon::StaticClassId()))
        {
            m_weapon = std::static_pointer_cast<CWeapon>(linked);
            break;
        }
    }
    DebugPrintf("CWeaponHolder: %s\n", m_weapon ? ("holds \"" + m_weapon->GetParameters().name + "\"").c_str()
                                                : "no weapon among its linked objects");
}

bool CWeaponHolder::Update(float dt)
{
    // Stepped before the placement, so the weapon gets this frame's recoil.
    StepRecoil(dt);
    // The weapon has no character's hand to follow: it sits where the holder is.
    if (m_weapon)
    {
        CMatrix4f placed;
        GetTransform(placed);
        m_weapon->SetTransform(placed);
    }
    return true;
}

void CWeaponHolder::StepRecoil(float dt)
{
    if (m_recoilAngle == kRecoilIdle)
        return;
    constexpr float kPi = std::numbers::pi_v<float>;
    // The angle follows half a sine wave: the offset grows at the out speed up to pi/2, where it
    // equals the amplitude, then returns at the in speed. An out speed of 10 covers that first
    // quarter in about 0.157 seconds.
    m_recoilAngle += dt * (m_recoilAngle <= kPi / 2.0f ? m_recoilOutSpeed : m_recoilInSpeed);
    m_recoil.SetIdentity();
    m_recoil.SetTranslation({0.0f, 0.0f, std::sin(m_recoilAngle) * m_recoilAmplitude});
    // Past pi the sine turns negative, so the offset is cleared here.
    if (m_recoilAngle >= kPi)
    {
        m_recoil.SetIdentity();
        m_recoilAngle = kRecoilIdle;
    }
}

bool CWeaponHolder::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_recoil * m_world;
    return true;
}

void CWeaponHolder::HandleEvent(CEventChannel* channel, void* data)
{
    if (!m_ownerEvent.Contains(channel))
        return;
    m_owner = data;
    // A null owner disables the weapon.
    if (m_weapon)
        m_weapon->SetEnabled(data != nullptr);
}
