#include "Kernel/VRPerformanceMonitor.h"

#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRKernel.h"

#include <algorithm>

namespace Vireo
{
namespace
{
constexpr uint32_t kPerformanceKey = NClassName::k_performance;
constexpr uint32_t kMemoryKey = NClassName::k_memory;
} // namespace

CPerformanceMonitor::CPerformanceMonitor(CKernel* kernel) : m_Kernel(kernel), m_Hub(kernel->GetElementHub())
{
    kernel->AddNotify(CKernel::NOTIFY_FOCUS_PUSHED, &CPerformanceMonitor::OnFocusPushed, this, -1);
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
    if (CElement* performance = m_Hub->GetElement(m_Performance))
        performance->SetLong(NAttributeName::performance::k_framecount.AsKey(), &zero);
}

CPerformanceMonitor::~CPerformanceMonitor()
{
    for (const ELEMENTREF reference : {m_Heap, m_Pool, m_Performance})
        m_Hub->DeleteElement(reference);
    m_Kernel->RemoveNotify(CKernel::NOTIFY_FOCUS_PUSHED, &CPerformanceMonitor::OnFocusPushed, this, -1);
    if (m_Trigger)
    {
        m_Hub->UnregisterCreationTrigger(&kPerformanceKey, m_Trigger);
        m_Hub->UnregisterCreationTrigger(&kMemoryKey, m_Trigger);
    }
    VRDestroy(m_Trigger);
}

ELEMENTREF CPerformanceMonitor::CreateStatisticsElement(uint32_t classKey)
{
    const CElement* element = m_Hub->CreateElement(&classKey, -1);
    return element ? element->GetId() : ELEMENTREF(-1);
}

void CPerformanceMonitor::Update()
{
    ++m_FrameCount;
    if (CElement* performance = m_Hub->GetElement(m_Performance))
        performance->SetLong(NAttributeName::performance::k_framecount.AsKey(), &m_FrameCount);
}

void CPerformanceMonitor::OnFocusPushed(int32_t, void*, void* userData)
{
    static_cast<CPerformanceMonitor*>(userData)->Update();
}

void CPerformanceMonitor::OnElementCreated(CElement* element, void* userData)
{
    static_cast<CPerformanceMonitor*>(userData)->m_Elements.push_back(element);
}

void CPerformanceMonitor::OnElementDeleted(CElement* element, void* userData)
{
    TVector<CElement*>& elements = static_cast<CPerformanceMonitor*>(userData)->m_Elements;
    const auto found = std::find(elements.begin(), elements.end(), element);
    if (found != elements.end())
        elements.erase(found);
}
} // namespace Vireo
