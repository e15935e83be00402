/*
 * Publishes allocator statistics as attributes of ordinary elements, refreshed on each focus push
 * of the kernel. Update copies the running counters of the system heap and the pools,
 * SMemoryFrameStats::Advance turns them into differences, averages and peaks, and
 * WriteMemoryElement stores the figures through one table that also supplies their labels. The
 * elements are held by id and looked up for each write, so one that has been deleted is skipped. A
 * creation trigger keeps a list of the elements of the two statistics classes, and both it and the
 * kernel notification carry a raw pointer to the monitor, so the destructor has to withdraw them.
 */
#include "Kernel/VRPerformanceMonitor.h"

#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRMemoryPool.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace Vireo
{
namespace
{
constexpr uint32_t kPerformanceKey = NClassName::k_performance;
constexpr uint32_t kMemoryKey = NClassName::k_memory;

// Selects a figure independently of its type: the two averages are floats, the others 32-bit
// integers. A new integer entry needs a row in kMemoryAttributes and a case in IntegerFigure, or
// its attribute will show 0.
enum class EFigure
{
    CurrentUsage,
    AllocsThisFrame,
    FreesThisFrame,
    TotalAllocs,
    TotalFrees,
    BytesAllocated,
    BytesFreed,
    AverageAllocs,
    AverageFrees,
    BytesAllocatedThisFrame,
    BytesFreedThisFrame,
    MaxAllocs,
    MaxBytes,
};

struct SMemoryAttribute
{
    SAttributeMapId m_Name;
    const char* m_Label;
    EFigure m_Figure;
};

namespace NMem = NAttributeName::memory;
// Labelling and writing both walk this table, so a row added here gets its label and its value
// together.
constexpr SMemoryAttribute kMemoryAttributes[] = {
    {NMem::k_memcurrentusage, "Current Usage", EFigure::CurrentUsage},
    {NMem::k_memallocsthisframe, "Allocs this frame", EFigure::AllocsThisFrame},
    {NMem::k_memdeallocsthisframe, "Deallocs this frame", EFigure::FreesThisFrame},
    {NMem::k_memtotalallocs, "Total Allocs", EFigure::TotalAllocs},
    {NMem::k_memtotaldeallocs, "Total Deallocs", EFigure::TotalFrees},
    {NMem::k_membytesallocated, "Bytes Allocated", EFigure::BytesAllocated},
    {NMem::k_membytesdeallocated, "Bytes Deallocated", EFigure::BytesFreed},
    {NMem::k_memavgallocsperframe, "Avg Allocs per frame", EFigure::AverageAllocs},
    {NMem::k_memavgdeallocsperframe, "Avg Deallocs per frame", EFigure::AverageFrees},
    {NMem::k_membytesallocatedthisframe, "Bytes Allocated this frame", EFigure::BytesAllocatedThisFrame},
    {NMem::k_membytesdeallocatedthisframe, "Bytes Deallocated this frame", EFigure::BytesFreedThisFrame},
    {NMem::k_memmaxallocsperframe, "Max Allocs per frame", EFigure::MaxAllocs},
    {NMem::k_memmaxbytesallocedperframe, "Max Bytes Alloced per frame", EFigure::MaxBytes},
};

constexpr SAttributeMapId kFrameCount = NAttributeName::performance::k_framecount;

int32_t IntegerFigure(const SMemoryFrameStats& record, EFigure figure)
{
    switch (figure)
    {
    case EFigure::CurrentUsage:
        return record.m_CurrentUsage;
    case EFigure::AllocsThisFrame:
        return record.m_AllocsThisFrame;
    case EFigure::FreesThisFrame:
        return record.m_FreesThisFrame;
    // The totals remembered for the next difference are also the current totals, because Advance
    // overwrites them with the newest counters.
    case EFigure::TotalAllocs:
        return record.m_LastCallsAlloc;
    case EFigure::TotalFrees:
        return record.m_LastCallsFree;
    case EFigure::BytesAllocated:
        return record.m_LastBytesAlloc;
    case EFigure::BytesFreed:
        return record.m_LastBytesFree;
    case EFigure::BytesAllocatedThisFrame:
        return record.m_BytesAllocatedThisFrame;
    case EFigure::BytesFreedThisFrame:
        return record.m_BytesFreedThisFrame;
    case EFigure::MaxAllocs:
        return record.m_MaxAllocsPerFrame;
    case EFigure::MaxBytes:
        return record.m_MaxBytesPerFrame;
    // The averages have no case here, since WriteMemoryElement handles them before it calls this
    // function.
    default:
        return 0;
    }
}

// Counters run on for the whole session: differences wrap rather than trap.
int32_t Difference(int32_t now, int32_t before) { return int32_t(uint32_t(now) - uint32_t(before)); }

// The label of the attribute an element stores at its index.
void SetLabel(CElement& element, const SAttributeMapId& name, const char* prefix, const char* label)
{
    char labelName[32];
    // The index comes from the element, so the label's name is only known at run time: an
    // attribute at index 12 is labelled in "VRCounterName12".
    std::snprintf(labelName, sizeof(labelName), "VRCounterName%ld",
                  long(element.GetAttributeIndex(name.AsKey())));
    TString text(prefix);
    text += label;
    element.SetString(SAttributeMapId(labelName).AsKey(), &text);
}
} // namespace

void SMemoryFrameStats::Advance(const SMemoryStats& stats)
{
    // The differences come first because the assignments below overwrite the totals they are
    // measured against. If a counter wraps from 2147483647 to -2147483648, the unsigned
    // subtraction still gives 1.
    m_AllocsThisFrame = Difference(stats.CallsAlloc, m_LastCallsAlloc);
    m_FreesThisFrame = Difference(stats.CallsFree, m_LastCallsFree);
    m_BytesAllocatedThisFrame = Difference(stats.BytesAlloc, m_LastBytesAlloc);
    m_BytesFreedThisFrame = Difference(stats.BytesFree, m_LastBytesFree);
    m_LastCallsAlloc = stats.CallsAlloc;
    m_LastCallsFree = stats.CallsFree;
    m_LastBytesAlloc = stats.BytesAlloc;
    m_LastBytesFree = stats.BytesFree;
    // Each call moves the average a tenth of the way towards the newest figure: starting at 0, two
    // pushes with 50 allocations each give 5 and then 9.5.
    m_AverageAllocs += (float(m_AllocsThisFrame) - m_AverageAllocs) * 0.1f;
    m_AverageFrees += (float(m_FreesThisFrame) - m_AverageFrees) * 0.1f;
    // The peaks hold until Reset replaces the whole record.
    m_MaxAllocsPerFrame = std::max(m_MaxAllocsPerFrame, m_AllocsThisFrame);
    m_MaxBytesPerFrame = std::max(m_MaxBytesPerFrame, m_BytesAllocatedThisFrame);
    m_CurrentUsage = stats.BytesCurrent;
}

CPerformanceMonitor::CPerformanceMonitor(CKernel* kernel) : m_Kernel(kernel), m_Hub(kernel->GetElementHub())
{
    Reset();
    kernel->AddNotify(CKernel::NOTIFY_FOCUS_PUSHED, &CPerformanceMonitor::OnFocusPushed, this, -1);
    // One trigger object serves both class keys. It is registered before the three elements are
    // created, so OnElementCreated lists them as well.
    m_Trigger = VRCreate<CElementCreationTriggers>(
        "CElementCreationTriggers", "Vireo::CPerformanceMonitor::CPerformanceMonitor", 84,
        CElementCreationTriggers{&CPerformanceMonitor::OnElementCreated,
                                 &CPerformanceMonitor::OnElementDeleted, this});
    if (m_Trigger)
    {
        m_Hub->RegisterCreationTrigger(&kPerformanceKey, m_Trigger);
        m_Hub->RegisterCreationTrigger(&kMemoryKey, m_Trigger);
    }
    m_Heap = CreateStatisticsElement(kMemoryKey);
    m_Pool = CreateStatisticsElement(kMemoryKey);
    m_Performance = CreateStatisticsElement(kPerformanceKey);

    const INT32 zero = 0;
    // The zeros written from here on give the elements their labels and values before the first
    // focus push arrives.
    if (CElement* performance = m_Hub->GetElement(m_Performance))
    {
        SetLabel(*performance, kFrameCount, "", "Frame Count");
        performance->SetLong(kFrameCount.AsKey(), &zero);
    }
    LabelMemoryElement(m_Heap, "Heap:     ");
    LabelMemoryElement(m_Pool, "PoolMgr: ");
    WriteMemoryElement(m_Heap, SMemoryFrameStats());
    WriteMemoryElement(m_Pool, SMemoryFrameStats());
}

CPerformanceMonitor::~CPerformanceMonitor()
{
    // The elements go first, while the trigger is still registered, so that OnElementDeleted takes
    // them off m_Elements.
    for (const ELEMENTREF reference : {m_Heap, m_Pool, m_Performance})
        m_Hub->DeleteElement(reference);
    // The arguments repeat those given to AddNotify. Without this call the kernel would keep a
    // pointer to a destroyed monitor.
    m_Kernel->RemoveNotify(CKernel::NOTIFY_FOCUS_PUSHED, &CPerformanceMonitor::OnFocusPushed, this, -1);
    if (m_Trigger)
    {
        // The hub has to let go of the trigger under both keys before it is destroyed below.
        m_Hub->UnregisterCreationTrigger(&kPerformanceKey, m_Trigger);
        m_Hub->UnregisterCreationTrigger(&kMemoryKey, m_Trigger);
    }
    VRDestroy(m_Trigger);
}

ELEMENTREF CPerformanceMonitor::CreateStatisticsElement(uint32_t classKey)
{
    const CElement* element = m_Hub->CreateElement(&classKey, -1);
    // The id is kept instead of the pointer, so a later lookup can find out that the element is
    // gone. A failed creation gives -1.
    return element ? element->GetId() : ELEMENTREF(-1);
}

void CPerformanceMonitor::LabelMemoryElement(const ELEMENTREF& reference, const char* prefix)
{
    CElement* element = m_Hub->GetElement(reference);
    if (!element)
        return;
    for (const SMemoryAttribute& attribute : kMemoryAttributes)
        SetLabel(*element, attribute.m_Name, prefix, attribute.m_Label);
}

void CPerformanceMonitor::WriteMemoryElement(const ELEMENTREF& reference, const SMemoryFrameStats& record)
{
    CElement* element = m_Hub->GetElement(reference);
    if (!element)
        return;
    for (const SMemoryAttribute& attribute : kMemoryAttributes)
    {
        // The averages are the two float attributes and must be stored with SetFloat. Everything
        // else goes through SetLong.
        if (attribute.m_Figure == EFigure::AverageAllocs || attribute.m_Figure == EFigure::AverageFrees)
        {
            const FLOAT value =
                attribute.m_Figure == EFigure::AverageAllocs ? record.m_AverageAllocs : record.m_AverageFrees;
            element->SetFloat(attribute.m_Name.AsKey(), &value);
            continue;
        }
        const INT32 value = IntegerFigure(record, attribute.m_Figure);
        element->SetLong(attribute.m_Name.AsKey(), &value);
    }
}

void CPerformanceMonitor::Reset()
{
    // The pool counters themselves are not restarted here, so the next Advance measures them
    // against zero and books their whole totals on one push. The frame count runs on.
    m_HeapRecord = SMemoryFrameStats();
    m_PoolRecord = SMemoryFrameStats();
    GetSystemHeapStats().Reset();
}

void CPerformanceMonitor::Update()
{
    ++m_FrameCount;
    // Both sets of counters are copied before any element is written, so whatever the writes below
    // allocate falls into the next push's figures.
    const SMemoryStats heap = GetSystemHeapStats();
    SMemoryStats pools;
    {
        CPoolManager& manager = GetGlobalPoolManager();
        // The lock covers just the summing over the pools and is released before the element
        // writes.
        std::lock_guard lock(manager.GetLock());
        manager.AccumulatePoolStats(pools);
    }
    m_HeapRecord.Advance(heap);
    m_PoolRecord.Advance(pools);
    WriteMemoryElement(m_Heap, m_HeapRecord);
    WriteMemoryElement(m_Pool, m_PoolRecord);
    if (CElement* performance = m_Hub->GetElement(m_Performance))
        performance->SetLong(kFrameCount.AsKey(), &m_FrameCount);
}

void CPerformanceMonitor::OnFocusPushed(int32_t, void*, void* userData)
{
    static_cast<CPerformanceMonitor*>(userData)->Update();
}

void CPerformanceMonitor::OnElementCreated(CElement* element, void* userData)
{
    // The list does not own its elements. Its pointers stay usable because OnElementDeleted
    // removes each one as the hub reports its deletion.
    static_cast<CPerformanceMonitor*>(userData)->m_Elements.push_back(element);
}

void CPerformanceMonitor::OnElementDeleted(CElement* element, void* userData)
{
    TVector<CElement*>& elements = static_cast<CPerformanceMonitor*>(userData)->m_Elements;
    // Erasing keeps the order of the others. An element that is not in the list is passed over.
    const auto found = std::find(elements.begin(), elements.end(), element);
    if (found != elements.end())
        elements.erase(found);
}
} // namespace Vireo
