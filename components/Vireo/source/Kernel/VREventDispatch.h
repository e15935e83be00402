#pragma once

#include "Kernel/VREventRegistrar.h"
#include "Kernel/VRKernelSTL.h"
#include "Kernel/VRTypes.h"

#include <cstdint>

namespace Vireo
{
class CElementHub;
class CPresentation;

// One presentation's event queues and their processing in three phases:
// kind 0 sees every event as it is taken up (follow-up events included),
// kind 1 sees the whole batch in order, kind 2 what no kind-1 trigger
// handled. Processed events that auto-delete are deleted afterwards.
class CEventProcessor
{
public:
    static constexpr int32_t kKindCount = 3;
    static constexpr size_t kReserve = 1024;
    // Follow-up passes in one call before the rest is dropped: a trigger that
    // queues an event for every event it sees would otherwise never end.
    static constexpr int32_t kMaxFollowUpPasses = 64;

    enum EMode : uint8_t
    {
        MODE_IMMEDIATE = 0,
        MODE_UPDATE = 1,
    };

    using TReferenceList = TVector<ELEMENTREF>;

    explicit CEventProcessor(CElementHub* hub);
    ~CEventProcessor();
    CEventProcessor(const CEventProcessor&) = delete;
    CEventProcessor& operator=(const CEventProcessor&) = delete;

    // Kinds are kept sorted by priority, equal priorities in order of adding.
    void AddTriggers(int32_t kind, CEventProcessorTriggers* record);
    void RemoveTriggers(int32_t kind, CEventProcessorTriggers* record);

    // During the kind-0 passes the event joins the current call; otherwise it
    // waits for the next one.
    void QueueEvent(const ELEMENTREF& event);
    // Mode 0 puts the event before everything pending, mode 1 after the kind-0
    // passes; any other mode leaves it out. Global events come first and are
    // never deleted here.
    void ProcessEvent(const TReferenceList* globalEvents, const ELEMENTREF* event, uint8_t mode);
    // Empties the queues, deleting what would have been deleted after
    // processing: for a presentation that leaves the kernel.
    void DropPending();

    bool IsProcessing() const { return m_Processing; }
    size_t GetPendingCount() const { return m_Current->size(); }

private:
    void RunTriggers(int32_t kind, const TReferenceList& list, TReferenceList* unhandled);
    void DispatchEvent(int32_t kind, ELEMENTREF reference, TReferenceList* unhandled, size_t& count);
    void RunFollowUpPasses(TReferenceList& batch);
    void DeleteProcessed(const TReferenceList& list);

    CElementHub* m_Hub;
    bool m_Processing = false;
    TReferenceList* m_Filling;
    TReferenceList m_FollowUpA;
    TReferenceList m_FollowUpB;
    TReferenceList* m_Current;
    TReferenceList m_PendingC;
    TReferenceList m_PendingD;
    TVector<CEventProcessorTriggers*> m_Triggers[kKindCount];
    TReferenceList m_Unhandled;
};

// The kind-1 trigger of a presentation that hands every event to the
// listeners its registrar holds for the event's target and name.
class CEventDispatch
{
public:
    static constexpr int32_t kPriority = 0x3FFFFFFF;

    explicit CEventDispatch(CPresentation* presentation);
    ~CEventDispatch();
    CEventDispatch(const CEventDispatch&) = delete;
    CEventDispatch& operator=(const CEventDispatch&) = delete;

    // Every gathered listener is called; handled is the OR of their results.
    bool HandleEvent(const ELEMENTREF* event);

private:
    static bool OnEvent(const ELEMENTREF* event, void* userData);

    CPresentation* m_Presentation;
    CEventRegistrar* m_Registrar;
    CElementHub* m_Hub;
    CEventProcessorTriggers m_Trigger;
    CEventRegistrar::TListenerList m_Listeners;
    bool m_Dispatching = false;
};
} // namespace Vireo
