#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/PropertyContainerFwd.h"

class CEventChannel;
namespace NEvent
{
class CEventHandler;
}

using EventChannelList = std::vector<CEventChannel*>;

// A sender handle: the channels of one or more event names, prepared once so
// that sending needs no lookup. Everything but Post and PostMsg is for the
// main thread.
class CSendEvent
{
public:
    enum EReleaseMode : uint32_t
    {
        RELEASE_IMMEDIATE = 0, // the channels are released when the handle dies
        RELEASE_DEFERRED = 1,  // the list lives on until the end of the frame
    };

    CSendEvent() = default;
    explicit CSendEvent(EReleaseMode mode) : m_releaseMode(mode) {}
    CSendEvent(const CSendEvent& other);
    CSendEvent(CSendEvent&& other) noexcept;
    // The target keeps its release mode.
    CSendEvent& operator=(const CSendEvent& other);
    CSendEvent& operator=(CSendEvent&& other) noexcept;
    ~CSendEvent();

    // Sets the handle from blank-separated names, lower-cased. A name whose
    // channel carries another label gets no channel. An empty text empties the
    // handle.
    void Parse(const char* names, const char* label = "", bool recordLabels = false);

    // Delivers at once. A handle in immediate mode must not be destroyed or
    // re-parsed by the handlers of its own send; owners that may die during a
    // dispatch use the deferred mode.
    void Send(void* data = nullptr) const;
    static void SendMsg(const char* names, const char* label, void* data);

    // Any thread: queues the event for the main thread's end-of-frame pass.
    // The data must stay valid until then. Post needs a handle that nobody
    // changes meanwhile (parsed once on the main thread). False when the event
    // system is missing, the handle is empty or the queue is full.
    bool Post(void* data = nullptr) const;
    static bool PostMsg(const char* names, void* data);

    // Subscribing first unsubscribes, so the handler moves to the end.
    void Subscribe(NEvent::CEventHandler* handler);
    void Unsubscribe(NEvent::CEventHandler* handler);
    void Resubscribe(NEvent::CEventHandler* handler, const char* names, const char* label = "");

    bool Contains(const CEventChannel* channel) const;
    bool IsEmpty() const { return !m_list || m_list->empty(); }
    const EventChannelList* GetChannels() const { return m_list.get(); }
    // "%08x " of each channel's key.
    std::string ToString() const;

    EReleaseMode GetReleaseMode() const { return m_releaseMode; }
    void SetReleaseMode(EReleaseMode mode) { m_releaseMode = mode; }

    // Set up from a string property of a name-hash container
    // (SendEventLoad.cpp). True when the string exists; otherwise false, and
    // the handle and the handler's subscriptions stay as they were.
    static bool LoadAndSubscribe(CSendEvent& handle, const char* propertyName, const char* label,
                                 const CPropertyContainer& container, NEvent::CEventHandler* handler);
    static bool LoadAndSubscribe(CSendEvent& handle, uint32_t key, NEvent::CEventHandler* handler,
                                 const char* label, const CPropertyContainer& container);
    // As above without subscribing, and without recording labels.
    static bool Load(CSendEvent& handle, const char* propertyName, const char* label,
                     const CPropertyContainer& container);
    static bool Load(CSendEvent& handle, uint32_t key, const char* label,
                     const CPropertyContainer& container);

    // The lower-cased keys of blank-separated names, as Parse reads them.
    static std::vector<uint32_t> KeysOfNames(const char* names);

private:
    void ReleaseList(std::unique_ptr<EventChannelList> list) const;

    std::unique_ptr<EventChannelList> m_list; // null while the handle holds no names
    EReleaseMode m_releaseMode = RELEASE_IMMEDIATE;
};
