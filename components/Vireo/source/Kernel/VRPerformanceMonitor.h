#pragma once

#include "Kernel/VRKernelSTL.h"
#include "Kernel/VRTypes.h"

#include <cstdint>

namespace Vireo
{
class CElement;
class CElementHub;
class CKernel;
struct CElementCreationTriggers;

// Keeps the runtime's own statistics elements: one "performance" element
// with the count of focus pushes and two "memory" elements (system heap and
// pool manager). It counts on every kernel focus push.
class CPerformanceMonitor
{
public:
    explicit CPerformanceMonitor(CKernel* kernel);
    ~CPerformanceMonitor();
    CPerformanceMonitor(const CPerformanceMonitor&) = delete;
    CPerformanceMonitor& operator=(const CPerformanceMonitor&) = delete;

    void Update();

    int32_t GetFrameCount() const { return m_FrameCount; }
    // Live elements of the classes "performance" and "memory".
    const TVector<CElement*>& GetElements() const { return m_Elements; }
    const ELEMENTREF& GetPerformanceElement() const { return m_Performance; }
    const ELEMENTREF& GetHeapElement() const { return m_Heap; }
    const ELEMENTREF& GetPoolElement() const { return m_Pool; }

private:
    static void OnFocusPushed(int32_t kind, void* data, void* userData);
    static void OnElementCreated(CElement* element, void* userData);
    static void OnElementDeleted(CElement* element, void* userData);
    ELEMENTREF CreateStatisticsElement(uint32_t classKey);

    CKernel* m_Kernel;
    CElementHub* m_Hub;
    CElementCreationTriggers* m_Trigger = nullptr;
    TVector<CElement*> m_Elements;
    ELEMENTREF m_Heap = ELEMENTREF(-1);
    ELEMENTREF m_Pool = ELEMENTREF(-1);
    ELEMENTREF m_Performance = ELEMENTREF(-1);
    int32_t m_FrameCount = 0;
};
} // namespace Vireo
