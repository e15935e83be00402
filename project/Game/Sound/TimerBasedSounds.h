#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"
#include "SoundLibrary/SoundContainers.h"

#include <cstdint>
#include <memory>

namespace NGameSoundLibrary
{
// Short sounds played no more often than a minimum interval (whizzes,
// ricochets). The owner lowers the timer each frame and, when it hands a
// created sound to the ring, restarts the timer with `RestartTimer`.
class CTimerBasedSounds : public NSoundLibrary::CSoundInstanceRingBuffer
{
public:
    // A file cannot ask for more slots than this.
    static constexpr int32_t kMaxSlots = 256;

    CTimerBasedSounds() : CSoundInstanceRingBuffer(0, nullptr, nullptr) {}

    // Missing keys keep their values; "max_sounds" of 1 or more sizes the
    // ring (without it the ring has no slot and refuses every sound).
    bool Load(const CPropertyContainer& node);
    // None while the timer runs, or for a negative bank or sound id.
    std::shared_ptr<NSoundLibrary::ISoundInstance> CreateSound(const CVector3f& position) const;

    int32_t GetSoundId() const { return m_soundId; }
    int32_t GetSoundBankId() const { return m_soundBankId; }
    float GetMinDt() const { return m_minDt; }
    float GetMinDtDeviation() const { return m_minDtDeviation; }
    int32_t GetFocusParameter() const { return m_focusParameter; }
    int32_t GetFocusTarget() const { return m_focusTarget; }
    float GetTimer() const { return m_timer; }
    void LowerTimer(float dt) { m_timer -= dt; }
    // The minimum interval plus the deviation times r, r in -1..1.
    void RestartTimer(float r) { m_timer = m_minDt + m_minDtDeviation * r; }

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
