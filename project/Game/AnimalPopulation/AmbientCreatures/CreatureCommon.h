#pragma once
// What every ambient creature shares: the record base, the frame the manager
// hands to each update, and the random draws the creatures make.
#include "Base/Matrix.h"
#include "Base/Random.h"
#include "Base/Quaternion.h"
#include "Base/Vector.h"

#include <array>
#include <cstdint>

class CCreatureManager;
#include "Base/PropertyContainerFwd.h"
class ICreatureWorld;

namespace NCreatures
{
// The water surface of the reserve.
constexpr float kWaterLevel = 200.0f;
constexpr float kTwoPi = 6.28318530718f;
constexpr float kDegrees = 3.14159265f / 180.0f;
// The clock's frame rate while it is paused.
constexpr float kPausedFrameRate = 100000.0f;

// -1..1 over the shared generator (0..1 is Base's RandomUnitFloat).
float RandomSigned();
// Normalised three signed draws; straight ahead when all are 0.
CVector3f RandomUnitVector();
// low..high over the shared generator.
inline float Between(float low, float high) { return low + RandomUnitFloat() * (high - low); }
// v flattened onto the ground and normalised; straight ahead when vertical.
CVector3f Horizontal(const CVector3f& v);
// value moved toward goal by the fraction.
inline float Approach(float value, float goal, float fraction) { return value + (goal - value) * fraction; }
// v turned about the vertical by angle (radians; positive turns +z toward +x).
CVector3f TurnAboutVertical(const CVector3f& v, float angle);
// A rotation of angle radians about a unit axis.
CQuaternion AxisAngle(const CVector3f& axis, float angle);
// a then b, as rotations: a x b applies b first.
CQuaternion Compose(const CQuaternion& a, const CQuaternion& b);
// Rows right, up, forward, position: looking along forward with up kept as
// near as forward allows; a forward parallel to up takes +x as right.
CMatrix4f LookAlong(const CVector3f& position, const CVector3f& forward, const CVector3f& up);
// The eight-entry zone table "GameZone_0".."GameZone_7" marks; numbers
// outside 0..7 are ignored.
void ReadGameZones(const CPropertyContainer& node, std::array<bool, 8>& zones);
uint32_t Key(const char* name);
} // namespace NCreatures

// What the manager hands to every creature each frame.
struct SCreatureFrame
{
    ICreatureWorld* world = nullptr;
    CCreatureManager* manager = nullptr;
    CMatrix4f camera;
    CVector3f cameraPosition;
    // Unit, or zero when the camera did not move.
    CVector3f cameraMovement;
    float moved = 0.0f;
    float dt = 0.0f;
    // Frames per second, the paused rate while the clock is paused.
    float fps = 60.0f;
    uint32_t timeMs = 0;
};

// Orientation and position: the part of a record every kind has.
class CCreatureInstance
{
public:
    CQuaternion orientation{0.0f, 0.0f, 0.0f, 1.0f};
    CVector3f position;
};
