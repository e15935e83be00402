#pragma once
#include "Base/PropertyContainerFwd.h"

#include <cstdint>
#include <string>
#include <vector>

// Stepped or continuous zoom of optics. Stepped: up to four fixed factors.
// Continuous: the values hold current, speed, minimum and maximum.
class CZoomHelper
{
public:
    static constexpr int32_t kMaxSteps = 4;
    enum EValue : int32_t
    {
        kCurrent = 0,
        kSpeed = 1,
        kMinimum = 2,
        kMaximum = 3,
    };

    CZoomHelper() = default;
    virtual ~CZoomHelper() = default;

    // An empty step list selects continuous mode with min, max and speed.
    void SetZoom(const std::vector<float>& steps, float minimum, float maximum, float speed,
                 const std::string& overlay);
    void ZoomIn(float dt);
    void ZoomOut(float dt);
    // The stepped factor, or the current continuous value.
    float GetCurrentZoom() const;

    bool IsStepped() const { return m_stepCount > 0; }
    int32_t GetStepIndex() const { return m_stepIndex; }
    int32_t GetStepCount() const { return m_stepCount; }
    float GetValue(int32_t index) const { return m_values[index]; }
    const std::string& GetOverlayId() const { return m_overlayId; }

private:
    friend void ReadZoomSettings(const CPropertyContainer& settings, CZoomHelper& zoom);
    void SetSteps(const float* steps, size_t count);
    void SetContinuous(float minimum, float maximum, float speed);

    int32_t m_stepIndex = 0;
    int32_t m_stepCount = 0;
    float m_values[kMaxSteps] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::string m_overlayId;
};

// "overlay_id", then "zoom_steps" when present, else "min_zoom", "max_zoom"
// and "zoom_speed" (each kept when missing).
void ReadZoomSettings(const CPropertyContainer& settings, CZoomHelper& zoom);

// floor(log2) of the integer part, at least 1: what continuous bounds store.
int32_t ZoomBoundExponent(float value);
