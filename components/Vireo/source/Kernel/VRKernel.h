#pragma once

#include "Kernel/VRKernelSTL.h"
#include "Kernel/VRLightweightUtils.h"
#include "Kernel/VRTypes.h"

#include <cstdint>
#include <deque>

namespace Vireo
{
class CAttributeMap;
class CElement;
class CElementHub;
class CElementTraverser;
class CImportStream;
class CPerformanceMonitor;
class CPresentation;

// The entry object of the UI runtime: the element hub, the traverser, the
// presentations, the focus stack, the notification lists and the global
// events of one UI. It takes no lock: the host serialises every call.
class CKernel
{
public:
    enum ENotification : int32_t
    {
        NOTIFY_NONE = 0,
        NOTIFY_PRESENTATION_ADDED = 1,
        NOTIFY_PRESENTATION_REMOVED = 2,
        NOTIFY_STREAM_BEGIN = 3,
        NOTIFY_STREAM_END = 4,
        NOTIFY_PRESENTATION_ACTIVATED = 5,
        NOTIFY_FOCUS_PUSHED = 6,
        NOTIFY_FOCUS_POPPING = 7,
        NOTIFY_APPLY_BEGIN = 8,
        NOTIFY_APPLY_PRESENTATION = 9,
        NOTIFY_APPLY_END = 10,
        NOTIFY_KIND_COUNT = 11,
    };

    using TNotifyCallback = void (*)(int32_t kind, void* data, void* userData);

    struct SNotifyData
    {
        void* m_UserData;
        int32_t m_Value; // registrants pass -1; only matched on removal
        TNotifyCallback m_Callback;
    };

    static constexpr size_t kGlobalEventReserve = 1024;

    CKernel();
    ~CKernel();
    CKernel(const CKernel&) = delete;
    CKernel& operator=(const CKernel&) = delete;

    // Presentations made here belong to the kernel; added ones stay their
    // maker's, and the kernel never frees them.
    CPresentation* CreatePresentation(const char* name);
    void AddPresentation(CPresentation* presentation);
    void RemovePresentation(CPresentation* presentation);
    void DeletePresentation(CPresentation* presentation);
    void ActivatePresentation(CPresentation* presentation, bool active);
    bool StreamPresentation(const char* name, CImportStream* importer, CPresentation* presentation,
                            bool flag);
    // The listed presentations, followed by null; valid until the next add
    // or remove.
    CPresentation* const* GetPresentations() const { return m_Presentations.Items(); }
    uint32_t GetPresentationCount() const { return m_Presentations.Count(); }

    void PushFocus(CPresentation* presentation);
    void PopFocus();
    CPresentation* GetFocus() const { return m_Focus.empty() ? nullptr : m_Focus.back(); }

    void AddNotify(int32_t kind, TNotifyCallback callback, void* userData, int32_t value);
    void RemoveNotify(int32_t kind, TNotifyCallback callback, void* userData, int32_t value);
    void Notify(int32_t kind, void* data);

    void FireEvent(const char* eventName, const char* contractName);
    void QueueEvent(const ELEMENTREF& event);
    void ProcessEvent(const ELEMENTREF& target, const char* eventName, CPresentation* presentation);
    void ProcessEvent(const CElement* target, const char* eventName, CPresentation* presentation);
    void ProcessEvent(const ELEMENTREF& event);
    ELEMENTREF CreateEvent(const ELEMENTREF& target, const char* name, const char* eventClass, int32_t owner);
    ELEMENTREF CreateEvent(const CAttributeMap* templateMap, int32_t owner);
    static bool IsUpdateEvent(const char* text);

    // Lists of presentations end at their first null; a null list, or one
    // that begins with null, means every presentation.
    void Update(int32_t time, CPresentation* const* presentations);
    // Times end at -1; the last one given applies to the remaining presentations.
    void Update(const int32_t* times, CPresentation* const* presentations);
    void Apply(CPresentation* const* presentations);

    CElementHub* GetElementHub() const { return m_Hub; }
    CElementTraverser* GetElementTraverser() const { return m_Traverser; }
    CPerformanceMonitor* GetPerformanceMonitor() const { return m_Monitor; }
    int32_t* GetTime() { return &m_Time; }
    const ELEMENTREF& GetUpdateEvent() const { return m_UpdateEventRef; }
    const TVector<ELEMENTREF>& GetGlobalEvents() const { return m_GlobalEvents; }
    CElement* GetElement(const ELEMENTREF& reference) const;
    bool ContainsElement(const ELEMENTREF& reference) const;
    bool DeleteElement(const ELEMENTREF& reference);

private:
    template <class TWork> void InFocus(CPresentation* presentation, TWork work);
    CPresentation* PresentationAt(CPresentation* const* presentations, uint32_t index) const;
    bool IsOwnList(CPresentation* const* presentations) const;
    bool IsCreatedHere(const CPresentation* presentation) const;
    void Detach(CPresentation* presentation);
    void DeleteGlobalEvents();
    void DropEvent(const ELEMENTREF& event);

    CElementHub* m_Hub = nullptr;
    CElementTraverser* m_Traverser = nullptr;
    int32_t m_Time = 0;
    ELEMENTREF m_UpdateEventRef = ELEMENTREF(-1);
    CElement* m_UpdateEvent = nullptr;
    CPerformanceMonitor* m_Monitor = nullptr;
    CLightweightArray<SNotifyData> m_Notifications[NOTIFY_KIND_COUNT];
    std::deque<CPresentation*, VR_ALLOCATOR<CPresentation*>> m_Focus;
    TVector<ELEMENTREF> m_GlobalEvents;
    CLightweightArray<CPresentation*> m_Presentations;
    TVector<CPresentation*> m_Created;
};
} // namespace Vireo
