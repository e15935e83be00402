/*
 * Loads lists of timed events from binary property files and sends those whose time falls in a
 * given span. Load fills two parallel lists, the event data and one parsed sender per event, and
 * FireEvents walks both by one index, so they must always change together. FireTrackEvents turns a
 * frame's step into one or two spans, and receivers check what reached them with
 * GetTrackEventRecord.
 */
#include "Game/Animation/TrackEvents.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/SendEvent.h"
#include "Base/Stream.h"
#include "Game/Animation/AnimationManager.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace NAnimationSystem
{
namespace
{
using CTrackEventFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
}

CTrackEvents::CTrackEvents() = default;

CTrackEvents::~CTrackEvents() { Clear(); }

std::shared_ptr<IResource> CTrackEvents::CreateResource(const std::string& name, const void* data,
                                                        uint32_t size)
{
    PROFILE_SCOPE("CTrackEvents::CreateResource", "ANIMATION");
    IAnimationManager* manager = IAnimationManager::GetInstance();
    if (!manager)
        return nullptr;
    return manager->GetTrackEventsFromStream(name, data, size);
}

bool CTrackEvents::Load(NLibrary::CStream& stream)
{
    Clear();
    if (!stream.IsOpen())
        return false;
    CPropertyContainer root;
    CTrackEventFile file;
    if (!file.LoadBinary(stream, root))
    {
        DebugPrintf("CTrackEvents: %s is no readable binary property file\n", stream.GetName().c_str());
        return false;
    }
    static const uint32_t eventsKey = CPropertyContainer::MakeKey("Events");
    static const uint32_t timeKey = CPropertyContainer::MakeKey("time");
    static const uint32_t eventKey = CPropertyContainer::MakeKey("event");
    static const uint32_t userDataKey = CPropertyContainer::MakeKey("userdata");
    const CPropertyContainer& events = std::as_const(root).GetChild(eventsKey);
    for (auto position = events.FirstChild(); position != events.End(); position = events.NextChild(position))
    {
        const CPropertyContainer& entry = events.ChildAt(position);
        SEvent event;
        entry.GetFloat(timeKey, event.time);
        entry.GetString(userDataKey, event.userData);
        std::string names;
        entry.GetString(eventKey, names);
        // One entry may name several events ("a b" names two), so the whole text goes to a single
        // sender and the entry keeps one index in both lists.
        auto sender = std::make_unique<CSendEvent>();
        sender->Parse(names.c_str(), kTrackEventLabel);
        m_events.push_back(std::move(event));
        m_senders.push_back(std::move(sender));
    }
    return true;
}

void CTrackEvents::FireEvents(float from, float to, void* owner) const
{
    for (size_t index = 0; index < m_events.size(); ++index)
    {
        const SEvent& event = m_events[index];
        // Half-open, so that steps laid end to end fire an edge once: with steps 0.4 to 0.5 and
        // 0.5 to 0.6, an event at 0.5 goes out in the second only.
        if (!(from <= event.time && event.time < to))
            continue;
        // The record lives on the stack for this one send, so a receiver copies the fields it
        // wants to keep.
        STrackEventRecord record{event.time, owner, &event.userData};
        m_senders[index]->Send(&record);
    }
}

const STrackEventRecord* GetTrackEventRecord(const void* data)
{
    if (!data)
        return nullptr;
    uint32_t magic = 0;
    // Copied out as bytes, because the data may be of another type until the mark has matched.
    std::memcpy(&magic, static_cast<const char*>(data) + offsetof(STrackEventRecord, magic), sizeof(magic));
    return magic == STrackEventRecord::kMagic ? static_cast<const STrackEventRecord*>(data) : nullptr;
}

void CTrackEvents::Clear()
{
    m_senders.clear();
    m_events.clear();
}

void FireTrackEvents(const CTrackEvents& events, float localTime, float speed, float deltaTime,
                     float duration, bool looping, void* owner)
{
    const float end = localTime + speed * deltaTime;
    // In a one-second loop at 0.95, a step of 0.1 ends at 1.05: 0 to 0.05 fires first, then 0.95
    // to 1.05.
    if (looping && duration < end)
        events.FireEvents(0.0f, end - duration, owner);
    if (speed >= 0.0f)
        events.FireEvents(localTime, end, owner);
    else
        events.FireEvents(end, localTime, owner);
}
} // namespace NAnimationSystem
