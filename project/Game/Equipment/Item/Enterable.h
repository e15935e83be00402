#pragma once
#include "Base/Rtti.h"

#include <cstdint>

class CCharacter;

// A place the player's character enters (a tree stand, a ground blind). The
// character holds it weakly, runs its Update every frame and lets go once
// Update answers false; the controller on foot asks it what may still be
// done while inside.
class IEnterable : public CRtti
{
    RTTI_CLASS_IDENTITY("IEnterable", CRtti)

    // GetLookMode's answer when the stance picks the mode.
    static constexpr int32_t kStanceLookMode = -2;

    ~IEnterable() override = default;

    // The place's own step; false lets the character go.
    virtual bool Update() { return true; }
    // The character asks to leave.
    virtual void RequestExit() {}
    // The character dropped the place without it asking.
    virtual void OnExited() {}
    // How the place steadies the aim and hides the hunter.
    virtual float GetWobbleFactor() const { return 1.0f; }
    virtual float GetSmellSenseFactor() const { return 1.0f; }
    virtual float GetHearingSenseFactor() const { return 1.0f; }
    // Up on the stand (climbing finished, or not yet climbed down).
    virtual bool IsOnStand() const { return false; }
    // The look mode the place imposes; kStanceLookMode when the stance picks.
    virtual int32_t GetPoseCode() const { return kStanceLookMode; }
    virtual bool AllowsGroundStances() const { return true; }
    virtual bool IsBackOnGround() const { return true; }
    virtual bool IsOnGroundDuringFade() const { return true; }

    // What the controller on foot asks, answered from the place's state.
    // Whether the controller still moves the character.
    virtual bool KeepsNavigation() const { return IsBackOnGround(); }
    // The use key while inside.
    virtual void Use(CCharacter& character)
    {
        (void)character;
        RequestExit();
    }
    virtual bool AllowsProne() const { return AllowsGroundStances(); }
    virtual int32_t GetLookMode() const { return GetPoseCode(); }
    virtual bool AllowsLookModeChange() const { return IsOnStand() || IsOnGroundDuringFade(); }
    // While false the character lets go of the place.
    virtual bool HoldsCharacter(const CCharacter& character) const
    {
        (void)character;
        return true;
    }
    // A place whose occupant is carried through it, not pushed out.
    virtual bool WantsNoCollision() const { return IsOnStand(); }
};
