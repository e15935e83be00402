/*
 * Keeps two independent stores of tiredness and drives the sound of a held breath. Update ages the
 * hold, penalty and aim-start timers and lets m_value decay within the range of the stance's
 * layer; GetSwayFactor then combines that value with the timers without changing them.
 * StartHoldBreath opens a hold, and EndHold turns its length into the penalty timer that blocks
 * the next one. UpdateBreathSound reads the same hold state, so it reflects whatever Update last
 * left there. The camping half shares nothing with this: AccumulateCamping adds distance and time
 * and compares them with limits that ResetLimits derives from the settings and ExtendLimits moves
 * up.
 */
#include "Game/Player/Fatigue.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/Scalar.h"
#include "SoundLibrary/FocusSystem.h"
#include "SoundLibrary/SModUser.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundModule.h"

#include <algorithm>
#include <cmath>

namespace
{
void ReadFatigueFloat(const CPropertyContainer& container, const char* name, float& out)
{
    container.GetFloat(MakeKeyFromString(name), out);
}

void ReadLayer(const CPropertyContainer& entry, CFatigue::SLayer& layer)
{
    ReadFatigueFloat(entry, "min_fatigue", layer.minFatigue);
    ReadFatigueFloat(entry, "max_fatigue", layer.maxFatigue);
    ReadFatigueFloat(entry, "penalty_decrease", layer.penaltyDecrease);
    ReadFatigueFloat(entry, "aim_start_increase", layer.aimStartIncrease);
    ReadFatigueFloat(entry, "aim_start_stabilizing_time", layer.aimStartStabilizingTime);
    ReadFatigueFloat(entry, "hold_breath_time", layer.holdBreathTime);
    ReadFatigueFloat(entry, "hold_breath_gain", layer.holdBreathGain);
    ReadFatigueFloat(entry, "hold_breath_penalty", layer.holdBreathPenalty);
    // Both are divisors.
    if (layer.aimStartStabilizingTime < 0.0f)
        layer.aimStartStabilizingTime = 1.0f;
    // Zero passes this check and is left to ShareOf, which answers 1: a hold in such a layer ends
    // at the first Update in which time passes, with the full penalty.
    if (layer.holdBreathTime < 0.0f)
        layer.holdBreathTime = 4000.0f;
}

// A share of a span that may be 0: an empty span counts as used up.
float ShareOf(float part, float whole) { return whole > 0.0f ? SaturateF(part / whole) : 1.0f; }
} // namespace

void CFatigue::Load(const CPropertyContainer& container)
{
    ReadFatigueFloat(container, "hold_breath_cool_down_time", m_holdBreathCoolDownTime);
    const uint32_t soundKey = MakeKeyFromString("sound_description");
    if (container.GetEntryKind(soundKey) == CPropertyContainer::kEntryChild)
    {
        const CPropertyContainer& sound = container.GetChild(soundKey);
        NGameSoundLibrary::LoadSoundDescription(sound, m_breathSound.description);
        sound.GetInt(MakeKeyFromString("timeline_var_id"), m_breathSound.timelineVarId);
        ReadFatigueFloat(sound, "trigger_threshold", m_breathSound.triggerThreshold);
    }
    const uint32_t listKey = MakeKeyFromString("fatigue_data_layers");
    // The cool-down time and the sound are read before this return, so a definition without layers
    // still sets them.
    if (container.GetEntryKind(listKey) != CPropertyContainer::kEntryChild)
        return;
    const CPropertyContainer& list = container.GetChild(listKey);
    for (auto at = list.FirstChild(); at != list.End(); at = list.NextChild(at))
    {
        const CPropertyContainer& entry = list.ChildAt(at);
        int32_t layer = -1;
        // Two entries for the same layer both apply: the later one overwrites the keys it carries
        // and leaves the rest from the earlier one.
        if (entry.GetInt(MakeKeyFromString("layer"), layer) && IsLayer(layer))
            ReadLayer(entry, EditLayer(layer));
    }
}

CFatigue::~CFatigue() = default;

std::shared_ptr<NSoundLibrary::ISoundInstance> CFatigue::CreateBreathSound(int32_t bankId, int32_t soundId) const
{
    return NSoundLibrary::CreateUserSound(bankId, soundId);
}

void CFatigue::SetBreathFocus()
{
    const NGameSoundLibrary::SSoundDescription& sound = m_breathSound.description;
    // A focusVariableId of -1 means the sound has no focus parameter, so there is nothing to feed.
    if (!m_breathInstance || sound.focusVariableId == -1)
        return;
    NSoundLibrary::CSMod_Root* root = NSoundLibrary::CSMod_Root::GetInstance();
    if (root)
        m_breathInstance->SetParameterValue(sound.focusVariableId,
                                            root->GetFocusSystem().GetFocusValue(sound.focusTargetId));
}

void CFatigue::StopBreathSound()
{
    if (!m_breathInstance)
        return;
    // KeyOff lets the sound run on to its own end, which is why the leaving state waits for
    // IsPlaying to turn false before it is done.
    if (m_breathSound.timelineVarId == -1)
        m_breathInstance->Stop(true);
    else
        m_breathInstance->KeyOff(m_breathSound.timelineVarId);
}

void CFatigue::SetBreathSoundState(int32_t state)
{
    if (state == m_breathState)
        return;
    // The state changes even when no sound can be made. Playing with a null instance is therefore
    // a valid state, and a missing sound is not tried again in every frame of the hold.
    m_breathState = state;
    const NGameSoundLibrary::SSoundDescription& sound = m_breathSound.description;
    switch (state)
    {
    case E_BREATH_IDLE:
        m_breathInstance.reset();
        break;
    case E_BREATH_PLAYING:
        if (!sound.IsUsable())
            break;
        m_breathInstance = CreateBreathSound(sound.soundBankId, sound.soundId);
        // The focus value goes in before Start, so that the sound begins with it.
        SetBreathFocus();
        if (m_breathInstance)
            m_breathInstance->Start();
        break;
    case E_BREATH_LEAVING:
        StopBreathSound();
        break;
    default:
        break;
    }
}

void CFatigue::UpdateBreathSound()
{
    // The states run idle, playing, leaving, done and back to idle, at most one step a call. With
    // the default threshold of -1 a hold time of 0 already passes the test, so the sound starts at
    // the first call that sees a hold.
    const bool holding = m_aiming && m_holdingBreath;
    switch (m_breathState)
    {
    case E_BREATH_IDLE:
        if (holding && m_holdTime > m_breathSound.triggerThreshold)
            SetBreathSoundState(E_BREATH_PLAYING);
        break;
    case E_BREATH_PLAYING:
        if (!holding)
            SetBreathSoundState(E_BREATH_LEAVING);
        break;
    case E_BREATH_LEAVING:
        // A null instance counts as finished; otherwise a hold without a sound would stay in the
        // leaving state.
        if (!m_breathInstance || !m_breathInstance->IsPlaying())
            m_breathState = E_BREATH_DONE;
        break;
    default:
        m_breathState = E_BREATH_IDLE;
        m_breathInstance.reset();
        break;
    }
    SetBreathFocus();
}

void CFatigue::EndHold(const SLayer& layer)
{
    m_holdingBreath = false;
    // The penalty grows with the share of the hold used: 2 s of a possible 4 s with a cool-down of
    // 10 s gives 10 * 0.5 = 5 s.
    m_penaltyTimer = ShareOf(m_holdTime, layer.holdBreathTime) * m_holdBreathCoolDownTime;
}

void CFatigue::Update(int32_t layerIndex, float dt, bool aiming, bool release)
{
    if (!IsLayer(layerIndex))
        return;
    const SLayer& layer = GetLayer(layerIndex);
    if (m_holdingBreath)
    {
        // The hold ages before the release test further down, so a hold that runs out in this
        // frame has already ended there and is not ended twice.
        m_holdTime += dt;
        if (m_holdTime > layer.holdBreathTime)
            EndHold(layer);
    }
    else if (m_penaltyTimer > 0.0f)
        m_penaltyTimer -= dt;
    if (m_aimStartTimer > 0.0f)
        m_aimStartTimer -= dt;
    // Only the change from not aiming to aiming starts the timer. It is set after the countdown
    // above, so the first frame of an aim has the full time.
    if (aiming && !m_aiming)
    {
        m_aiming = true;
        m_aimStartTimer = layer.aimStartStabilizingTime;
    }
    else if (!aiming && m_aiming)
    {
        m_aiming = false;
        m_aimStartTimer = 0.0f;
    }
    if (m_holdingBreath && release)
        EndHold(layer);
    // A change of stance pulls the value into the new layer's range at once. The inner max keeps
    // the upper bound from falling below the lower one, which std::clamp requires. With a range of
    // 1 to 3 and a decrease of 0.5, a value of 2 becomes 1.95 after 0.1 s.
    m_value = std::clamp(m_value - dt * layer.penaltyDecrease, layer.minFatigue,
                         std::max(layer.minFatigue, layer.maxFatigue));
}

float CFatigue::GetSwayFactor(int32_t layerIndex) const
{
    if (!IsLayer(layerIndex))
        return std::max(m_value, 0.0f);
    const SLayer& layer = GetLayer(layerIndex);
    float factor = m_value;
    // The square root keeps the rise high at first and drops it quickly at the end: with 0.5 s of
    // 2 s left the share is 0.25, and half of the increase still applies.
    if (m_aimStartTimer > 0.0f)
        factor += std::sqrt(ShareOf(m_aimStartTimer, layer.aimStartStabilizingTime)) * layer.aimStartIncrease;
    if (m_holdingBreath)
    {
        // The full gain in the middle of the hold, none at its ends.
        const float e = (ShareOf(m_holdTime, layer.holdBreathTime) - 0.5f) * 2.0f;
        // After 1 s of a 4 s hold the share is 0.25, e is -0.5 and 0.75 of the gain is taken off.
        factor -= (1.0f - e * e) * layer.holdBreathGain;
    }
    else if (m_penaltyTimer > 0.0f)
    {
        // An empty cool-down means no penalty here, the opposite of what ShareOf answers for an
        // empty span.
        const float share =
            m_holdBreathCoolDownTime > 0.0f ? SaturateF(m_penaltyTimer / m_holdBreathCoolDownTime) : 0.0f;
        const float penalty = std::clamp(share * layer.holdBreathPenalty + layer.minFatigue, layer.minFatigue,
                                         std::max(layer.minFatigue, layer.maxFatigue));
        // The penalty is a floor and is not added: a tired player whose factor is already higher
        // feels no extra sway from it.
        factor = std::max(factor, penalty);
    }
    return std::max(factor, 0.0f);
}

void CFatigue::UpdateLayer(int32_t layer, float amount)
{
    if (!IsLayer(layer))
        return;
    // Taking the maximum keeps repeated calls from adding up. The layer's upper bound is not
    // applied here but by the clamp of the next Update.
    m_value = std::max(m_value, GetLayer(layer).minFatigue + amount);
}

bool CFatigue::StartHoldBreath()
{
    if (m_holdingBreath || m_penaltyTimer > 0.0f)
        return false;
    m_holdTime = 0.0f;
    m_holdingBreath = true;
    return true;
}

void CFatigue::StopHoldBreath(int32_t layer)
{
    // With an unknown layer the hold stays active, since the penalty needs that layer's hold time.
    if (m_holdingBreath && IsLayer(layer))
        EndHold(GetLayer(layer));
}

void CFatigue::LoadCamping(const CPropertyContainer& container)
{
    ReadFatigueFloat(container, "fatigue_incr_per_meter", m_camping.fatigueIncrPerMeter);
    ReadFatigueFloat(container, "fatigue_max", m_camping.fatigueMax);
    ReadFatigueFloat(container, "fatigue_warning_at", m_camping.fatigueWarningAt);
    ReadFatigueFloat(container, "fatigue_extend", m_camping.fatigueExtend);
    ReadFatigueFloat(container, "tiredness_incr_per_second", m_camping.tirednessIncrPerSecond);
    ReadFatigueFloat(container, "tiredness_max", m_camping.tirednessMax);
    ReadFatigueFloat(container, "tiredness_warning_at", m_camping.tirednessWarningAt);
    ReadFatigueFloat(container, "tiredness_extend", m_camping.tirednessExtend);
    ResetLimits();
}

CFatigue::SCampingStep CFatigue::AccumulateCamping(float distance, float dt)
{
    SCampingStep step;
    const float added = distance * m_camping.fatigueIncrPerMeter;
    const float fatigueBefore = m_campingFatigue;
    m_campingFatigue += added;
    m_totalFatigueAdded += added;
    // True only in the step that crosses the level: from 7990 to 8010 with a warning at 8000. The
    // limit test below has no such memory and stays true in every later step until the limits move
    // or the values are reset.
    step.fatigueWarning = fatigueBefore <= m_fatigueWarning && m_campingFatigue > m_fatigueWarning;
    const float tirednessBefore = m_tiredness;
    m_tiredness += dt * m_camping.tirednessIncrPerSecond;
    step.tirednessWarning = tirednessBefore <= m_tirednessWarning && m_tiredness > m_tirednessWarning;
    step.limitReached = m_campingFatigue > m_fatigueLimit || m_tiredness > m_tirednessLimit;
    return step;
}

void CFatigue::Rest()
{
    // The total of fatigue added is left alone, so it runs on over several outings.
    m_campingFatigue = 0.0f;
    m_tiredness = 0.0f;
    ResetLimits();
}

void CFatigue::ResetLimits()
{
    m_fatigueLimit = m_camping.fatigueMax;
    // A level the definition leaves out is the limit itself.
    m_fatigueWarning = m_camping.fatigueWarningAt == kNoWarning ? m_camping.fatigueMax : m_camping.fatigueWarningAt;
    m_tirednessLimit = m_camping.tirednessMax;
    m_tirednessWarning =
        m_camping.tirednessWarningAt == kNoWarning ? m_camping.tirednessMax : m_camping.tirednessWarningAt;
}

void CFatigue::ExtendLimits()
{
    // Warning and limit move by the same amount and keep their distance. Once the warning level
    // lies above the current value again, it can be crossed and reported a second time.
    m_fatigueLimit += m_camping.fatigueExtend;
    m_fatigueWarning += m_camping.fatigueExtend;
    m_tirednessLimit += m_camping.tirednessExtend;
    m_tirednessWarning += m_camping.tirednessExtend;
}
