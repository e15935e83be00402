#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// The player's aim fatigue: a value the aim sway grows with. Exertion raises
// it to at least a per-stance floor; the per-frame decay, aim start and
// breath hold come with the player's fatigue settings.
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

    // value = max(value, the layer's minimum + amount); an unknown layer
    // changes nothing.
    void UpdateLayer(int32_t layer, float amount);

    // Holding the breath: only once the recovery time after the last hold
    // has run out; the hold time counts from 0.
    bool IsHoldingBreath() const { return m_holdingBreath; }
    float GetHoldTime() const { return m_holdTime; }
    float GetBreathRecoveryTime() const { return m_breathRecoveryTime; }
    void SetBreathRecoveryTime(float seconds) { m_breathRecoveryTime = seconds; }
    void StartHoldBreath()
    {
        m_holdTime = 0.0f;
        m_holdingBreath = true;
    }
    void StopHoldBreath() { m_holdingBreath = false; }

    float GetValue() const { return m_value; }
    void SetValue(float value) { m_value = value; }
    SLayer& EditLayer(int32_t layer) { return m_layers[static_cast<std::size_t>(layer)]; }
    const SLayer& GetLayer(int32_t layer) const { return m_layers[static_cast<std::size_t>(layer)]; }

    // Aiming as last seen, and the short rise that follows the start of an
    // aim. Reloading or cocking breaks the aim: the next one starts afresh.
    bool IsAiming() const { return m_aiming; }
    void SetAiming(bool aiming) { m_aiming = aiming; }
    float GetAimStartTimer() const { return m_aimStartTimer; }
    void SetAimStartTimer(float seconds) { m_aimStartTimer = seconds; }
    void ClearAimStart()
    {
        m_aiming = false;
        m_aimStartTimer = 0.0f;
    }

private:
    float m_value = 1.0f;
    bool m_holdingBreath = false;
    float m_holdTime = 0.0f;
    float m_breathRecoveryTime = 0.0f;
    std::array<SLayer, kLayerCount> m_layers{};
    bool m_aiming = false;
    float m_aimStartTimer = 0.0f;
};
