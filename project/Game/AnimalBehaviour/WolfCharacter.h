#pragma once
#include "Game/AnimalBehaviour/AnimalCharacter.h"

// Wolves never lie down or eat standing; they lean by rays of 6 m and choose
// their death act afresh every frame.
class CWolfCharacter : public CAnimalCharacter
{
    RTTI_CLASS_IDENTITY("CWolfCharacter", CAnimalCharacter)

public:
    using CAnimalCharacter::CAnimalCharacter;
    const char* GetClassName() const override { return "CWolfCharacter"; }

    static constexpr float kLeanRayLength = 6.0f;

    bool IsStandingIdle(bool ignoreBlend) const override;
    bool IsLookingAt() const override;
    bool IsRunning() const override;
    bool CanCall() const override;
    void Call() override;
    void UpdateDead(float dt) override;
    void UpdatePoseBegin(float dt) override;
    bool Update(float dt) override;
};
