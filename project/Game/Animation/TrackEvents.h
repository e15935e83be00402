#pragma once
#include "GameSystem/Resources/ResourceFactory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSendEvent;

namespace NLibrary
{
class CStream;
}

namespace NAnimationSystem
{
// The label of the channels track events go out on. A channel keeps its
// first label, so every listener of a track event names this one too.
inline constexpr const char* kTrackEventLabel = "animation_track_event";

// What receivers of a track event get, by address. Event names come from
// data files, so a receiver may get another sender's data on the same name:
// the mark in the second word tells a record from it.
struct STrackEventRecord
{
    static constexpr uint32_t kMagic = 0x4B525454; // "TTRK"

    STrackEventRecord() = default;
    STrackEventRecord(float atTime, void* eventOwner, const std::string* data)
        : time(atTime), owner(eventOwner), userData(data)
    {
    }

    float time = 0.0f;
    uint32_t magic = kMagic;
    void* owner = nullptr;                 // the object that plays the animation
    const std::string* userData = nullptr; // valid while the resource lives
};

// The record when the event data is one, else null (null data included).
const STrackEventRecord* GetTrackEventRecord(const void* data);

// Events keyed to the times of an animation's tracks.
class CTrackEvents : public IResource
{
public:
    struct SEvent
    {
        float time = 0.0f;
        std::string userData;
    };

    CTrackEvents();
    ~CTrackEvents() override;
    CTrackEvents(const CTrackEvents&) = delete;
    CTrackEvents& operator=(const CTrackEvents&) = delete;

    // The resource factory's entry for ".event_trackb" files.
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data,
                                                     uint32_t size);

    // False (and nothing kept) when the stream is not open or the property
    // file is damaged.
    bool Load(NLibrary::CStream& stream);
    // Sends every event with from <= time < to, in list order, at once.
    void FireEvents(float from, float to, void* owner) const;
    void Clear();

    const std::vector<SEvent>& GetEvents() const { return m_events; }
    const CSendEvent& GetSender(size_t index) const { return *m_senders[index]; }

private:
    std::vector<SEvent> m_events;
    std::vector<std::unique_ptr<CSendEvent>> m_senders;
};

// The calling rule of a frame: a looping track that passes its end fires
// the start of the next cycle first, then the step itself (backwards for a
// negative speed).
void FireTrackEvents(const CTrackEvents& events, float localTime, float speed, float deltaTime,
                     float duration, bool looping, void* owner);
} // namespace NAnimationSystem
