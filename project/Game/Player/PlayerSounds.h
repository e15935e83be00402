#pragma once
#include "Game/Character/CharacterSounds.h"

#include <array>
#include <cstdint>
#include <memory>

class CPlayer;

// The player's own sounds on top of the character's: footstep events at the
// two beats of each walk or run loop, the rustle of running, and the rustle
// of bushes, trees and grass the player brushes through.
class CPlayerSounds : public CCharacterSounds
{
public:
    static constexpr int32_t kSoundBank = 5;
    static constexpr int32_t kMovementSound = 7;
    static constexpr int32_t kVegetationSound = 8;
    static constexpr float kMaxRustle = 20.0f;
    static constexpr int32_t kMaxCellIndex = 511;

    // player may be null (a character outside the game): nothing blocks the
    // rustle then.
    CPlayerSounds(CCharacter& owner, ICharacterSoundHost& host, const CPlayer* player)
        : CCharacterSounds(owner, host), m_player(player)
    {
    }

    void Update(float dt) override;
    void Stop(bool flag) override;

    void UpdateFootsteps(float speed);
    // The beats (0.0 and 0.5 of a loop) passed going from last to now.
    static int32_t CountFootsteps(float last, float now);
    void UpdateMovementRustle(float dt, float speed);
    void UpdateVegetationSounds(float dt, float speed, const CVector3f& position);
    bool TouchesBush(const SVegetationCellView& cell, const CVector3f& position);
    bool TouchesVegetation(const CVector3f& position, const SVegetationCellView& cell);

    float GetStepPhase() const { return m_stepPhase; }
    int32_t GetStanceKind() const { return m_stanceKind; }
    float GetRustleLevel() const { return m_rustleLevel; }
    float GetVegetationLevel() const { return m_vegetationLevel; }
    float GetRetriggerTimer() const { return m_retriggerTimer; }
    // Grass tufts and trees tested so far.
    int32_t GetPlantsTested() const { return m_plantsTested; }
    const std::shared_ptr<NSoundLibrary::ISoundInstance>& GetHandle(size_t index) const { return m_handles[index]; }
    // Every instance counts, near or far.
    static void SetDebugVegetation(bool on);

protected:
    int32_t GetControllerMode() const override { return 2; }

private:
    float StanceRadius() const;
    void ReportStart(size_t index, float speed);
    void StopHandle(size_t index);

    const CPlayer* m_player;
    std::array<std::shared_ptr<NSoundLibrary::ISoundInstance>, 2> m_handles;
    float m_stepPhase = 0.0f;
    int32_t m_stanceKind = 0;
    float m_rustleLevel = 0.0f;
    // Filled again each frame; kept so that its lists keep their storage.
    SVegetationCellView m_cell;
    CVector3f m_contactPosition{0.0f, -1.0e6f, 0.0f};
    float m_contactHeight = 0.0f;
    float m_contactStrength = 0.0f;
    float m_retriggerTimer = 0.0f;
    float m_vegetationLevel = 0.0f;
    int32_t m_bushesTested = 0;
    int32_t m_plantsTested = 0;
    bool m_startReported[2] = {false, false};
    bool m_stopReported = false;
};
