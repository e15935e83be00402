/*
 * Declares the settings and the state machine of an effect component that dims mixers or drives
 * focus controllers. The instance copies a variation when it is built; Start leaves the idle
 * state, and Update moves it through an optional delay, attack, hold and release back to idle.
 */
#pragma once
#include "Game/Effects/EffectComponent.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NSoundLibrary
{
// Declarations are enough here, as shared_ptr accepts incomplete types; the cpp includes the full
// headers.
class IEnvelope;
class IMixerEnvelope;
class CFocusController;
} // namespace NSoundLibrary

// One sound post-effect variation: what it drives and the envelope's shape.
struct SSoundPostEffectVariation
{
    int32_t type = -1;
    int32_t target = -1;
    std::vector<int32_t> targetParams;
    float gain = 0.0f;
    float delay = 0.0f;
    float attack = 0.0f;
    float hold = 0.0f;
    float release = 0.0f;
    bool looping = false;
    // True by default, so the input counts only when the data turns this off.
    bool bypassInput = true;
    float inputMultiplier = 1.0f;
    float distanceMin = 0.0f;
    // With a maximum not above the minimum, as here, distance has no effect.
    float distanceMax = 0.0f;
    float distanceMidWeight = 0.5f;

    // False (not stored) without "type" or "target".
    bool Read(const CPropertyContainer& node);
    float InputCurve(float input) const;
    float DistanceCurve(float distance) const;
};

// An attack-hold-release envelope on mixer attenuation (target 0) or on
// focus controllers (target 1) while the effect plays.
class CECI_SoundPostEffect final : public CEffectComponentInstance
{
public:
    enum EState : int32_t
    {
        STATE_IDLE = 0,
        STATE_DELAY = 1,
        STATE_ATTACK = 2,
        STATE_HOLD = 3,
        STATE_RELEASE = 4,
    };

    explicit CECI_SoundPostEffect(const SSoundPostEffectVariation& variation);
    ~CECI_SoundPostEffect() override;

    bool Start() override;
    void Signal(int32_t signal) override;
    void SetPaused(bool paused) override { m_paused = paused; }
    bool IsPlaying() const override { return m_state != STATE_IDLE; }
    void OnInputChanged(int32_t inputId) override;
    void Update(float frameTime) override;

    int32_t GetState() const { return m_state; }
    float GetPosition() const { return m_position; }
    // The value last given to the targets (before 1 - value for mixers).
    float GetValue() const { return m_value; }
    size_t GetMixerEnvelopeCount() const { return m_mixerEnvelopes.size(); }
    size_t GetFocusControllerCount() const { return m_focusControllers.size(); }

private:
    void AcquireTargets();
    void ReleaseTargets();
    void ApplyValue();
    void ReportFirstPlay() const;

    SSoundPostEffectVariation m_variation;
    std::shared_ptr<NSoundLibrary::IEnvelope> m_envelope;
    int32_t m_state = STATE_IDLE;
    bool m_paused = false;
    // Time along the whole envelope, up to attack + hold + release, whereas m_time counts within
    // one state.
    float m_position = 0.0f;
    // Starts at -hold when a looping run is released, so that the hold is played before the
    // release is timed.
    float m_time = 0.0f;
    float m_input = 1.0f;
    float m_value = 0.0f;
    std::vector<std::shared_ptr<NSoundLibrary::IMixerEnvelope>> m_mixerEnvelopes;
    std::vector<std::shared_ptr<NSoundLibrary::CFocusController>> m_focusControllers;
};

class CECD_SoundPostEffect final
    : public TEffectComponentDescription<SSoundPostEffectVariation, CECI_SoundPostEffect>
{
public:
    using TEffectComponentDescription::TEffectComponentDescription;
};
