/*
 * Turns incoming event channels into outgoing ones, one group of handles at a time. SetProperties
 * subscribes to the control events and builds m_groups from numbered properties or, failing that,
 * from child components. HandleEvent passes the channel to Dispatch, which changes the enabled
 * state, sends through SendGroup and moves m_index. LoadState clamps the saved index to the group
 * count, so SetProperties has to run before it.
 */
#include "Game/WorldObjects/Triggers/EventTrigger.h"

#include "Base/PropertyContainer.h"
#include "Game/World/Triggers/TriggerRecord.h"
#include "Game/World/WorldEventData.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace
{
constexpr uint32_t kEventNextKey = 0x9cf8b80u;
constexpr uint32_t kEventPreviousKey = 0xe8b4469cu;
constexpr uint32_t kEventAllKey = 0x63f8bec3u;
constexpr uint32_t kEventRandomKey = 0x54bf4fa9u;
constexpr uint32_t kEventResetKey = 0x38eb72a0u;
constexpr uint32_t kEventPositionKey = 0x70b3c547u;
constexpr uint16_t kEventEnabledField = 0;
constexpr uint16_t kEventIndexField = 1;

uint32_t EventKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

CEventTrigger::~CEventTrigger() = default;

void CEventTrigger::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    m_saveInfo.ReadProperties(node);
    m_enabled = false;
    node.GetBool(EventKey("enabled"), m_enabled);
    CSendEvent::LoadAndSubscribe(m_enableEvents, EventKey("enable_event"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_disableEvents, EventKey("disable_event"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_nextEvents, kEventNextKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_previousEvents, kEventPreviousKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_allEvents, kEventAllKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_randomEvents, kEventRandomKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_resetEvents, kEventResetKey, this, "", node);

    m_groups.clear();
    ReadNumberedGroups(node);
    if (m_groups.empty())
        ReadComponentGroups(node);
    m_groupCount = int32_t(m_groups.size());
    m_index = 0;

    m_passText = false;
    node.GetBool(EventKey("pass_text"), m_passText);
    m_text.clear();
    if (m_passText)
        node.GetString(EventKey("text"), m_text);
}

// Reads send_event0, send_event1 and so on, each giving a group with one handle. The first absent
// or empty entry ends the list: with 0, 1 and 3 set, only two groups are made.
void CEventTrigger::ReadNumberedGroups(const CPropertyContainer& node)
{
    for (int i = 0;; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "send_event%i", i);
        std::string events;
        if (!node.GetString(EventKey(name), events) || events.empty())
            return;
        m_groups.emplace_back(1).front().Parse(events.c_str());
    }
}

void CEventTrigger::ReadComponentGroups(const CPropertyContainer& node)
{
    // Equal positions share a group; groups go in ascending position.
    std::map<int32_t, SGroup> byPosition;
    for (auto it = node.FirstChild(); it != node.End(); it = node.NextChild(it))
    {
        const CPropertyContainer& child = node.ChildAt(it);
        std::string className;
        if (!child.GetString(EventKey("_class"), className) || className != "SEventTriggerComponent")
            continue;
        std::string events;
        // Components that give no position keep -1 and so share one group.
        int32_t position = -1;
        child.GetString(EventKey("event_name"), events);
        child.GetInt(kEventPositionKey, position);
        if (events.empty())
            continue;
        // Positions 5, 2, 5 make two groups: group 0 holds the handle of 2, group 1 both handles
        // of 5. m_index counts groups, not positions.
        byPosition[position].emplace_back().Parse(events.c_str());
    }
    for (auto& [position, group] : byPosition)
        m_groups.push_back(std::move(group));
}

bool CEventTrigger::Update(float dt)
{
    (void)dt;
    return false;
}

// The caller must pass a group from 0 to m_groupCount - 1, as nothing is checked here. The data
// block is a local, so the pointer given to Send is good only until this method returns.
void CEventTrigger::SendGroup(int32_t group)
{
    const SWorldEventData textData = MakeWorldEventData(m_text);
    void* data = m_passText ? const_cast<SWorldEventData*>(&textData) : nullptr;
    for (const CSendEvent& handle : m_groups[size_t(group)])
        handle.Send(data);
}

void CEventTrigger::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // A handler of what we send may drop the last other owner of this trigger.
    const std::shared_ptr<CGameObject> keepAlive = GetSelfPointer();
    Dispatch(channel);
}

void CEventTrigger::Dispatch(CEventChannel* channel)
{
    if (m_enableEvents.Contains(channel))
        m_enabled = true;
    if (!m_enabled)
        return;
    // Comes after the enabled test, so an event that both disables and steps still does its step
    // in this call.
    if (m_disableEvents.Contains(channel))
        m_enabled = false;
    const bool any = m_groupCount > 0;
    if (m_nextEvents.Contains(channel) && any)
    {
        // Sends before stepping, so a next event right after a reset sends group 0. With three
        // groups, index 2 sends group 2 and then wraps to 0.
        SendGroup(m_index);
        if (++m_index > m_groupCount - 1)
            m_index = 0;
    }
    if (m_previousEvents.Contains(channel) && any)
    {
        // The current group goes out first here too: at index 0 of three, group 0 is sent and the
        // index becomes 2.
        SendGroup(m_index);
        if (--m_index < 0)
            m_index = m_groupCount - 1;
    }
    if (m_allEvents.Contains(channel) && any)
        for (int32_t group = 0; group < m_groupCount; ++group)
            SendGroup(group);
    if (m_randomEvents.Contains(channel) && any)
        SendGroup(NPlatform::Rand() % m_groupCount);
    if (m_resetEvents.Contains(channel))
        m_index = 0;
}

void CEventTrigger::SaveState(CSaveContainer& container)
{
    NTriggerRecord::Begin(container, GetObjectId());
    NTriggerRecord::WriteBool(container, kEventEnabledField, m_enabled);
    NTriggerRecord::WriteValue(container, kEventIndexField, m_index);
    container.EndObject();
}

void CEventTrigger::LoadState(CSaveContainer& container)
{
    if (!NTriggerRecord::Open(container, GetObjectId()))
        return;
    container.ReadBool(kEventEnabledField, m_enabled);
    // The node may now hold fewer groups than when the state was saved: a saved 5 with three
    // groups becomes 2.
    if (container.ReadInt32(kEventIndexField, m_index) && m_groupCount > 0)
        m_index = std::clamp(m_index, 0, m_groupCount - 1);
}
