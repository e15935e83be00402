#pragma once

#include "Kernel/VRKernelSTL.h"
#include "Kernel/VRTypes.h"

#include <cstdint>

namespace Vireo
{
struct SMemoryStats;

// Per-notification figures of one allocator, as the monitor shows them.
struct SMemoryFrameStats
{
    int32_t m_CurrentUsage = 0;
    int32_t m_LastCallsAlloc = 0;
    int32_t m_LastCallsFree = 0;
    int32_t m_LastBytesAlloc = 0;
    int32_t m_LastBytesFree = 0;
    float m_AverageAllocs = 0.0f;
    float m_AverageFrees = 0.0f;
    int32_t m_AllocsThisFrame = 0;
    int32_t m_FreesThisFrame = 0;
    int32_t m_BytesAllocatedThisFrame = 0;
    int32_t m_BytesFreedThisFrame = 0;
    int32_t m_MaxAllocsPerFrame = 0;
    int32_t m_MaxBytesPerFrame = 0;

    // Takes in the counters as they stand now.
    void Advance(const SMemoryStats& stats);
};

class CElement;
class CElementHub;
class CKernel;
struct CElementCreationTriggers;

// Keeps the runtime's own statistics elements: one "performance" element
// with the count of focus pushes and two "memory" elements (system heap and
// pool manager). It counts on every kernel focus push, so "per frame" means
// per push. Each written attribute of index N carries its display label in
// the string attribute "VRCounterName<N>".
class CPerformanceMonitor
{
public:
    explicit CPerformanceMonitor(CKernel* kernel);
    ~CPerformanceMonitor();
    CPerformanceMonitor(const CPerformanceMonitor&) = delete;
    CPerformanceMonitor& operator=(const CPerformanceMonitor&) = delete;

    void Update();
    // Clears both records and the system heap's resettable counters.
    void Reset();

    int32_t GetFrameCount() const { return m_FrameCount; }
    // Live elements of the classes "performance" and "memory".
    const TVector<CElement*>& GetElements() const { return m_Elements; }
    const ELEMENTREF& GetPerformanceElement() const { return m_Performance; }
    const ELEMENTREF& GetHeapElement() const { return m_Heap; }
    const ELEMENTREF& GetPoolElement() const { return m_Pool; }
    const SMemoryFrameStats& GetHeapRecord() const { return m_HeapRecord; }
    const SMemoryFrameStats& GetPoolRecord() const { return m_PoolRecord; }

private:
    static void OnFocusPushed(int32_t kind, void* data, void* userData);
    static void OnElementCreated(CElement* element, void* userData);
    static void OnElementDeleted(CElement* element, void* userData);
    ELEMENTREF CreateStatisticsElement(uint32_t classKey);
    void WriteMemoryElement(const ELEMENTREF& reference, const SMemoryFrameStats& record);
    void LabelMemoryElement(const ELEMENTREF& reference, const char* prefix);

    CKernel* m_Kernel;
    CElementHub* m_Hub;
    CElementCreationTriggers* m_Trigger = nullptr;
    TVector<CElement*> m_Elements;
    ELEMENTREF m_Heap = ELEMENTREF(-1);
    ELEMENTREF m_Pool = ELEMENTREF(-1);
    ELEMENTREF m_Performance = ELEMENTREF(-1);
    SMemoryFrameStats m_HeapRecord;
    SMemoryFrameStats m_PoolRecord;
    int32_t m_FrameCount = 0;
};
} // namespace Vireo
