#pragma once
#include "Base/SendEvent.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"

#include <memory>

class CEffect;

// Land birds ("land_bird"): they walk and fly, show their feathers while
// courting and cackle when flushed.
class CBirdCharacter : public CAnimalCharacter
{
    RTTI_CLASS_IDENTITY("CBirdCharacter", CAnimalCharacter)

public:
    const char* GetClassName() const override { return "CBirdCharacter"; }

    static constexpr float kMaxVerticalSpeed = 4.0f;
    static constexpr float kTakeOffForwardSpeed = 12.0f;
    static constexpr float kLandingSinkSpeed = 2.0f;

    explicit CBirdCharacter(const SAnimalDescription& description = SAnimalDescription());
    CBirdCharacter(const SAnimalDescription& description, const IAnimalWorld& world);
    ~CBirdCharacter() override;

    bool IsLyingDead() const override;
    void ApplyAnimalType(const CAnimalType& type) override;
    bool IsEating() const override;
    bool IsStandingIdle(bool ignoreBlend) const override;
    bool IsLookingAt() const override;
    bool IsRunning() const override;
    bool IsLying() const override;
    bool IsSleeping() const override;
    bool IsLyingAwake() const override;
    bool IsFlying(bool onlyFlightStates, bool ignoreBlend) const override;
    bool IsAirborne() const override;
    bool CanFly() const override { return true; }
    bool CanCall() const override;
    void Call() override;
    void UpdateDead(float dt) override;
    void UpdatePoseBegin(float dt) override;
    void UpdatePoseMiddle(float dt) override;
    bool Update(float dt) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    // What the land-bird controller asks.
    bool IsInFlushLoop() const;
    bool IsHeadBusy() const;
    bool HasLanded() const;

    float GetDisplayPhase() const { return m_displayPhase; }
    float GetFlightPitch() const { return m_flightPitch; }
    float GetVerticalSpeed() const { return m_verticalSpeed; }
    float GetClimbHeight() const { return m_climbHeight; }
    int32_t GetCackleEffectId() const { return m_cackleEffectId; }

protected:
    bool IsInDyingState() const override;

private:
    void ShowFeathers(float dt);
    // The horizontal frame of the facing, turned by the flight pitch, at p.
    void SetFlightFrame(const CVector3f& position);
    // In the air the body moves itself (no proxy gravity under it) and the
    // proxy rides along; back on the ground the proxy carries it again.
    void FollowFlight();
    void PlaceProxy();

    CSendEvent m_flushEvent;
    int32_t m_cackleEffectId = -1;
    std::shared_ptr<CEffect> m_cackle;
    float m_featherThreshold = 0.5f;
    float m_displayPhase = 0.0f;
    float m_displayRate = 1.0f;
    float m_flightPitch = 0.0f;
    float m_heightDiffForMaxRot = 0.0f;
    float m_flyRotMax = 0.0f;
    float m_flyRotLerpSpeed = 0.0f;
    float m_flightOffsetLength = 0.0f;
    float m_verticalSpeed = 0.0f;
    float m_flightHeight = 6.0f;
    float m_flightMaxHeight = 10.0f;
    float m_takeOffStarted = 0.0f;
    float m_climbHeight = 0.0f;
    float m_climbHeightBase = 3.0f;
    float m_climbHeightRange = 2.0f;
    float m_flyingHeightOverGround = 1.0f;
    // Whether the last update found the bird above its flying height; a
    // change is told once.
    bool m_wasAirborne = false;
};
