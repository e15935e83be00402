/*
 * Runs an attack-hold-release envelope on mixers or focus controllers while an effect plays. Read
 * fills a variation from a property node, and the instance works on its own copy. Start takes the
 * targets, at once or through Update after a delay; Update then steps the state machine, and
 * ApplyValue multiplies envelope, input and distance factors and hands the product to the targets.
 * Playback ends through ReleaseTargets, which sets the mixers back to 1.
 */
#include "Game/Effects/SoundPostEffectComponent.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/Effects/EffectDescription.h"
#include "Game/Effects/Effect.h"
#include "SoundLibrary/FocusSystem.h"
#include "SoundLibrary/Mixer.h"
#include "SoundLibrary/SoundEnvelopes.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/SoundSystemCore.h"

#include <algorithm>
#include <string>

namespace
{
uint32_t PostKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

bool SSoundPostEffectVariation::Read(const CPropertyContainer& node)
{
    if (!node.GetInt(PostKey("type"), type) || !node.GetInt(PostKey("target"), target))
        return false;
    int32_t param = 0;
    // The single id goes in first and the list is appended after it, so a node may use either or
    // both. An id given twice is acquired twice.
    if (node.GetInt(PostKey("target_param"), param))
        targetParams.push_back(param);
    const uint32_t listKey = PostKey("target_params");
    if (node.GetEntryKind(listKey) == CPropertyContainer::kEntryChild)
    {
        const CPropertyContainer& list = node.GetChild(listKey);
        for (auto entry = list.FirstValue(); entry != list.End(); entry = list.NextValue(entry))
            if (list.ValueAt(entry).GetInt(param))
                targetParams.push_back(param);
    }
    node.GetFloat(PostKey("gain"), gain);
    node.GetFloat(PostKey("delay"), delay);
    node.GetFloat(PostKey("attack"), attack);
    node.GetFloat(PostKey("hold"), hold);
    node.GetFloat(PostKey("release"), release);
    int32_t value = 0;
    if (node.GetInt(PostKey("looping"), value))
        looping = value != 0;
    if (node.GetInt(PostKey("bypass_input"), value))
        bypassInput = value != 0;
    node.GetFloat(PostKey("input_multiplier"), inputMultiplier);
    float rolloff = 0.0f;
    if (node.GetFloat(PostKey("distance_rolloff"), rolloff))
    {
        // A rolloff of 0.02 gives a maximum of 50, and the weight of 0.5 makes the falloff a
        // straight line. Zero or less gives a maximum equal to the minimum, which switches
        // attenuation off.
        distanceMin = 0.0f;
        distanceMax = rolloff > 0.0f ? 1.0f / rolloff : 0.0f;
        distanceMidWeight = 0.5f;
    }
    else
    {
        node.GetFloat(PostKey("distance_attenuation_min"), distanceMin);
        node.GetFloat(PostKey("distance_attenuation_max"), distanceMax);
        node.GetFloat(PostKey("distance_attenuation_mid_weight"), distanceMidWeight);
    }
    return true;
}

float SSoundPostEffectVariation::InputCurve(float input) const
{
    const float m = inputMultiplier;
    const float y = m > 0.0f ? std::min(1.0f, m * input) : std::max(0.0f, 1.0f + m * input);
    return y * gain + (1.0f - gain);
}

// Falls from 1 to 0.5 at the middle distance, then to 0 at the maximum. With minimum 10, maximum
// 50 and weight 0.25 the middle is 20, so distance 15 gives 0.75 and 35 gives 0.25.
float SSoundPostEffectVariation::DistanceCurve(float distance) const
{
    if (!(distanceMin < distanceMax) || distance <= distanceMin)
        return 1.0f;
    const float mid = distanceMin + (distanceMax - distanceMin) * distanceMidWeight;
    if (distance < mid)
        return 1.0f - 0.5f * (distance - distanceMin) / (mid - distanceMin);
    // Has to come before the last division: with a weight of 1 the middle equals the maximum and
    // the divisor would be zero.
    if (distance >= distanceMax)
        return 0.0f;
    return 1.0f - (0.5f * (distance - mid) / (distanceMax - mid) + 0.5f);
}

CECI_SoundPostEffect::CECI_SoundPostEffect(const SSoundPostEffectVariation& variation)
    : CEffectComponentInstance(EFFECT_COMPONENT_SOUND_POST_EFFECT), m_variation(variation)
{
    // Other types and targets get no envelope, and ApplyValue then uses 1 in its place.
    if (m_variation.type != 0 || (m_variation.target != 0 && m_variation.target != 1))
        return;
    const float gain = m_variation.gain;
    NSoundLibrary::SMultiSlopedEnvelopeDescription shape;
    shape.startValue = 0.0f;
    // Each slope gives its change: up by gain, flat, down by gain.
    shape.segments = {{0, m_variation.attack, 0.0f, gain}, {0, m_variation.hold, 0.0f, 0.0f},
                      {0, m_variation.release, 0.0f, -gain}};
    m_envelope = NSoundLibrary::CreateMultiSlopedEnvelope(shape);
}

CECI_SoundPostEffect::~CECI_SoundPostEffect() { ReleaseTargets(); }

// Appends to the target lists without clearing them, so a caller that may still hold targets calls
// ReleaseTargets first.
void CECI_SoundPostEffect::AcquireTargets()
{
    m_position = 0.0f;
    if (m_variation.target == 0)
    {
        if (!NSoundLibrary::CSoundSystemCore::HasInstance())
            return;
        const NSoundLibrary::CSoundSystemCore* core = NSoundLibrary::CSoundSystemCore::GetInstance();
        for (const int32_t id : m_variation.targetParams)
        {
            std::shared_ptr<NSoundLibrary::IMixer> mixer;
            core->GetMixer(id, mixer);
            // Ids that yield no mixer or no envelope are skipped, so the list can be shorter than
            // targetParams.
            if (mixer)
                if (std::shared_ptr<NSoundLibrary::IMixerEnvelope> envelope = mixer->CreateEnvelope())
                    m_mixerEnvelopes.push_back(std::move(envelope));
        }
    }
    else if (m_variation.target == 1 && NSoundLibrary::CSMod_Root::HasInstance())
    {
        NSoundLibrary::CFocusSystem& focus = NSoundLibrary::CSMod_Root::GetInstance()->GetFocusSystem();
        for (const int32_t id : m_variation.targetParams)
            if (std::shared_ptr<NSoundLibrary::CFocusController> controller = focus.CreateFocusController(id))
                m_focusControllers.push_back(std::move(controller));
    }
    ReportFirstPlay();
}

void CECI_SoundPostEffect::ReportFirstPlay() const
{
    const CEffectImplementation* effect = GetEffect();
    if (!effect || !effect->TakeFirstReport(GetComponentUid()))
        return;
    std::string targets;
    for (const int32_t id : m_variation.targetParams)
        targets += (targets.empty() ? "" : ", ") + std::to_string(id);
    DebugPrintf("CECI_SoundPostEffect: effect %d drives %zu %s [%s]\n", effect->GetDescription()->GetUid(),
                m_variation.target == 0 ? m_mixerEnvelopes.size() : m_focusControllers.size(),
                m_variation.target == 0 ? "mixer envelopes" : "focus controllers", targets.c_str());
}

void CECI_SoundPostEffect::ReleaseTargets()
{
    // A mixer envelope left at a dip would keep the mixer quiet.
    for (const std::shared_ptr<NSoundLibrary::IMixerEnvelope>& envelope : m_mixerEnvelopes)
        envelope->SetValue(1.0f);
    m_mixerEnvelopes.clear();
    m_focusControllers.clear();
}

// Changes nothing while paused. Without a delay, targets of a run in progress are released before
// new ones are taken; with one, Update does both when the delay is over, so a restarted run keeps
// its old targets until then.
bool CECI_SoundPostEffect::Start()
{
    if (m_paused)
        return IsPlaying();
    m_time = 0.0f;
    if (m_variation.delay <= 0.0f)
    {
        if (m_state != STATE_IDLE)
            ReleaseTargets();
        AcquireTargets();
        m_state = STATE_ATTACK;
    }
    else
        m_state = STATE_DELAY;
    return IsPlaying();
}

void CECI_SoundPostEffect::Signal(int32_t signal)
{
    if (signal == 0)
    {
        if (m_state == STATE_RELEASE)
            return;
        // A looping run stands at the end of its attack and still has its hold to play. With
        // attack 1, hold 2 and release 3 it starts at position 1 and time -2, and ends 5 seconds
        // later at position 6 and time 3.
        m_position = m_variation.attack + (m_variation.looping ? 0.0f : m_variation.hold);
        m_time = m_variation.looping ? -m_variation.hold : 0.0f;
        m_state = STATE_RELEASE;
        // Unless paused, the zero step sends the new position to the targets now, not a frame
        // later.
        Update(0.0f);
        return;
    }
    if (signal == 1 && m_state != STATE_IDLE)
    {
        ReleaseTargets();
        m_state = STATE_IDLE;
    }
}

void CECI_SoundPostEffect::OnInputChanged(int32_t inputId)
{
    const CEffectImplementation* effect = GetEffect();
    if (m_variation.bypassInput || !effect)
        return;
    const auto input = effect->GetInputs().find(inputId);
    // An id the effect does not have leaves the last input in place. A new value counts from the
    // next ApplyValue.
    if (input != effect->GetInputs().end())
        m_input = std::min(1.0f, input->second);
}

// Makes at most one state change per call and drops the time past a boundary. The position is set
// to the boundary itself, so with attack 0.1 and a frame of 0.25 the hold starts at position 0.1.
void CECI_SoundPostEffect::Update(float frameTime)
{
    if (!NSoundLibrary::CSoundSystemCore::HasInstance() || m_paused)
        return;
    switch (m_state)
    {
    case STATE_DELAY:
        m_time += frameTime;
        if (m_time >= m_variation.delay)
        {
            ReleaseTargets();
            AcquireTargets();
            m_time = 0.0f;
            m_state = STATE_ATTACK;
        }
        break;
    case STATE_ATTACK:
        m_time += frameTime;
        m_position += frameTime;
        if (m_time >= m_variation.attack)
        {
            m_position = m_variation.attack;
            m_time = 0.0f;
            m_state = STATE_HOLD;
        }
        break;
    case STATE_HOLD:
        // A looping hold stays at the peak until a signal moves it on.
        if (m_variation.looping)
            break;
        m_time += frameTime;
        if (m_time >= m_variation.hold)
        {
            m_position = m_variation.attack + m_variation.hold;
            m_time = 0.0f;
            m_state = STATE_RELEASE;
        }
        else
            m_position += frameTime;
        break;
    case STATE_RELEASE:
        m_time += frameTime;
        m_position += frameTime;
        if (m_time >= m_variation.release)
        {
            ReleaseTargets();
            m_time = 0.0f;
            m_state = STATE_IDLE;
        }
        break;
    default:
        break;
    }
    if (m_state != STATE_IDLE)
        ApplyValue();
}

void CECI_SoundPostEffect::ApplyValue()
{
    float value = m_envelope ? m_envelope->Evaluate(m_position) : 1.0f;
    if (!m_variation.bypassInput)
        value *= m_variation.InputCurve(m_input);
    const CEffectImplementation* effect = GetEffect();
    if (effect && m_variation.distanceMin < m_variation.distanceMax)
        value *= m_variation.DistanceCurve(NSoundLibrary::GetDistanceToListener(effect->GetPosition()));
    m_value = value;
    // Mixers get the complement: a value of 0.8 sets 0.2, and 0 sets 1.
    for (const std::shared_ptr<NSoundLibrary::IMixerEnvelope>& envelope : m_mixerEnvelopes)
        envelope->SetValue(1.0f - value);
    for (const std::shared_ptr<NSoundLibrary::CFocusController>& controller : m_focusControllers)
        controller->SetTarget(value, 0.0f);
}
