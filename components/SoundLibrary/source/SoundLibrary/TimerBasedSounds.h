#pragma once
#include "Base/PropertyContainerFwd.h"

#include <cstdint>

namespace NGameSoundLibrary
{
// Short sounds played no more often than a minimum interval (whizzes,
// ricochets). Holds what its settings name; playing them waits for the
// sound instance ring.
class CTimerBasedSounds
{
public:
    // Missing keys keep their values.
    bool Load(const CPropertyContainer& node);

    int32_t GetSoundId() const { return m_soundId; }
    int32_t GetSoundBankId() const { return m_soundBankId; }
    float GetMinDt() const { return m_minDt; }
    float GetMinDtDeviation() const { return m_minDtDeviation; }
    int32_t GetFocusParameter() const { return m_focusParameter; }
    int32_t GetFocusTarget() const { return m_focusTarget; }
    float GetTimer() const { return m_timer; }

private:
    int32_t m_soundId = -1;
    int32_t m_soundBankId = -1;
    int32_t m_focusParameter = -1;
    int32_t m_focusTarget = -1;
    float m_timer = 0.0f;
    float m_minDt = 0.0f;
    float m_minDtDeviation = 0.0f;
};
} // namespace NGameSoundLibrary
