/*
 * Tests a position against a radius around its placement and sends events when that position
 * enters or, in player mode, leaves. In player mode Update supplies the player character's
 * position; otherwise position events deliver one through HandleEvent. Both paths end in
 * TestPosition, which compares the result with the inside flag so that an event goes out on a
 * change and not on every test. Enable and Disable keep the enabled flag and the update request in
 * step.
 */
#include "Game/WorldObjects/Triggers/DistanceTrigger.h"

#include "Base/HalfFloat.h"
#include "Base/PropertyContainer.h"
#include "Game/Player/Player.h"
#include "Game/World/Triggers/TriggerRecord.h"
#include "Game/World/WorldEventData.h"

#include <bit>

namespace
{
constexpr uint16_t kDistanceEnabledField = 0;

uint32_t DistanceKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

CDistanceTrigger::~CDistanceTrigger() = default;

void CDistanceTrigger::SetTriggerFlag(uint8_t flag, bool on)
{
    // The casts are needed because the bit operations promote to int.
    m_triggerFlags = on ? uint8_t(m_triggerFlags | flag) : uint8_t(m_triggerFlags & ~flag);
}

void CDistanceTrigger::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    m_saveInfo.ReadProperties(node);
    SetTriggerFlag(kInside, false);
    // The update request belongs to the enabled state, so it is withdrawn before that flag is
    // cleared; Enable below can then ask for it afresh.
    if (m_triggerFlags & kEnabled)
        ClearFlags(kFlagUpdateWanted);
    SetTriggerFlag(kEnabled, false);

    bool enabled = false;
    if (node.GetBool(DistanceKey("enabled"), enabled) && enabled)
        Enable();
    const struct
    {
        uint32_t key;
        uint8_t flag;
    } flagKeys[] = {{kOnceKey, kOnce},
                    {kIgnoreXKey, kIgnoreX},
                    {kIgnoreYKey, kIgnoreY},
                    {kIgnoreZKey, kIgnoreZ},
                    {kPlayerModeKey, kPlayerMode}};
    for (const auto& entry : flagKeys)
    {
        bool on = false;
        // An absent key leaves its flag as it was.
        if (node.GetBool(entry.key, on))
            SetTriggerFlag(entry.flag, on);
    }
    float distance = 0.0f;
    if (node.GetFloat(kDistanceKey, distance))
        m_distance = FloatToHalf(std::bit_cast<uint32_t>(distance));
    node.GetMatrix(DistanceKey("world"), m_placement);

    CSendEvent::LoadAndSubscribe(m_positionEvents, kPositionEventKey, this, "CMatrix4f*", node);
    CSendEvent::LoadAndSubscribe(m_enableEvents, DistanceKey("enable_event"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_disableEvents, DistanceKey("disable_event"), this, "", node);
    CSendEvent::Load(m_enteredEvents, kEnteredKey, "", node);
    CSendEvent::Load(m_leftEvents, kLeftKey, "", node);
}

bool CDistanceTrigger::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_placement;
    return true;
}

float CDistanceTrigger::GetDistance() const { return HalfToFloat(m_distance); }

void CDistanceTrigger::Enable()
{
    if (m_triggerFlags & kEnabled)
        return;
    RequestUpdate();
    SetTriggerFlag(kEnabled, true);
}

void CDistanceTrigger::Disable()
{
    if (m_triggerFlags & kEnabled)
        ClearFlags(kFlagUpdateWanted);
    SetTriggerFlag(kEnabled, false);
    // The next test starts from outside, unless the caller sets the flag again as TestPosition
    // does after an entry.
    SetTriggerFlag(kInside, false);
}

void CDistanceTrigger::SendOnce(const CSendEvent& handle)
{
    // An empty handle does not use up the single shot, so a player mode trigger with just left
    // events survives the entry. Disabling comes before sending, so a receiver that enables the
    // trigger again is not overruled.
    if ((m_triggerFlags & kOnce) && !handle.IsEmpty())
        Disable();
    handle.Send();
}

void CDistanceTrigger::TestPosition(const CVector3f& position)
{
    const CVector3f t = m_placement.GetTranslation();
    CVector3f p = position;
    // An ignored axis takes the placement's own coordinate, which makes its difference zero.
    if (m_triggerFlags & kIgnoreX)
        p.x = t.x;
    if (m_triggerFlags & kIgnoreY)
        p.y = t.y;
    if (m_triggerFlags & kIgnoreZ)
        p.z = t.z;
    const float dx = t.x - p.x;
    const float dy = t.y - p.y;
    const float dz = t.z - p.z;
    const float squared = dx * dx + dy * dy + dz * dz;
    const float radius = GetDistance();
    // Squares are compared to avoid a square root, and the boundary counts as outside. With radius
    // 5 around the origin and y ignored, (3, 10, 3) gives 18 and is inside, while (3, 10, 4) gives
    // 25 and is not.
    if (squared < radius * radius)
    {
        if (!(m_triggerFlags & kInside))
            SendOnce(m_enteredEvents);
        SetTriggerFlag(kInside, true);
        return;
    }
    if ((m_triggerFlags & kPlayerMode) && (m_triggerFlags & kInside))
        SendOnce(m_leftEvents);
    SetTriggerFlag(kInside, false);
}

bool CDistanceTrigger::Update(float dt)
{
    (void)dt;
    if (!(m_triggerFlags & kEnabled) || !(m_triggerFlags & kPlayerMode))
        return false;
    const CPlayer* player = CPlayer::GetInstance();
    const std::shared_ptr<CGameObject> character = player ? player->GetCharacter() : nullptr;
    CMatrix4f transform;
    // Without a character or its transform no test runs, so the inside flag keeps its last value.
    if (character && character->GetTransform(transform))
        TestPosition(transform.GetTranslation());
    return true;
}

void CDistanceTrigger::HandleEvent(CEventChannel* channel, void* data)
{
    // Handled ahead of the enabled check, since a disabled trigger must still hear its enable
    // event.
    if (m_enableEvents.Contains(channel))
        Enable();
    if (!(m_triggerFlags & kEnabled))
        return;
    if (m_disableEvents.Contains(channel))
        Disable();
    if (!m_positionEvents.Contains(channel) || (m_triggerFlags & kPlayerMode))
        return;
    // Position events come from data files: only a tagged matrix is read.
    if (const CMatrix4f* matrix = GetWorldEventData<CMatrix4f>(data))
        TestPosition(matrix->GetTranslation());
}

void CDistanceTrigger::SaveState(CSaveContainer& container)
{
    NTriggerRecord::Begin(container, GetObjectId());
    // The inside flag is not part of the record.
    NTriggerRecord::WriteBool(container, kDistanceEnabledField, (m_triggerFlags & kEnabled) != 0);
    container.EndObject();
}

void CDistanceTrigger::LoadState(CSaveContainer& container)
{
    if (!NTriggerRecord::Open(container, GetObjectId()))
        return;
    bool enabled = false;
    if (!container.ReadBool(kDistanceEnabledField, enabled))
        return;
    // Goes through Enable and Disable rather than setting the flag, so that the update request
    // follows the restored state.
    if (enabled)
        Enable();
    else
        Disable();
}
