/*
 * Watches the active camera and sends an event when it starts or stops looking at the placement.
 * Each Update runs the cheap range and cone test of IsInView first, and casts a physics ray in
 * HasLineOfSight only if that passes and the node asked for it. The result is compared with
 * m_looking, so events go out on changes only. Enable and disable events switch the test on and
 * off.
 */
#include "Game/WorldObjects/Triggers/LookAtTrigger.h"

#include "Base/PropertyContainer.h"
#include "Game/Character/CharacterRaycastFilter.h"
#include "Game/Player/Player.h"
#include "Game/World/Triggers/TriggerRecord.h"
#include "GameSystem/World/PfxGameObject.h"
#include "Graphics/CameraManager.h"
#include "Physics/PhysicsSystem.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint16_t kLookAtEnabledField = 0;
constexpr float kLookAtDegreesPerRadian = 180.0f / 3.1415927f;

uint32_t LookAtKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

CLookAtTrigger::~CLookAtTrigger() = default;

void CLookAtTrigger::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    m_saveInfo.ReadProperties(node);
    m_enabled = true;
    node.GetBool(LookAtKey("enabled"), m_enabled);
    m_lineOfSight = false;
    node.GetBool(kLineOfSightKey, m_lineOfSight);
    m_angle = 30.0f;
    node.GetFloat(LookAtKey("angle"), m_angle);
    m_range = 1000.0f;
    node.GetFloat(LookAtKey("range"), m_range);
    node.GetMatrix(LookAtKey("world"), m_placement);

    CSendEvent::LoadAndSubscribe(m_enableEvents, LookAtKey("enable_event"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_disableEvents, LookAtKey("disable_event"), this, "", node);
    CSendEvent::Load(m_startedEvents, kStartedKey, "", node);
    CSendEvent::Load(m_stoppedEvents, kStoppedKey, "", node);
}

bool CLookAtTrigger::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_placement;
    return true;
}

bool CLookAtTrigger::IsInView(const CMatrix4f& camera) const
{
    const CVector3f c = camera.GetTranslation();
    const CVector3f t = m_placement.GetTranslation();
    const CVector3f offset = t - c;
    const float squared = offset.LengthSquared();
    // Compared as squares, so the root is taken only for a camera within range. A camera exactly
    // at the range counts as outside.
    if (squared >= m_range * m_range)
        return false;
    const float length = std::sqrt(squared);
    // A camera right at the trigger has no direction to it. Leaving here avoids a division by
    // zero, both below and in HasLineOfSight, which Update calls only after this test passes.
    if (length <= 0.0f)
        return false;
    const CVector3f v = offset * (1.0f / length);
    const CVector3f f = camera.GetRow(2) * -1.0f;
    // Looking straight at the trigger can round the product just above 1.
    const float cosine = std::clamp(CVector3f::Dot(v, f), -1.0f, 1.0f);
    // The angle is measured from the view axis, so the default 30 makes a cone 60 degrees wide: a
    // trigger 20 degrees off passes, one 35 off fails.
    return std::acos(cosine) * kLookAtDegreesPerRadian < m_angle;
}

bool CLookAtTrigger::HasLineOfSight(const CVector3f& camera) const
{
    const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    if (!physics)
        return true;
    const CVector3f t = m_placement.GetTranslation();
    const CVector3f v = (t - camera) * (1.0f / (t - camera).Length());
    // Surfaces close to the camera or the trigger should not block the view. At 10 units apart the
    // ray starts 2 from the camera, ends 2 short of the trigger and is 6 long.
    const CVector3f from = camera + v * kRayTrim;
    const CVector3f span = (t - v * kRayTrim) - from;
    const float length = span.Length();
    if (length <= 0.0f)
        return true;
    const CPlayer* player = CPlayer::GetInstance();
    const std::shared_ptr<CGameObject> character = player ? player->GetCharacter() : nullptr;
    CCharacterRaycastFilter filter(dynamic_cast<const IPfxGameObject*>(character.get()));
    SPfxRayResult result;
    return !physics->CastRay(SPfxRay{from, span * (1.0f / length)}, 0.0f, length, result, 0, false, 0,
                             filter);
}

bool CLookAtTrigger::Update(float dt)
{
    (void)dt;
    const auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    // Leaves m_looking as it was, so disabling the trigger while it is looked at sends no stopped
    // event.
    if (!m_enabled || !cameras)
        return true;
    const CMatrix4f& camera = cameras->GetActiveCamera().world;
    bool looking = IsInView(camera);
    if (looking && m_lineOfSight)
        looking = HasLineOfSight(camera.GetTranslation());
    if (looking && !m_looking)
        m_startedEvents.Send();
    else if (!looking && m_looking)
        m_stoppedEvents.Send();
    m_looking = looking;
    return true;
}

void CLookAtTrigger::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    if (m_enableEvents.Contains(channel))
        m_enabled = true;
    if (m_disableEvents.Contains(channel))
        m_enabled = false;
}

void CLookAtTrigger::SaveState(CSaveContainer& container)
{
    // m_looking is not saved, so a newly built trigger that is in view after a load sends its
    // started event again.
    NTriggerRecord::Begin(container, GetObjectId());
    NTriggerRecord::WriteBool(container, kLookAtEnabledField, m_enabled);
    container.EndObject();
}

void CLookAtTrigger::LoadState(CSaveContainer& container)
{
    if (!NTriggerRecord::Open(container, GetObjectId()))
        return;
    container.ReadBool(kLookAtEnabledField, m_enabled);
}
