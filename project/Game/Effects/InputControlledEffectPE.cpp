/*
 * Runs an effect from a decaying input value through a small state machine. Events or direct calls
 * set m_input; Update smooths and decays it, then compares the smoothed value with the thresholds
 * and the time in the state. EnterState does the work of a change, such as starting or stopping
 * the effect, while Reset goes straight back to idle. The lock guards the input values; Reset does
 * not take it, so its callers here hold it first.
 */
#include "Game/Effects/InputControlledEffectPE.h"

#include "Base/PropertyContainer.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/World/WorldEventData.h"

#include <algorithm>

namespace
{
uint32_t InputKey(const char* name) { return CPropertyContainer::MakeKey(name); }

void StopAndDropEffect(std::shared_ptr<CEffect>& effect)
{
    // An effect that has already stopped is not stopped again; the reference is dropped either
    // way.
    if (effect && effect->GetState() != CEffect::STATE_STOPPED)
        effect->Stop(true);
    effect.reset();
}
} // namespace

CInputControlledEffectPE::CInputControlledEffectPE() = default;

CInputControlledEffectPE::~CInputControlledEffectPE() { StopAndDropEffect(m_effect); }

void CInputControlledEffectPE::SetProperties(const CPropertyContainer& node)
{
    int32_t value = 0;
    // A node without the key leaves the current enabled state alone.
    if (node.GetInt(InputKey("enabled"), value))
        SetEnabled(value != 0);
    CSendEvent::LoadAndSubscribe(m_enableEvents, InputKey("enable_event"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_disableEvents, InputKey("disable_event"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_inputEvents, InputKey("input_value_event"), this, "", node);
    node.GetInt(InputKey("effect_id"), m_effectId);
    node.GetFloat(InputKey("threshold_enter"), m_thresholdEnter);
    node.GetFloat(InputKey("threshold_exit"), m_thresholdExit);
    node.GetFloat(InputKey("state_idle_min_dt"), m_idleMin);
    node.GetFloat(InputKey("state_pending_hold_min_dt"), m_pendingHoldMin);
    node.GetFloat(InputKey("state_hold_min_dt"), m_holdMin);
    node.GetFloat(InputKey("state_pending_release_min_dt"), m_pendingReleaseMin);
}

void CInputControlledEffectPE::SetInput(float value)
{
    std::lock_guard lock(m_lock);
    m_input = value;
}

float CInputControlledEffectPE::GetInput() const
{
    std::lock_guard lock(m_lock);
    return m_input;
}

float CInputControlledEffectPE::GetSmoothedInput() const
{
    std::lock_guard lock(m_lock);
    return m_smoothed;
}

void CInputControlledEffectPE::HandleEvent(CEventChannel* channel, void* data)
{
    // The tests are separate, so a channel in both the enable and disable lists ends up disabled.
    if (m_enableEvents.Contains(channel))
        SetEnabled(true);
    if (m_disableEvents.Contains(channel))
        SetEnabled(false);
    // An event with no float payload leaves the input as it was.
    if (m_inputEvents.Contains(channel))
        if (const float* value = GetWorldEventData<float>(data))
            SetInput(*value);
}

bool CInputControlledEffectPE::EffectActive() const
{
    return m_effect && m_effect->GetState() != CEffect::STATE_STOPPED;
}

void CInputControlledEffectPE::Reset()
{
    // Runs with m_lock held, so it must not call the locking accessors such as SetInput: a
    // std::mutex cannot be taken twice by one thread.
    StopAndDropEffect(m_effect);
    m_state = STATE_IDLE;
    m_input = 0.0f;
    m_smoothed = 0.0f;
    m_time = 0.0f;
}

void CInputControlledEffectPE::EnterState(int32_t state)
{
    // Entering the current state again does nothing and does not restart m_time.
    if (state == m_state)
        return;
    if (state == STATE_PENDING_HOLD && m_state != STATE_IDLE)
        return;
    m_state = state;
    m_time = 0.0f;
    switch (state)
    {
    case STATE_IDLE:
        StopAndDropEffect(m_effect);
        m_input = 0.0f;
        m_smoothed = 0.0f;
        break;
    case STATE_STARTING:
        StopAndDropEffect(m_effect);
        // The old effect is gone by now, so without an effect system m_effect stays empty while
        // the states still advance.
        if (CEffectSystem* effects = CEffectSystem::GetInstance())
            m_effect = effects->GetEffect(m_effectId);
        if (m_effect)
        {
            // Placed before Start so that the effect begins at this object's transform.
            m_effect->SetTransform(m_transform);
            m_effect->Start();
        }
        break;
    case STATE_RELEASING:
        // The reference is kept, so Update can watch the effect until it reports stopped and then
        // reset.
        if (EffectActive())
            m_effect->Stop(false);
        break;
    default:
        break;
    }
}

bool CInputControlledEffectPE::Update(float dt)
{
    if (!m_enabled)
        return false;
    float smoothed = 0.0f;
    {
        std::lock_guard lock(m_lock);
        if (dt > 0.0f)
        {
            // Smoothing is a step per update, not per second: input 1 and smoothed 0 give 0.75.
            // The input then decays by time, so at dt 0.1 it falls from 1 to 0.6, and it stops at
            // 0 without changing sign. A sender has to repeat its value to hold the effect.
            m_smoothed += (m_input - m_smoothed) * kSmoothing;
            m_input = m_input > 0.0f ? std::max(0.0f, m_input - kInputDecay * dt)
                                     : std::min(0.0f, m_input + kInputDecay * dt);
        }
        // Copied under the lock so that the state tests below can use it without one.
        smoothed = m_smoothed;
    }
    m_time += dt;
    switch (m_state)
    {
    case STATE_IDLE:
        if (m_time >= m_idleMin && smoothed > m_thresholdEnter)
            EnterState(STATE_PENDING_HOLD);
        break;
    case STATE_PENDING_HOLD:
        // The value must stay above the threshold for the whole pending time; one dip resets
        // everything.
        if (!(smoothed > m_thresholdEnter))
        {
            std::lock_guard lock(m_lock);
            Reset();
        }
        else if (m_time >= m_pendingHoldMin)
            EnterState(STATE_STARTING);
        break;
    case STATE_STARTING:
        if (m_time >= m_holdMin)
            EnterState(STATE_HOLD_RESTART);
        break;
    case STATE_HOLD_RESTART:
        // This state lasts one update; passing through it sets m_time back to 0 for holding.
        EnterState(STATE_HOLDING);
        break;
    case STATE_HOLDING:
        // Above the exit threshold, holding and restart alternate, so m_time does not build up. It
        // grows only while the value is low, and release follows once that has lasted
        // m_pendingReleaseMin.
        if (smoothed <= m_thresholdExit)
        {
            if (m_time >= m_pendingReleaseMin)
                EnterState(STATE_RELEASING);
        }
        else
            EnterState(STATE_HOLD_RESTART);
        break;
    case STATE_RELEASING:
        if (EffectActive())
        {
            if (m_time > m_idleMin && smoothed > m_thresholdEnter)
                EnterState(STATE_PENDING_HOLD);
        }
        else
        {
            std::lock_guard lock(m_lock);
            Reset();
        }
        break;
    default:
        break;
    }
    return true;
}

void CInputControlledEffectPE::SetEnabled(bool enabled)
{
    std::lock_guard lock(m_lock);
    CGameObject::SetEnabled(enabled);
    // Keeps a repeated enable from requesting another update and a repeated disable from resetting
    // again.
    if (uint8_t(enabled ? 1 : 0) == m_enabled)
        return;
    m_enabled = enabled ? 1 : 0;
    if (enabled)
        RequestUpdate();
    else if (m_state != STATE_IDLE)
        Reset();
}

void CInputControlledEffectPE::SetTransform(const CMatrix4f& matrix)
{
    m_transform = matrix;
    // A parent that gives a transform overrides the matrix passed in.
    if (const std::shared_ptr<CGameObject> parent = GetParent())
        parent->GetTransform(m_transform);
    if (m_effect)
        m_effect->SetTransform(m_transform);
}

bool CInputControlledEffectPE::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_transform;
    return true;
}
