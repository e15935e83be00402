#pragma once
#include <cstdint>

class CCharacter;

// A place the player's character enters (a tree stand, a ground blind): it
// decides what the controller on foot may still do while the character is
// inside.
class IEnterable
{
public:
    // GetLookMode's answer when the stance picks the mode.
    static constexpr int32_t kStanceLookMode = -2;

    virtual ~IEnterable() = default;
    // Whether the controller still moves the character.
    virtual bool KeepsNavigation() const = 0;
    // The use key while inside.
    virtual void Use(CCharacter& character) = 0;
    virtual bool AllowsProne() const = 0;
    virtual int32_t GetLookMode() const = 0;
    virtual bool AllowsLookModeChange() const = 0;
    // While false the character lets go of the place.
    virtual bool HoldsCharacter(const CCharacter& character) const
    {
        (void)character;
        return true;
    }
    // A place whose occupant is carried through it, not pushed out.
    virtual bool WantsNoCollision() const { return false; }
    // Scales the occupant's aim sway.
    virtual float GetStabilizingFactor() const { return 1.0f; }
};
