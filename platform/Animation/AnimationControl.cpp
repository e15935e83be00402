/*
 * Runs one bound clip's local time and eases its weight in and out. EaseIn and EaseOut only set
 * the status, fraction and rate; Update advances the fraction, then the time, and tells listeners
 * about finished eases and loop wraps. GetWeight derives the weight on demand from the status, the
 * fraction and a curve, scaled by the master weight.
 */
#include "platform/Animation/AnimationControl.h"

#include "platform/Animation/AnimationBinding.h"
#include "platform/Animation/AnimationClip.h"

#include <algorithm>
#include <cmath>

namespace NPlatform
{
namespace
{
float EvaluateBezier(const float (&p)[4], float t)
{
    // The curve starts at p[0] and ends at p[3]; points 0, 0, 1, 1 give 0.5 at t = 0.5.
    const float u = 1.0f - t;
    return u * u * u * p[0] + 3.0f * u * u * t * p[1] + 3.0f * u * t * t * p[2] + t * t * t * p[3];
}

float InverseEaseDuration(float duration)
{
    // Zero, negative and very short durations take the fixed rate, which avoids dividing by zero.
    return duration > CAnimControl::kMinimumEaseDuration ? 1.0f / duration
                                                         : CAnimControl::kImmediateInverseDuration;
}
} // namespace

CAnimControl::CAnimControl(std::shared_ptr<const SAnimBinding> binding) : m_binding(std::move(binding))
{
    if (m_binding && m_binding->animation)
        m_duration = m_binding->animation->duration;
}

float CAnimControl::GetWeight() const
{
    // The curves count only while an ease runs. Once it is finished the weight is exactly the
    // master weight or 0, whatever the curve's last point.
    switch (m_easeStatus)
    {
    case EASING_IN:
        return m_masterWeight * EvaluateBezier(m_easeInCurve, m_easeFraction);
    case EASING_OUT:
        return m_masterWeight * EvaluateBezier(m_easeOutCurve, m_easeFraction);
    case EASED_OUT:
        return 0.0f;
    case EASED_IN:
    default:
        return m_masterWeight;
    }
}

void CAnimControl::SetEaseInCurve(float p0, float p1, float p2, float p3)
{
    m_easeInCurve[0] = p0;
    m_easeInCurve[1] = p1;
    m_easeInCurve[2] = p2;
    m_easeInCurve[3] = p3;
}

void CAnimControl::SetEaseOutCurve(float p0, float p1, float p2, float p3)
{
    m_easeOutCurve[0] = p0;
    m_easeOutCurve[1] = p1;
    m_easeOutCurve[2] = p2;
    m_easeOutCurve[3] = p3;
}

float CAnimControl::EaseIn(float duration)
{
    // Reversing a running ease-out continues from the weight it reached.
    if (m_easeStatus == EASING_OUT && m_easeFraction != 0.0f)
        m_easeFraction = 1.0f - m_easeFraction;
    else
        m_easeFraction = 0.0f;
    // A fade-out reversed at fraction 0.3 resumes at 0.7, and a duration of 2 then returns 0.6 as
    // the time left. The weight stays continuous only if the two curves mirror each other.
    m_easeInverseDuration = InverseEaseDuration(duration);
    m_easeStatus = EASING_IN;
    return duration * (1.0f - m_easeFraction);
}

float CAnimControl::EaseOut(float duration)
{
    if (m_easeStatus == EASING_IN && m_easeFraction != 0.0f)
        m_easeFraction = 1.0f - m_easeFraction;
    else
        m_easeFraction = 0.0f;
    m_easeInverseDuration = InverseEaseDuration(duration);
    m_easeStatus = EASING_OUT;
    return duration * (1.0f - m_easeFraction);
}

void CAnimControl::AddListener(IAnimControlListener* listener)
{
    // Duplicates are dropped, so a listener is called once per event.
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void CAnimControl::RemoveListener(IAnimControlListener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void CAnimControl::GetFutureTime(float deltaTime, float& localTime, int& loops) const
{
    // Update passes m_localTime itself as the output, so the member must not be read after this
    // line.
    localTime = m_localTime + deltaTime * m_playbackSpeed;
    loops = 0;
    if (m_duration <= 0.0f || !std::isfinite(localTime))
    {
        localTime = 0.0f;
        return;
    }
    // With duration 2, time 5 gives 2 wraps and local time 1, while -0.5 gives -1 and 1.5. A time
    // exactly at the duration wraps to 0.
    const float wraps = std::floor(localTime / m_duration);
    if (wraps == 0.0f)
        return;
    // Clamped first, because converting a float outside int's range is undefined.
    loops = static_cast<int>(std::clamp(wraps, -1.0e6f, 1.0e6f));
    localTime -= wraps * m_duration;
    // Rounding in the subtraction can land slightly outside the clip.
    localTime = std::clamp(localTime, 0.0f, m_duration);
}

void CAnimControl::UpdateEase(float deltaTime)
{
    if (m_easeStatus != EASING_IN && m_easeStatus != EASING_OUT)
        return;
    m_easeFraction += deltaTime * m_easeInverseDuration;
    if (m_easeFraction < 1.0f)
        return;
    // Fraction and status are final before the callbacks, so a listener can start the next ease
    // from inside one.
    m_easeFraction = 1.0f;
    const bool easingIn = m_easeStatus == EASING_IN;
    m_easeStatus = easingIn ? EASED_IN : EASED_OUT;
    // A listener may remove itself.
    const std::vector<IAnimControlListener*> listeners = m_listeners;
    for (IAnimControlListener* listener : listeners)
    {
        if (easingIn)
            listener->EasedIn(*this);
        else
            listener->EasedOut(*this);
    }
}

void CAnimControl::Update(float deltaTime)
{
    // Runs before the time moves, so ease callbacks still see the previous step's local time.
    UpdateEase(deltaTime);
    int loops = 0;
    GetFutureTime(deltaTime, m_localTime, loops);
    if (loops == 0)
        return;
    // Copied after UpdateEase, so changes made by ease callbacks already count; changes made
    // during this round take effect in the next.
    const std::vector<IAnimControlListener*> listeners = m_listeners;
    for (IAnimControlListener* listener : listeners)
    {
        if (loops > 0)
            listener->LoopOverflow(*this, deltaTime, loops);
        else
            listener->LoopUnderflow(*this, deltaTime, loops);
    }
}
} // namespace NPlatform
