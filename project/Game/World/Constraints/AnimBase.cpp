/*
 * Moves a position between 0 and 1 over time and hands it out eased, for derived movers to turn
 * into a matrix. Events change the state, while Advance, called from the derived Update, does the
 * stepping: ramp, position, ends, shake, then easing. m_position itself stays uneased, and m_total
 * adds up the ramped time that drives the shake. SetProperties has to come before PostLoad, which
 * may start the movement at once; the derived classes restore the saved state after that.
 */
#include "Game/World/Constraints/AnimBase.h"

#include "Base/Debug.h"
#include "Base/Noise.h"
#include "Base/PropertyContainer.h"
#include "Base/Scalar.h"
#include "Game/World/Triggers/TriggerRecord.h"
#include "GameSystem/Saves/SaveManager.h"

#include <cmath>
#include <numbers>

namespace
{
uint32_t MoverKey(const char* name) { return CPropertyContainer::MakeKey(name); }

constexpr float kRampEpsilon = 1e-6f;

// Save record fields.
constexpr uint16_t kPositionField = 0;
constexpr uint16_t kLoopCounterField = 1;
constexpr uint16_t kBackwardField = 2;
constexpr uint16_t kStateField = 3;
constexpr uint16_t kTotalField = 4;
constexpr uint16_t kReservedField = 5;
constexpr uint16_t kRampTimerField = 6;
} // namespace

CAnimBase::CAnimBase() = default;

CAnimBase::~CAnimBase() = default;

void CAnimBase::PostLoad()
{
    CGameObject::PostLoad();
    if (m_moverFlags & kStartAtLoad)
        Start(false);
}

void CAnimBase::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    m_saveInfo.ReadProperties(node);
    m_backward = 0;
    m_loopCounter = 0;

    bool flag = false;
    if (node.GetBool(MoverKey("enabled_from_start"), flag))
        m_moverFlags = uint8_t(flag ? (m_moverFlags | kStartAtLoad) : (m_moverFlags & ~kStartAtLoad));
    node.GetInt(kLoopModeKey, m_loopMode);
    node.GetInt(kLoopCountKey, m_loopCount);
    // Ease and offset come as percentages: 50 becomes 0.5, and values outside 0 to 100 are
    // clamped.
    int32_t ease = 0;
    if (node.GetInt(kEaseKey, ease))
        m_ease = SaturateF(float(ease) / 100.0f);
    float offset = 0.0f;
    if (node.GetFloat(MoverKey("offset"), offset))
        m_startPosition = SaturateF(offset / 100.0f);
    node.GetFloat(kSpeedKey, m_speed);
    node.GetFloat(kSpeedStepKey, m_speedStep);
    node.GetFloat(kAccelerationKey, m_accelerationTime);
    node.GetFloat(kDecelerationKey, m_decelerationTime);
    if (node.GetBool(kShakeKey, flag))
        m_moverFlags = uint8_t(flag ? (m_moverFlags | kShake) : (m_moverFlags & ~kShake));
    node.GetFloat(kShakeFrequencyKey, m_shakeFrequency);
    node.GetFloat(kShakeAmplitudeKey, m_shakeAmplitude);
    node.GetFloat(kShakeRoughnessKey, m_shakeRoughness);

    CSendEvent::LoadAndSubscribe(m_startEvents, MoverKey("start"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_stopEvents, kStopEventKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_reverseEvents, MoverKey("reverse"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_resetEvents, MoverKey("reset"), this, "", node);
    CSendEvent::LoadAndSubscribe(m_speedUpEvents, kSpeedUpEventKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_slowDownEvents, kSlowDownEventKey, this, "", node);
    CSendEvent::Load(m_atStartEvents, kAtStartEventKey, "", node);
    CSendEvent::Load(m_atEndEvents, kAtEndEventKey, "", node);
    CSendEvent::Load(m_onStopEvents, kOnStopEventKey, "", node);

    m_position = m_startPosition;
    m_loopCounter = 0;
}

float CAnimBase::Advance(float dt)
{
    // The step is this tick's time scaled by the ramp. With a 2 s acceleration, the timer at 0.5 s
    // and dt 0.1 s it is 0.1 * 0.5 / 2 = 0.025 s, a quarter of full speed.
    float step = 0.0f;
    switch (m_state)
    {
    case STATE_ACCELERATING:
        m_rampTimer += dt;
        if (m_rampTimer < m_accelerationTime)
            step = dt * m_rampTimer / m_accelerationTime;
        else
        {
            m_state = STATE_RUNNING;
            m_rampTimer = 0.0f;
        }
        break;
    case STATE_DECELERATING:
        m_rampTimer += dt;
        if (m_rampTimer < m_decelerationTime)
            step = dt * (1.0f - m_rampTimer / m_decelerationTime);
        else
            StopNow();
        break;
    case STATE_RUNNING:
        step = dt;
        break;
    default:
        break;
    }
    m_total += step;
    m_position += m_backward ? -step * m_speed : step * m_speed;
    // Has to run before Ease, whose curve is meant for 0 to 1: an overshoot such as 1.03 is first
    // brought back to an end.
    HandleEnds();
    UpdateShake();
    return Ease(m_position);
}

void CAnimBase::HandleEnds()
{
    // The end is reached at exactly 1 but the start only below 0, so a position put at exactly 0
    // does not count as another arrival.
    const bool atEnd = m_position >= 1.0f;
    const bool atStart = m_position < 0.0f;
    if (!atEnd && !atStart)
        return;
    switch (m_loopMode)
    {
    case LOOP:
    {
        ++m_loopCounter;
        m_position = atEnd ? 1.0f : 0.0f;
        const CSendEvent& reached = atEnd ? m_atEndEvents : m_atStartEvents;
        // A count of -1 runs for ever and 0 stops at the first arrival. A count of 2 wraps on the
        // first and second arrival and stops on the third, since 3 > 2, leaving the position at
        // the end it reached.
        if (m_loopCount == 0)
            StopNow();
        else if (m_loopCount != -1 && m_loopCounter > m_loopCount)
        {
            StopNow();
            m_loopCounter = 0;
        }
        else
            m_position = atEnd ? 0.0f : 1.0f;
        reached.Send();
        break;
    }
    case ONE_WAY:
        if (atEnd)
        {
            m_position = 1.0f;
            // The direction flips on arrival and Start leaves it alone in this mode, so the next
            // start runs back the other way.
            m_backward = 1;
            m_atEndEvents.Send();
            m_rampTimer = 0.0f;
            m_state = STATE_STOPPED;
            m_onStopEvents.Send();
        }
        else
        {
            m_position = 0.0f;
            m_backward = 0;
            m_atStartEvents.Send();
            StopNow();
        }
        break;
    case PING_PONG:
        // Each end counts as one arrival. From position 0, a count of 1 goes out and back: the far
        // end makes 1, the near end makes 2, and 2 > 1 stops it.
        ++m_loopCounter;
        m_backward = atEnd ? 1 : 0;
        m_position = atEnd ? 1.0f : 0.0f;
        (atEnd ? m_atEndEvents : m_atStartEvents).Send();
        if (m_loopCount != -1 && m_loopCounter > m_loopCount)
        {
            m_rampTimer = 0.0f;
            m_state = STATE_STOPPED;
            m_onStopEvents.Send();
            m_loopCounter = 0;
        }
        break;
    default:
        break;
    }
}

void CAnimBase::UpdateShake()
{
    if (!(m_moverFlags & kShake))
    {
        m_shake = 0.0f;
        return;
    }
    // m_total stands still while the mover is stopped, so the shake freezes at its last value. A
    // frequency of 2 gives one full sine wave per second of ramped time. The threshold also keeps
    // 1 / roughness below 100 in the noise branch.
    if (m_shakeRoughness <= 0.01f)
        m_shake = m_shakeAmplitude * std::sin(m_total * std::numbers::pi_v<float> * m_shakeFrequency);
    else
        m_shake = m_shakeAmplitude *
                  FractalNoise1D(m_total, 1.0f + 1.0f / m_shakeRoughness, 2.0f, int(m_shakeFrequency) + 1);
    if (std::isnan(m_shake))
        m_shake = 0.0f;
}

float CAnimBase::Ease(float x) const
{
    if (m_ease < 0.01f)
        return x;
    const float a = m_ease * 0.5f;
    const float b = 2.0f * a * (1.0f - a);
    if (x < a)
        return x * x / b;
    if (x < 1.0f - a)
        return a * a / b + (x - a) / (1.0f - a);
    return 1.0f - (1.0f - x) * (1.0f - x) / b;
}

// The slope of Ease at x, so the two must change together. It is zero at both ends and above 1 in
// the middle to make up for them: 1 / 0.75 = 1.33 with m_ease 0.5.
float CAnimBase::EaseVelocity(float x) const
{
    if (m_ease < 0.01f)
        return 1.0f;
    const float a = m_ease * 0.5f;
    const float b = 2.0f * a * (1.0f - a);
    if (x < a)
        return 2.0f * x / b;
    if (x < 1.0f - a)
        return 1.0f / (1.0f - a);
    return 2.0f * (1.0f - x) / b;
}

// The slope of EaseVelocity: with m_ease 0.5 it is 2 / 0.375 = 5.33 in the first ramp, zero in the
// middle and -5.33 in the last ramp.
float CAnimBase::EaseAcceleration(float x) const
{
    if (m_ease < 0.01f)
        return 0.0f;
    const float a = m_ease * 0.5f;
    const float b = 2.0f * a * (1.0f - a);
    if (x < a)
        return 2.0f / b;
    if (x < 1.0f - a)
        return 0.0f;
    return -2.0f / b;
}

void CAnimBase::StopNow()
{
    m_state = STATE_STOPPED;
    m_rampTimer = 0.0f;
    m_onStopEvents.Send();
}

void CAnimBase::StopSmoothly()
{
    if (m_state == STATE_STOPPED)
        return;
    // The same speed on the way down as reached on the way up.
    if (m_state == STATE_ACCELERATING)
        m_rampTimer = m_decelerationTime - m_decelerationTime * m_rampTimer / m_accelerationTime;
    if (m_decelerationTime > kRampEpsilon)
        m_state = STATE_DECELERATING;
    else
        StopNow();
}

void CAnimBase::Start(bool reverse)
{
    if (m_state != STATE_STOPPED)
        return;
    // The other modes go on in the direction HandleEnds left behind.
    if (m_loopMode == LOOP)
        m_backward = reverse ? 1 : 0;
    m_state = m_accelerationTime > kRampEpsilon ? STATE_ACCELERATING : STATE_RUNNING;
    DebugPrintf("%s: started%s\n", GetClassName(), m_backward ? " backward" : "");
    // A derived Update may answer false while stopped, so updates are asked for again here.
    RequestUpdate();
}

void CAnimBase::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // The lists are tested one after another, so a channel found in several of them acts through
    // each, in this order.
    if (m_startEvents.Contains(channel))
        Start(false);
    if (m_stopEvents.Contains(channel))
        StopSmoothly();
    if (m_reverseEvents.Contains(channel))
        Start(true);
    if (m_resetEvents.Contains(channel))
    {
        // State and direction are kept, so a mover under way simply goes on from its start
        // position.
        m_loopCounter = 0;
        m_position = m_startPosition;
    }
    if (m_speedUpEvents.Contains(channel))
        m_speed += m_speedStep;
    if (m_slowDownEvents.Contains(channel))
    {
        const float slower = m_speed - m_speedStep;
        // The speed ends at 0, as a negative one would turn the movement round without m_backward
        // knowing.
        m_speed = slower > 0.0f ? slower : 0.0f;
    }
}

// Lets a stopped mover work out its matrix one time, for as long as nobody sets the bit again.
bool CAnimBase::ConsumeUpdateOnce()
{
    if (!(m_moverFlags & kUpdateOnce))
        return false;
    m_moverFlags = uint8_t(m_moverFlags & ~kUpdateOnce);
    return true;
}

void CAnimBase::SaveState(CSaveContainer& container)
{
    // LoadState reads these field numbers back into the same members, so a number must keep its
    // meaning and type.
    NTriggerRecord::Begin(container, GetObjectId());
    NTriggerRecord::WriteValue(container, kPositionField, m_position);
    NTriggerRecord::WriteValue(container, kLoopCounterField, m_loopCounter);
    NTriggerRecord::WriteValue(container, kBackwardField, m_backward);
    NTriggerRecord::WriteValue(container, kStateField, m_state);
    NTriggerRecord::WriteValue(container, kTotalField, m_total);
    NTriggerRecord::WriteValue(container, kReservedField, m_reserved);
    NTriggerRecord::WriteValue(container, kRampTimerField, m_rampTimer);
    container.EndObject();
}

void CAnimBase::LoadState(CSaveContainer& container)
{
    // Without a record, the values from the description stay in force.
    if (!NTriggerRecord::Open(container, GetObjectId()))
        return;
    NTriggerRecord::ReadValue(container, kPositionField, m_position);
    NTriggerRecord::ReadValue(container, kLoopCounterField, m_loopCounter);
    NTriggerRecord::ReadValue(container, kBackwardField, m_backward);
    uint8_t state = m_state;
    // A state outside the four is not taken.
    if (NTriggerRecord::ReadValue(container, kStateField, state) && state <= STATE_STOPPED)
        m_state = state;
    NTriggerRecord::ReadValue(container, kTotalField, m_total);
    NTriggerRecord::ReadValue(container, kReservedField, m_reserved);
    NTriggerRecord::ReadValue(container, kRampTimerField, m_rampTimer);
    RequestUpdate();
}

// The derived classes call this last in PostLoad, so that saved values replace the start position
// and a start made at load.
void CAnimBase::LoadSavedState()
{
    if (CSaveManagerBase* saves = CSaveManagerBase::GetInstance())
        saves->LoadObject(*this);
}
