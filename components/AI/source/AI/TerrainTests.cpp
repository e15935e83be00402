/*
 * Samples ground height and normals around a point to tell whether a step can be walked and which
 * way leads out of deep water. The escape search calls TerrainRise for each turn it tries, which
 * in turn gets its heading from TurnDirection. Directions lie in the x-z plane with y as height,
 * and no state is kept between calls.
 */
#include "AI/TerrainTests.h"

#include <cmath>

CVector3f TurnDirection(const CVector3f& direction, int rotation)
{
    // The mask keeps the index inside the eight-entry table: 9 wraps to turn 1.
    const float c = NTerrainTests::kProbeRotations[rotation & 7][0];
    const float s = NTerrainTests::kProbeRotations[rotation & 7][1];
    CVector3f turned(direction.x * c - direction.z * s, 0.0f, direction.x * s + direction.z * c);
    const float length = std::sqrt(turned.x * turned.x + turned.z * turned.z);
    // The 0.707 diagonals leave a length slightly below 1, corrected here. A direction without
    // horizontal part stays zero instead of dividing by zero.
    if (length > 0.0f)
        turned *= 1.0f / length;
    return turned;
}

float TerrainRise(const IAITerrain& terrain, const CVector3f& direction, int rotation, const CVector3f& point,
                  float distance, CVector3f* turned)
{
    const CVector3f d = TurnDirection(direction, rotation);
    if (turned)
        *turned = d;
    const CVector3f sample(point.x + distance * d.x, 0.0f, point.z + distance * d.z);
    return terrain.GetTerrainHeight(sample) - terrain.GetTerrainHeight(point);
}

CVector3f GetAveragedTerrainNormal(const IAITerrain& terrain, const CVector3f& point)
{
    static constexpr float kOffsets[4][2] = {{0.2f, 0.2f}, {-0.2f, 0.2f}, {0.2f, -0.2f}, {-0.2f, -0.2f}};
    CVector3f sum;
    for (const auto& offset : kOffsets)
        sum += terrain.GetTerrainNormal(CVector3f(point.x + offset[0], point.y, point.z + offset[1]));
    // Opposing slopes cancel: on a ridge with two normals (0.6, 0.8, 0) and two (-0.6, 0.8, 0) the
    // mean is (0, 0.8, 0), which has no downhill side.
    return sum * 0.25f;
}

bool IsTerrainStepBlocked(const IAITerrain& terrain, const CVector3f& end, const CVector3f& start,
                          const CVector3f& direction, float length, float climbLimit, float descentLimit,
                          float fallLineThreshold, float riseFactor, float dropFactor, float flatnessMinimum)
{
    const CVector3f normal = GetAveragedTerrainNormal(terrain, end);
    const float flatness = normal.y;
    CVector3f downhill(normal.x, 0.0f, normal.z);
    const float squared = downhill.x * downhill.x + downhill.z * downhill.z;
    // On level ground downhill stays zero, so along is 0 and the step counts as neither climb nor
    // descent.
    if (squared > 0.0f)
        downhill *= 1.0f / std::sqrt(squared);
    // Negative: the step climbs against the slope.
    const float along = CVector3f::Dot(direction, downhill);
    const float slopeLimit = along < 0.0f ? climbLimit : descentLimit;
    const float rise = terrain.GetTerrainHeight(end) - terrain.GetTerrainHeight(start);
    // Applies only to steps running mostly up or down the slope. With the default limits and
    // flatness 0.65, straight up is blocked (below 0.707) but straight down passes (above 0.5);
    // crossing at along 0.3 skips this test.
    if (std::fabs(along) > fallLineThreshold && flatness < slopeLimit)
        return true;
    // Ground this steep is refused whatever the step's heading.
    if (flatness < flatnessMinimum)
        return true;
    // With the default factors a step of length 2 may rise by at most 2 and drop by at most 3.
    return rise < length * dropFactor || rise > length * riseFactor;
}

bool IsTerrainStepBlocked(const IAITerrain& terrain, const CVector3f& end, const CVector3f& start,
                          const CVector3f& direction, float length)
{
    using namespace NTerrainTests;
    return IsTerrainStepBlocked(terrain, end, start, direction, length, kClimbLimit, kDescentLimit,
                                kFallLineThreshold, kRiseFactor, kDropFactor, kFlatnessMinimum);
}

bool FindWaterEscapeDirection(const IAITerrain& terrain, CVector3f& direction, const CVector3f& point,
                              float depthThreshold)
{
    const float depth = NTerrainTests::kWaterLevel - terrain.GetTerrainHeight(point);
    if (!(depth > depthThreshold))
        return false;
    float bestRise = -100.0f;
    CVector3f best = direction;
    for (const int rotation : NTerrainTests::kWaterEscapeOrder)
    {
        CVector3f turned;
        const float rise = TerrainRise(terrain, direction, rotation, point, 2.0f, &turned);
        if (rise > bestRise)
        {
            bestRise = rise;
            best = turned;
        }
        // The first turn gaining more than 0.4 over 2 units wins, even if a later one would rise
        // further, so the table's order favours small turns: 0.5 straight ahead beats 1.5 behind.
        if (rise > 0.4f)
        {
            direction = turned;
            return true;
        }
    }
    // No turn rose enough, so the highest sample is taken, even if it lies lower than the point;
    // on a tie the earlier turn stays.
    direction = best;
    return true;
}
