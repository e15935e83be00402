/*
 * Moves an optic's zoom between limits, either in fixed steps or smoothly over time. SetZoom and
 * ReadZoomSettings pick the mode through SetSteps or SetContinuous, and ZoomIn and ZoomOut then
 * move the state that GetCurrentZoom reads. Both modes share the four slots of m_values, so
 * setting steps overwrites the continuous values.
 */
#include "Game/Equipment/Item/ZoomHelper.h"

#include "Base/PropertyContainer.h"

#include <algorithm>

namespace
{
uint32_t ZoomKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

// Halves the whole part until it is below 2: 8.9 runs 8, 4, 2, 1 and gives 3. Values under 1, from
// 2^31 up or not a number count as 0 and give 1.
int32_t ZoomBoundExponent(float value)
{
    // The integer part, as the optics tables store whole factors.
    int64_t whole = value >= 1.0f && value < 2147483648.0f ? int64_t(value) : 0;
    int32_t exponent = 0;
    while (whole >= 2)
    {
        whole >>= 1;
        ++exponent;
    }
    return std::max(exponent, 1);
}

void CZoomHelper::SetSteps(const float* steps, size_t count)
{
    m_stepIndex = 0;
    // Factors past the fourth are dropped. A count of 0 leaves m_values untouched and makes
    // IsStepped false.
    m_stepCount = int32_t(std::min<size_t>(count, kMaxSteps));
    for (int32_t index = 0; index < m_stepCount; ++index)
        m_values[index] = steps[index];
}

void CZoomHelper::SetContinuous(float minimum, float maximum, float speed)
{
    // Leaves stepped mode, since IsStepped reads this count.
    m_stepCount = 0;
    m_values[kSpeed] = speed;
    m_values[kMinimum] = float(ZoomBoundExponent(minimum));
    m_values[kMaximum] = float(ZoomBoundExponent(maximum));
    m_values[kCurrent] = m_values[kMinimum];
}

void CZoomHelper::SetZoom(const std::vector<float>& steps, float minimum, float maximum, float speed,
                          const std::string& overlay)
{
    m_overlayId = overlay;
    if (!steps.empty())
    {
        SetSteps(steps.data(), steps.size());
        return;
    }
    SetContinuous(minimum, maximum, speed);
}

void CZoomHelper::ZoomIn(float dt)
{
    if (IsStepped())
    {
        // One call is one step whatever dt is, held at the last index.
        m_stepIndex = std::min(m_stepIndex + 1, m_stepCount - 1);
        return;
    }
    m_values[kCurrent] = std::min(m_values[kCurrent] + m_values[kSpeed] * dt, m_values[kMaximum]);
}

void CZoomHelper::ZoomOut(float dt)
{
    if (IsStepped())
    {
        m_stepIndex = std::max(m_stepIndex - 1, 0);
        return;
    }
    m_values[kCurrent] = std::max(m_values[kCurrent] - m_values[kSpeed] * dt, m_values[kMinimum]);
}

float CZoomHelper::GetCurrentZoom() const { return IsStepped() ? m_values[m_stepIndex] : m_values[kCurrent]; }

void ReadZoomSettings(const CPropertyContainer& settings, CZoomHelper& zoom)
{
    settings.GetString(ZoomKey("overlay_id"), zoom.m_overlayId);
    const uint32_t stepsKey = ZoomKey("zoom_steps");
    // The key's presence alone picks this branch: a value that is no float list gives no steps,
    // and the bounds are not read.
    if (settings.Contains(stepsKey))
    {
        const CPropertyValue::FloatList* steps = settings.GetValue(stepsKey).GetFloatList();
        if (steps)
            zoom.SetSteps(steps->data(), steps->size());
        else
            zoom.SetSteps(nullptr, 0);
        return;
    }
    float minimum = zoom.m_values[CZoomHelper::kMinimum];
    float maximum = zoom.m_values[CZoomHelper::kMaximum];
    float speed = zoom.m_values[CZoomHelper::kSpeed];
    settings.GetFloat(ZoomKey("min_zoom"), minimum);
    settings.GetFloat(ZoomKey("max_zoom"), maximum);
    settings.GetFloat(ZoomKey("zoom_speed"), speed);
    zoom.SetContinuous(minimum, maximum, speed);
}
