#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Game/Sound/SoundDescription.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace NSoundLibrary
{
class ISoundInstance;
}

// The player's two kinds of tiredness. Aim fatigue is a short-term value the
// aim sway grows with: exertion raises it to at least a per-stance floor, it
// decays per stance, jumps when aiming starts and can be held down for a
// while by holding the breath, which leaves a penalty. Camping fatigue
// (distance walked) and tiredness (time out) are long-term: each has a
// warning level and a limit that ends the outing.
class CFatigue
{
public:
    struct SLayer
    {
        float minFatigue = 0.0f;
        float maxFatigue = 0.0f;
        float penaltyDecrease = 0.0f;
        float aimStartIncrease = 0.0f;
        float aimStartStabilizingTime = 0.0f;
        float holdBreathTime = 0.0f;
        float holdBreathGain = 0.0f;
        float holdBreathPenalty = 0.0f;
    };
    // Index = stance: 0 standing, 1 crouched, 2 prone.
    static constexpr int32_t kLayerCount = 3;

    // The camping settings; the warning levels are off (never crossed) until
    // the definition gives them.
    struct SCamping
    {
        float fatigueIncrPerMeter = 1.0f;
        float fatigueMax = 10000.0f;
        float fatigueWarningAt = kNoWarning;
        float fatigueExtend = 2500.0f;
        float tirednessIncrPerSecond = 1.0f;
        float tirednessMax = 14400.0f;
        float tirednessWarningAt = kNoWarning;
        float tirednessExtend = 3600.0f;
    };
    static constexpr float kNoWarning = 3.0e38f;

    // What one frame of camping crossed.
    struct SCampingStep
    {
        bool fatigueWarning = false;
        bool tirednessWarning = false;
        bool limitReached = false;
    };

    // The breath sound a long hold plays: the sound, its focus parameter,
    // the timeline parameter that lets it leave (-1 stops it at once) and
    // the hold time it starts after.
    struct SBreathSound
    {
        NGameSoundLibrary::SSoundDescription description;
        int32_t timelineVarId = -1;
        float triggerThreshold = -1.0f;
    };
    enum EBreathSoundState : int32_t
    {
        E_BREATH_IDLE = 0,
        E_BREATH_PLAYING = 1,
        E_BREATH_LEAVING = 2,
        E_BREATH_DONE = 3,
    };

    CFatigue() = default;
    virtual ~CFatigue();
    CFatigue(const CFatigue&) = default;
    CFatigue& operator=(const CFatigue&) = default;

    // The layer of a stance: anything but crouched and prone aims standing.
    static int32_t LayerOfStance(int32_t stance) { return IsLayer(stance) ? stance : 0; }

    // The "fatigue" child: "fatigue_data_layers" (entries with `layer` and
    // the eight layer keys), `hold_breath_cool_down_time` and the optional
    // "sound_description". Missing keys keep their values; entries of an
    // unknown layer are skipped.
    void Load(const CPropertyContainer& container);
    // One frame of the breath sound's states.
    void UpdateBreathSound();
    // Only on a change: 0 releases the sound, 1 starts it, 2 lets it leave.
    void SetBreathSoundState(int32_t state);
    int32_t GetBreathSoundState() const { return m_breathState; }
    const SBreathSound& GetBreathSoundSettings() const { return m_breathSound; }
    const std::shared_ptr<NSoundLibrary::ISoundInstance>& GetBreathSound() const { return m_breathInstance; }
    // One frame of aim fatigue in the stance's layer; release ends a hold.
    void Update(int32_t layer, float dt, bool aiming, bool release);
    // The factor the aim sway is scaled by; never below 0.
    float GetSwayFactor(int32_t layer) const;
    // value = max(value, the layer's minimum + amount); an unknown layer
    // changes nothing.
    void UpdateLayer(int32_t layer, float amount);
    // Starts a hold when none is active and the penalty has run out; true
    // when it started.
    bool StartHoldBreath();
    // Ends a hold with a penalty of the share of the layer's hold time used.
    void StopHoldBreath(int32_t layer);

    // The "camping" child over the defaults, then the limits from the maxima.
    void LoadCamping(const CPropertyContainer& container);
    // Defaults, fatigue and tiredness kept.
    void ResetCampingSettings() { m_camping = SCamping(); }
    // The walked distance and the time of one frame.
    SCampingStep AccumulateCamping(float distance, float dt);
    // Fatigue and tiredness to 0, limits and warning levels to the maxima.
    void Rest();
    // Limits and warning levels back to the maxima, values kept.
    void ResetLimits();
    // The player carries on: limits and warning levels move up by the
    // extends; the values stay, so the limit comes back later.
    void ExtendLimits();

    float GetValue() const { return m_value; }
    void SetValue(float value) { m_value = value; }
    SLayer& EditLayer(int32_t layer) { return m_layers[static_cast<std::size_t>(layer)]; }
    const SLayer& GetLayer(int32_t layer) const { return m_layers[static_cast<std::size_t>(layer)]; }
    bool IsHoldingBreath() const { return m_holdingBreath; }
    bool IsAiming() const { return m_aiming; }
    float GetHoldTime() const { return m_holdTime; }
    float GetPenaltyTimer() const { return m_penaltyTimer; }
    float GetAimStartTimer() const { return m_aimStartTimer; }
    float GetHoldBreathCoolDownTime() const { return m_holdBreathCoolDownTime; }

    const SCamping& GetCamping() const { return m_camping; }
    float GetCampingFatigue() const { return m_campingFatigue; }
    float GetTotalFatigueAdded() const { return m_totalFatigueAdded; }
    float GetTiredness() const { return m_tiredness; }
    float GetFatigueLimit() const { return m_fatigueLimit; }
    float GetFatigueWarning() const { return m_fatigueWarning; }
    float GetTirednessLimit() const { return m_tirednessLimit; }
    float GetTirednessWarning() const { return m_tirednessWarning; }

    // Aiming as last seen, and the short rise that follows the start of an
    // aim. Reloading or cocking breaks the aim: the next one starts afresh.
    void SetAiming(bool aiming) { m_aiming = aiming; }
    void SetAimStartTimer(float seconds) { m_aimStartTimer = seconds; }
    void ClearAimStart()
    {
        m_aiming = false;
        m_aimStartTimer = 0.0f;
    }

protected:
    // The sound library's user sound; tests hand in their own.
    virtual std::shared_ptr<NSoundLibrary::ISoundInstance> CreateBreathSound(int32_t bankId,
                                                                             int32_t soundId) const;

private:
    static bool IsLayer(int32_t layer) { return layer >= 0 && layer < kLayerCount; }
    void EndHold(const SLayer& layer);
    void StopBreathSound();
    void SetBreathFocus();

    SBreathSound m_breathSound;
    int32_t m_breathState = E_BREATH_IDLE;
    std::shared_ptr<NSoundLibrary::ISoundInstance> m_breathInstance;

    float m_value = 1.0f;
    bool m_aiming = false;
    bool m_holdingBreath = false;
    float m_holdTime = 0.0f;
    float m_aimStartTimer = 0.0f;
    float m_penaltyTimer = 0.0f;
    float m_holdBreathCoolDownTime = 10.0f;
    std::array<SLayer, kLayerCount> m_layers{};

    SCamping m_camping;
    float m_campingFatigue = 0.0f;
    float m_totalFatigueAdded = 0.0f;
    float m_tiredness = 0.0f;
    float m_fatigueLimit = 10000.0f;
    float m_fatigueWarning = 10000.0f;
    float m_tirednessLimit = 14400.0f;
    float m_tirednessWarning = 14400.0f;
};
