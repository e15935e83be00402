#pragma once
#include "Base/Vector.h"

// The ground the terrain tests read. The AI knows the landscape only through
// this; the game hands its terrain in.
class IAITerrain
{
public:
    virtual ~IAITerrain() = default;
    // Height at the position's x and z.
    virtual float GetTerrainHeight(const CVector3f& position) const = 0;
    virtual CVector3f GetTerrainNormal(const CVector3f& position) const = 0;
};

namespace NTerrainTests
{
// The water surface, so the depth at a point is this minus the ground height.
inline constexpr float kWaterLevel = 200.0f;

// (cos, sin) of the eight turns: straight on, back, +90, -90, +45, -45,
// +135, -135. The diagonals are kept at 0.707 as the tuned callers expect.
inline constexpr float kProbeRotations[8][2] = {
    {1.0f, 0.0f},     {-1.0f, 0.0f},     {0.0f, 1.0f},      {0.0f, -1.0f},
    {0.707f, 0.707f}, {0.707f, -0.707f}, {-0.707f, 0.707f}, {-0.707f, -0.707f},
};
// Straight on first, straight back last.
inline constexpr int kWaterEscapeOrder[8] = {0, 4, 5, 2, 3, 6, 7, 1};

// Callers' thresholds for IsTerrainStepBlocked.
inline constexpr float kClimbLimit = 0.707f;
inline constexpr float kDescentLimit = 0.5f;
inline constexpr float kFallLineThreshold = 0.6f;
inline constexpr float kRiseFactor = 1.0f;
inline constexpr float kDropFactor = -1.5f;
inline constexpr float kFlatnessMinimum = 0.555f;
} // namespace NTerrainTests

// D turned by rotation `rotation` (0-7) in the horizontal plane, normalised;
// D's height is ignored.
CVector3f TurnDirection(const CVector3f& direction, int rotation);

// Ground height at point + distance * turned direction minus the height at
// the point. `turned` receives the turned direction when given.
float TerrainRise(const IAITerrain& terrain, const CVector3f& direction, int rotation, const CVector3f& point,
                  float distance, CVector3f* turned = nullptr);

// Mean of four normals 0.2 m around the point, not renormalised.
CVector3f GetAveragedTerrainNormal(const IAITerrain& terrain, const CVector3f& point);

// True when the step from `start` to `end` along `direction` (length
// `length`) is not walkable.
bool IsTerrainStepBlocked(const IAITerrain& terrain, const CVector3f& end, const CVector3f& start,
                          const CVector3f& direction, float length, float climbLimit, float descentLimit,
                          float fallLineThreshold, float riseFactor, float dropFactor, float flatnessMinimum);
// The same with the callers' thresholds.
bool IsTerrainStepBlocked(const IAITerrain& terrain, const CVector3f& end, const CVector3f& start,
                          const CVector3f& direction, float length);

// False, direction untouched, unless the water at the point is deeper than
// `depthThreshold`; otherwise turns the direction towards higher ground.
bool FindWaterEscapeDirection(const IAITerrain& terrain, CVector3f& direction, const CVector3f& point,
                              float depthThreshold);
