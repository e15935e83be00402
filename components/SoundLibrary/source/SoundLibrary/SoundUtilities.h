#pragma once
#include <cstdint>
#include <vector>

class CVector3f;

// Small helpers shared by the sound modules and the world's sound objects.
// They keep no state and run on the calling thread.
namespace NSoundLibrary
{
class ISoundInstance;

struct SRandomRange
{
    float centre = 0.0f;
    float deviation = 0.0f;
};

struct SClampedRandomRange
{
    float centre = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
    float deviation = 0.0f;
};

// Values per channel that only take changes above a threshold of
// base + factor * x; bit i of the mask flags channel i (16 at most). Whoever
// reads the values clears the mask.
struct SThresholdedChannels
{
    struct SThreshold
    {
        float base = 0.0f;
        float factor = 0.0f;
    };
    std::vector<float> current;
    uint16_t dirtyMask = 0;
    std::vector<SThreshold> thresholds;
};

// Whether an instance counts as audible: by its height (kind 1) or its
// distance to the listener (kind 2); other kinds never hold.
struct SSoundCondition
{
    int32_t kind = 0;
    float threshold = 0.0f;
    int32_t resultIfAbove = 0;
    int32_t resultOtherwise = 0;
};

using SoundPolygon = std::vector<CVector3f>;

float RandomAroundCentre(const SRandomRange& range);
// a moves towards b by rate of the gap, and lands on b once within snap.
float ApproachValue(float a, float b, float rate, float snap);
// Moves position towards target by rate, scaled down between the two
// distances; at or below the minimum it stays, so near sounds do not wander.
void BlendTowardsByDistance(CVector3f& position, const CVector3f& target, float rate, float distance,
                            float minimum, float maximum);
// A clamped random distance on a random side of zero.
float RandomSignedDistance(const SClampedRandomRange& range);
float RandomAroundCentreClamped(const SClampedRandomRange& range);
// Radians within [-spread * pi, spread * pi].
float RandomAngle(float spread);
// A channel outside either array is ignored.
void SetChannelValueThresholded(SThresholdedChannels& channels, uint8_t channel, float value, float x);
int32_t EvaluateSoundCondition(const SSoundCondition& condition, ISoundInstance& instance);

void MakeQuadXZ(SoundPolygon& out, float x0, float z0, float x1, float z1, float y);
void MakeQuadXY(SoundPolygon& out, float x0, float y0, float x1, float y1, float z);
void MakeQuadYZ(SoundPolygon& out, float y0, float z0, float y1, float z1, float x);
// Six faces; each face at a maximum starts from the corner opposite to its
// partner's, so both faces of a pair turn the same way in world space.
void MakeBoxPolygons(std::vector<SoundPolygon>& out, float minX, float minY, float minZ, float maxX,
                     float maxY, float maxZ);
} // namespace NSoundLibrary
