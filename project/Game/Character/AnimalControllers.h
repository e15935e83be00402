#pragma once
#include "Base/Vector.h"
#include "Game/Character/CharacterController.h"

class CAnimalCharacter;
struct SCharacterControlState;

namespace NCharacterSystem
{
// Walking animals: the AI's move and idle actions become steering, acts and
// wound animation weights.
class CAnimalController : public CCharacterController
{
    RTTI_CLASS_IDENTITY("CAnimalController", CCharacterController)

public:
    void Load(const CPropertyContainer& section) override { LoadBaseFromChild(section); }
    // Clears the wound animation weights.
    void Activate(CCharacterBase& character) override;
    // The frame time from the clock (a millionth of a second while paused).
    void UpdateControl(CCharacterBase& character, Input::CInputActionMap& actions) override;
    void UpdateControlFor(CCharacterBase& character, Input::CInputActionMap& actions, float dt);

    // x right, y back: backward overrides forward, right overrides left.
    static CVector2f ReadMoveInput(Input::CInputActionMap& actions);
    // Speed towards the input, direction turned by at most the turn rate,
    // turn amount, look direction. Answers the new direction.
    static CVector2f Steer(CAnimalCharacter& body, const CVector2f& input, float acceleration, float turnRate,
                           float dt);
    static void IdleActs(CAnimalCharacter& body, Input::CInputActionMap& actions);
    static void UpdateWoundWeights(CAnimalCharacter& body, float dt);
};

// Ground birds: walk with a speed wobble, fly, land, and look about.
class CLandBirdController : public CCharacterController
{
    RTTI_CLASS_IDENTITY("CLandBirdController", CCharacterController)

public:
    void Load(const CPropertyContainer& section) override { LoadBaseFromChild(section); }
    void UpdateControl(CCharacterBase& character, Input::CInputActionMap& actions) override;
    void UpdateControlFor(CCharacterBase& character, Input::CInputActionMap& actions, float dt);

    static void Walk(CAnimalCharacter& body, float dt);
    static void Fly(CAnimalCharacter& body, float dt);
    static void IdleActs(CAnimalCharacter& body, Input::CInputActionMap& actions);
    // min + (max - min) * r / 32767 with the run-time generator's r.
    static float Draw(const CVector2f& range);
};

// A body in water (a corpse): it drifts to the nearest shore on a swell. No
// context action runs for it.
class CFloatingAnimalController : public CCharacterController
{
    RTTI_CLASS_IDENTITY("CFloatingAnimalController", CCharacterController)

public:
    static constexpr int kShoreSearchDistance = 199;

    void Update(CCharacterBase* character, Input::CInputActionMap* actions, float dt) override;
    void Activate(CCharacterBase& character) override { FindShore(character); }

    // The first land point 1..199 m away in eight directions, raised 2 m;
    // zero when there is none.
    static void FindShore(CCharacterBase& character);
    static void Drift(CCharacterBase& character, float dt);
};
} // namespace NCharacterSystem
