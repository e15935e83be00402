#pragma once
#include "Kernel/VRPresentation.h"

#include <atomic>
#include <cstdint>

namespace Vireo
{
class CKernel;
}

// A presentation the game has loaded. It is updated and drawn only while its
// running flag is set; its clock (milliseconds) stands still otherwise.
class CGuiPresentation final : public Vireo::CPresentation
{
public:
    CGuiPresentation(Vireo::CKernel* kernel, const char* name);
    // Takes itself out of the kernel.
    ~CGuiPresentation() override;

    void SetRunning(bool running) { m_running.store(running, std::memory_order_relaxed); }
    bool IsRunning() const { return m_running.load(std::memory_order_relaxed); }
    int32_t GetClock() const { return m_clock; }
    void SetClock(int32_t clock) { m_clock = clock; }
    bool HaveLayersChanged() const { return m_layersChanged; }
    void SetLayersChanged(bool changed) { m_layersChanged = changed; }

private:
    Vireo::CKernel* m_kernel;
    std::atomic<bool> m_running{false};
    int32_t m_clock = 0;
    bool m_layersChanged = false;
};
