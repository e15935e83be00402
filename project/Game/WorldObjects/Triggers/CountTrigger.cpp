/*
 * Keeps a bounded count that events raise, lower or reset, and sends further events at the limits
 * and at listed values. HandleEvent passes each change to CountUp or CountDown, which send the
 * limit event, wrap or clamp the count and then call SendComponents. The enabled flag, HUD
 * visibility and count go through SaveState and LoadState.
 */
#include "Game/WorldObjects/Triggers/CountTrigger.h"

#include "Base/PropertyContainer.h"
#include "Game/World/Triggers/TriggerRecord.h"

namespace
{
constexpr uint32_t kCountStartKey = 0xdb0866cu;
constexpr uint32_t kCountMaximumKey = 0xae93c288u;
constexpr uint32_t kCountMinimumKey = 0x65978282u;
constexpr uint32_t kCountShowKey = 0xaa0fdedu;
constexpr uint32_t kCountHideKey = 0xf82b8a98u;
constexpr uint32_t kCountUpKey = 0x5aeeb914u;
constexpr uint32_t kCountDownKey = 0x885f02a4u;
constexpr uint32_t kCountResetKey = 0x38eb72a0u;
constexpr uint32_t kCountMaximumEventKey = 0x43f1b36eu;
constexpr uint32_t kCountMinimumEventKey = 0x13d7ede6u;
// SaveState and LoadState share these field numbers; changing one would make existing saves read
// the wrong field.
constexpr uint16_t kCountEnabledField = 0;
constexpr uint16_t kCountShownField = 1;
constexpr uint16_t kCountValueField = 2;

uint32_t CountKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

CCountTrigger::~CCountTrigger() { HideHud(); }

void CCountTrigger::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    m_saveInfo.ReadProperties(node);
    m_enabled = false;
    node.GetBool(CountKey("enabled"), m_enabled);
    ReadHud(node);
    m_loop = false;
    node.GetBool(CountKey("loop"), m_loop);
    // Cleared first so that absent keys give 0 and not the values of an earlier call.
    m_start = m_maximum = m_minimum = 0;
    node.GetInt(kCountStartKey, m_start);
    node.GetInt(kCountMaximumKey, m_maximum);
    node.GetInt(kCountMinimumKey, m_minimum);

    CSendEvent::LoadAndSubscribe(m_enableEvents, CountKey("enable_event"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_disableEvents, CountKey("disable_event"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_showEvents, kCountShowKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_hideEvents, kCountHideKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_upEvents, kCountUpKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_downEvents, kCountDownKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_resetEvents, kCountResetKey, this, "", node);
    CSendEvent::Load(m_maximumEvents, kCountMaximumEventKey, "", node);
    CSendEvent::Load(m_minimumEvents, kCountMinimumEventKey, "", node);

    m_components.clear();
    // Children of other classes are passed over, as are components with an empty event string.
    const uint32_t componentClass = CountKey("SCountComponent");
    for (auto it = node.FirstChild(); it != node.End(); it = node.NextChild(it))
    {
        const CPropertyContainer& child = node.ChildAt(it);
        std::string className;
        if (!child.GetString(CountKey("_class"), className) || CountKey(className.c_str()) != componentClass)
            continue;
        int32_t count = -1;
        std::string events;
        child.GetInt(CountKey("count"), count);
        child.GetString(CountKey("event"), events);
        if (events.empty())
            continue;
        SComponent& component = m_components.emplace_back();
        component.count = count;
        component.handle.Parse(events.c_str());
    }
    // Set after the start value has been read; no event is sent for the initial count.
    m_count = m_start;
}

bool CCountTrigger::Update(float dt)
{
    (void)dt;
    return false;
}

void CCountTrigger::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // The checks are not exclusive and run in order, so a channel listed for both enable and
    // disable leaves the counter disabled. Show and hide work on a disabled counter too, while up,
    // down and reset need it enabled.
    if (m_enableEvents.Contains(channel))
        SetEnabled(true);
    if (m_disableEvents.Contains(channel))
        SetEnabled(false);
    if (m_showEvents.Contains(channel))
        SetVisible(true);
    if (m_hideEvents.Contains(channel) && m_shown)
        SetVisible(false);
    if (m_upEvents.Contains(channel) && m_enabled)
        CountUp();
    if (m_downEvents.Contains(channel) && m_enabled)
        CountDown();
    // A reset sends neither limit nor component events.
    if (m_resetEvents.Contains(channel) && m_enabled)
        m_count = m_start;
}

void CCountTrigger::CountUp()
{
    // With a range of 0 to 3, going from 2 to 3 sends the maximum event. The next step reaches 4
    // and becomes 0 in a loop or 3 otherwise, with no limit event in either case.
    ++m_count;
    if (m_count == m_maximum)
        m_maximumEvents.Send();
    if (m_count > m_maximum)
        m_count = m_loop ? m_minimum : m_maximum;
    // Runs after the wrap or clamp, so components see the final count. A clamped counter sends the
    // component for its maximum again on every further up event.
    SendComponents();
}

void CCountTrigger::CountDown()
{
    // Mirrors CountUp: with a range of 0 to 3, a step down from 0 reaches -1 and becomes 3 in a
    // loop or 0 otherwise.
    --m_count;
    if (m_count == m_minimum)
        m_minimumEvents.Send();
    if (m_count < m_minimum)
        m_count = m_loop ? m_maximum : m_minimum;
    SendComponents();
}

void CCountTrigger::SendComponents() const
{
    for (const SComponent& component : m_components)
        if (component.count == m_count)
            component.handle.Send();
}

float CCountTrigger::GetBarValue() const
{
    if (m_maximum == 0)
        return 0.0f;
    // The casts avoid integer division: 3 of 4 gives 0.75, not 0.
    return float(m_count) / float(m_maximum);
}

void CCountTrigger::SaveState(CSaveContainer& container)
{
    NTriggerRecord::Begin(container, GetObjectId());
    NTriggerRecord::WriteBool(container, kCountEnabledField, m_enabled);
    NTriggerRecord::WriteBool(container, kCountShownField, m_shown);
    NTriggerRecord::WriteValue(container, kCountValueField, m_count);
    container.EndObject();
}

void CCountTrigger::LoadState(CSaveContainer& container)
{
    // Without a record for this object, the state set by SetProperties stays.
    if (!NTriggerRecord::Open(container, GetObjectId()))
        return;
    bool value = false;
    if (container.ReadBool(kCountEnabledField, value))
        SetEnabled(value);
    if (container.ReadBool(kCountShownField, value))
        SetVisible(value);
    // Written straight to m_count, so restoring a count sends no events.
    container.ReadInt32(kCountValueField, m_count);
}
