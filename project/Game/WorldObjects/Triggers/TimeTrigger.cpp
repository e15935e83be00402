/*
 * Runs a list of countdowns on a game object, steered by events and kept in save games.
 * SetProperties fills the entries and notes whether the timer should run, PostLoad turns that note
 * into a real start, and Update counts the entries down side by side and sends their events at
 * zero. HandleEvent changes the same state from outside: m_running gates the counting, and the
 * front entry feeds the HUD. LoadState only overwrites entries that SetProperties has built, so
 * the properties must be read first.
 */
#include "Game/WorldObjects/Triggers/TimeTrigger.h"

#include "Base/PropertyContainer.h"
#include "Game/World/Triggers/TriggerRecord.h"

#include <algorithm>

namespace
{
constexpr uint32_t kTimeRestartKey = 0x26db8770u;
constexpr uint32_t kTimeShowKey = 0xaa0fdedu;
constexpr uint32_t kTimeHideKey = 0xf82b8a98u;
constexpr uint32_t kTimeAddKey = 0x8a7ede88u;
constexpr uint32_t kTimeToAddKey = 0x6c3f5f41u;
constexpr uint32_t kTimeEventKey = 0xe349054eu;
// Field numbers inside the save record. SaveState and LoadState must agree on them, and the
// entries start at 1000 to stay clear of the fixed fields.
constexpr uint16_t kTimeRunningField = 0;
constexpr uint16_t kTimeShownField = 1;
constexpr uint16_t kTimeCountField = 2;
constexpr uint16_t kTimeFirstEntryField = 1000;

uint32_t TimeKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

// The bridge is handed a raw pointer to this object, so it must be withdrawn before the object
// goes.
CTimeTrigger::~CTimeTrigger() { HideHud(); }

void CTimeTrigger::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    m_saveInfo.ReadProperties(node);
    m_loop = false;
    node.GetBool(TimeKey("loop"), m_loop);
    m_running = false;
    node.GetBool(TimeKey("active"), m_running);
    ReadHud(node);
    m_reverse = false;
    node.GetBool(TimeKey("reverse"), m_reverse);

    CSendEvent::LoadAndSubscribe(m_startEvents, TimeKey("start_event"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_stopEvents, TimeKey("stop_event"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_restartEvents, kTimeRestartKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_showEvents, kTimeShowKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_hideEvents, kTimeHideKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_addTimeEvents, kTimeAddKey, this, "", node);

    // The main time goes in first, so it becomes the front entry that the HUD shows. With a time
    // of 0 or no events it is dropped, and the first valid child takes its place.
    m_entries.clear();
    float time = 0.0f;
    node.GetFloat(TimeKey("time"), time);
    node.GetFloat(kTimeToAddKey, m_timeToAdd);
    std::string events;
    node.GetString(kTimeEventKey, events);
    AddEntry(time, events);
    const uint32_t componentClass = TimeKey("STimerComponent");
    for (auto it = node.FirstChild(); it != node.End(); it = node.NextChild(it))
    {
        const CPropertyContainer& child = node.ChildAt(it);
        std::string className;
        if (!child.GetString(TimeKey("_class"), className) || TimeKey(className.c_str()) != componentClass)
            continue;
        // A child missing either key adds nothing.
        float timer = 0.0f;
        std::string timerEvents;
        child.GetFloat(TimeKey("timer"), timer);
        child.GetString(TimeKey("timer_event"), timerEvents);
        AddEntry(timer, timerEvents);
    }
}

void CTimeTrigger::AddEntry(float time, const std::string& events)
{
    // The negated test also rejects NaN. Keeping initial above zero lets GetBarValue divide by it.
    if (events.empty() || !(time > 0.0f))
        return;
    SEntry& entry = m_entries.emplace_back();
    entry.remaining = time;
    entry.initial = time;
    entry.handle.Parse(events.c_str());
}

void CTimeTrigger::Reset()
{
    m_running = false;
    for (SEntry& entry : m_entries)
        entry.remaining = entry.initial;
}

void CTimeTrigger::Start()
{
    m_running = true;
    RequestUpdate();
}

void CTimeTrigger::PostLoad()
{
    CGameObject::PostLoad();
    // Reset clears m_running, so the loaded flag is kept aside first. Start then also requests
    // updates, which SetProperties did not.
    const bool running = m_running;
    Reset();
    if (running)
        Start();
}

bool CTimeTrigger::Update(float dt)
{
    if (!m_running)
        return false;
    bool finished = true;
    for (SEntry& entry : m_entries)
    {
        // A spent entry is passed over, so its events go out once per run unless time is added to
        // it.
        if (entry.remaining <= 0.0f)
            continue;
        entry.remaining -= dt;
        if (entry.remaining <= 0.0f)
        {
            entry.remaining = 0.0f;
            entry.handle.Send();
        }
        else
            finished = false;
    }
    // A sent event may stop the timer through HandleEvent; testing m_running again keeps a loop
    // from restarting it then. Looped entries of 2 and 5 seconds restart together after the 5.
    if (m_running && finished)
    {
        m_running = false;
        if (m_loop)
        {
            Reset();
            Start();
        }
    }
    return true;
}

void CTimeTrigger::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // These tests are separate, not a chain, so a channel in several lists acts in this order: one
    // that both stops and restarts leaves the timer running.
    if (m_startEvents.Contains(channel))
        Start();
    // The remaining times stay as they are, so a later start resumes from here.
    if (m_stopEvents.Contains(channel))
        m_running = false;
    if (m_restartEvents.Contains(channel))
    {
        Reset();
        Start();
    }
    if (m_showEvents.Contains(channel))
        SetVisible(true);
    if (m_hideEvents.Contains(channel) && m_shown)
        SetVisible(false);
    if (m_addTimeEvents.Contains(channel) && !m_entries.empty())
        m_entries.front().remaining += m_timeToAdd;
}

float CTimeTrigger::GetTimerValue() const { return m_entries.empty() ? 0.0f : m_entries.front().remaining; }

float CTimeTrigger::GetBarValue() const
{
    if (m_entries.empty())
        return 0.0f;
    // With 4 of 10 seconds left the fill is 0.4, or 0.6 when reversed.
    const float fill = m_entries.front().remaining / m_entries.front().initial;
    return m_reverse ? 1.0f - fill : fill;
}

void CTimeTrigger::SaveState(CSaveContainer& container)
{
    NTriggerRecord::Begin(container, GetObjectId());
    NTriggerRecord::WriteBool(container, kTimeRunningField, m_running);
    NTriggerRecord::WriteBool(container, kTimeShownField, m_shown);
    NTriggerRecord::WriteValue(container, kTimeCountField, int32_t(m_entries.size()));
    // The step of 5 gives fields 1000, 1005, 1010. Initial times are not saved, since they come
    // from the properties.
    for (size_t i = 0; i < m_entries.size(); ++i)
        NTriggerRecord::WriteValue(container, uint16_t(kTimeFirstEntryField + 5 * i), m_entries[i].remaining);
    container.EndObject();
}

void CTimeTrigger::LoadState(CSaveContainer& container)
{
    if (!NTriggerRecord::Open(container, GetObjectId()))
        return;
    container.ReadBool(kTimeRunningField, m_running);
    bool shown = m_shown;
    // Goes through SetVisible, not a plain assignment, so the HUD element follows the restored
    // flag.
    if (container.ReadBool(kTimeShownField, shown))
        SetVisible(shown);
    int32_t count = 0;
    container.ReadInt32(kTimeCountField, count);
    // A count beyond the entries present, or negative, restores only what exists.
    const size_t restore = count > 0 ? std::min(size_t(count), m_entries.size()) : 0;
    for (size_t i = 0; i < restore; ++i)
        NTriggerRecord::ReadFloat(container, uint16_t(kTimeFirstEntryField + 5 * i), m_entries[i].remaining);
}
