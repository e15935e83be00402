#pragma once
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/Character/AnimatedModel.h"
#include "Game/Equipment/Item/Item.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CEffect;

// A call recorder: it times the presses (notes) and releases (pauses) of the
// use control and scores them against an optimal rhythm. Entries alternate,
// index 0 a note; an optimal entry of 0 accepts any duration.
class CCallSequence
{
public:
    static constexpr int32_t kMaxEntries = 63;
    static constexpr float kDefaultTolerance = 0.2f;
    enum EState : int32_t
    {
        STATE_IDLE = 0,
        STATE_RECORDING = 1,
        STATE_ENDED = 2,
    };

    // Everything cleared, the optimal rhythm too.
    void Reset();
    // A new rhythm against the same optimal one.
    void Restart();
    void ReadSettings(const CPropertyContainer& settings);
    // One frame with the button's state.
    void Update(float dt, bool pressed);
    float Score() const;

    // "optimal_call_sequence": numbers separated by commas and blanks, read as
    // atof does; at most kMaxEntries kept.
    void SetOptimal(const std::string& sequence);

    int32_t GetState() const { return m_state; }
    float GetScore() const { return m_score; }
    int32_t GetRecordedCount() const { return m_recordedCount; }
    int32_t GetOptimalCount() const { return m_optimalCount; }
    float GetRecorded(int32_t index) const { return m_recorded[size_t(index)]; }
    float GetOptimal(int32_t index) const { return m_optimal[size_t(index)]; }
    float GetNoteTolerance() const { return m_noteTolerance; }
    float GetPauseTolerance() const { return m_pauseTolerance; }

private:
    void Store();

    bool m_pressed = false;
    float m_segmentTime = 0.0f;
    std::array<float, kMaxEntries> m_recorded = {};
    int32_t m_recordedCount = 0;
    std::array<float, kMaxEntries> m_optimal = {};
    int32_t m_optimalCount = 0;
    float m_noteTolerance = kDefaultTolerance;
    float m_pauseTolerance = kDefaultTolerance;
    int32_t m_state = STATE_IDLE;
    float m_score = 0.0f;
    int32_t m_allowedCountDeviation = 0;
    float m_countDeviationPenalty = 0.25f;
    float m_longestPause = 3.0f;
};

// What a call does to one kind of animal.
struct SCallRecord
{
    AnimalTypeId animalType;
    int32_t attracts = 0;
    float initialRadius = 0.0f;
    float maxRadius = 0.0f;
    float radiusIncrease = 0.0f;
    float minRadius = 0.0f;
    float lifetime = 0.0f;
    float probability = 0.0f;
    CCallSequence recorder;
};

// The hand-held animal call: raised, then pressed and released in a rhythm.
// Each attracted animal type's recorder scores the rhythm; when it ends the
// score draws animals of that type to the caller (type 0) or may make one of
// them answer (type 1).
class CAnimalCaller : public CItem
{
    GAMEOBJECT_IDENTITY("CAnimalCaller", "CAnimalCaller", CItem)
    int32_t GetUpdatePriority() const override { return kHeldItemUpdatePriority; }

    static constexpr int32_t kDefaultEffectId = 10;
    // The interest point's id for a call.
    static constexpr int32_t kInterestId = 1;
    // How far ahead of the holder the call sounds.
    static constexpr float kEffectDistance = 3.0f;
    enum ECallState : int32_t
    {
        CALL_WIELDING = 0,
        CALL_READY = 1,
        CALL_CALLING = 2,
    };

    CAnimalCaller();
    ~CAnimalCaller() override;

    void Setup(int32_t itemIndex, const CPropertyContainer& settings) override;
    void ProcessInput(float value, CGameCharacter* character, Input::CInputActionMap* inputMap) override;
    void Equip(int32_t attachPoint) override;
    void PutAway() override;
    void Unequip(int32_t attachPoint) override;
    bool UpdateHeldItem(float dt, bool showWhenDisabled) override;
    void FollowHolder() override { FollowHolderAttachBone(m_equipAttachPoint); }
    const uint32_t* GetAnimModifier() const override { return &m_animModifier; }
    int32_t GetObjectCategory() const override { return 10; }

    void ReadItemSettings(const CPropertyContainer& settings);
    // Ends the call when the character (the holder when null) takes the act.
    void StopCall(bool timedOut, CGameCharacter* character = nullptr);

    // Whether a score answers a draw of the population manager's generator.
    static bool Answers(float score, float draw) { return score >= draw; }

    int32_t GetCallState() const { return m_callState; }
    bool IsUseHeld() const { return m_useHeld; }
    int32_t GetCallerType() const { return m_callerType; }
    float GetCallCooldown() const { return m_callCooldown; }
    float GetCallingTimeLeft() const { return m_callingTimeLeft; }
    float GetMinCallInterval() const { return m_minCallInterval; }
    const std::vector<SCallRecord>& GetCallRecords() const { return m_callRecords; }
    const CAnimatedModel& GetAnimatedModel() const { return m_animatedModel; }
    bool HasAnimatedModel() const { return m_animatedModelPresent != 0; }
    const std::shared_ptr<CEffect>& GetCallEffect() const { return m_callEffect; }

private:
    void ReadCallSettings(SCallRecord& record, const CPropertyContainer& settings);
    void SendModelAct(const NAnimationSystem::EventIdString& act);
    void PlaceCallEffect(const CGameCharacter* character);
    void RunRecorders(float dt);
    void FinishCall(const SCallRecord& record);

    std::shared_ptr<CEffect> m_callEffect;
    bool m_useHeld = false;
    int32_t m_callState = CALL_WIELDING;
    int32_t m_equipAttachPoint = 0;
    uint32_t m_animModifier = 0;
    CAnimatedModel m_animatedModel;
    int32_t m_animatedModelPresent = 0;
    std::vector<SCallRecord> m_callRecords;
    float m_minCallInterval = 5.0f;
    float m_callCooldown = 0.0f;
    float m_maxCallingTime = 0.0f;
    float m_callingTimeLeft = 0.0f;
    bool m_wielderCanFlushInAimPose = false;
    int32_t m_callerType = 0;
};
