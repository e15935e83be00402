/*
 * Small calculations for sound behaviour: random variation, smoothing, filtering of channel
 * changes, position conditions and polygons for boxes. Results go back through return values or
 * the caller's structures; the outside inputs are the platform's random generator and, for
 * distance conditions, the core's listener.
 */
#include "SoundLibrary/SoundUtilities.h"

#include "Base/Scalar.h"
#include "Base/Vector.h"
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundSystemCore.h"
#include "platform/System/Random.h"

#include <cmath>

namespace NSoundLibrary
{
namespace
{
// In [-1, 1]: 0 gives -1 and 32767 gives exactly 1.
float SignedRandom() { return float(NPlatform::Rand()) / 16383.5f - 1.0f; }
} // namespace

float RandomAroundCentre(const SRandomRange& range)
{
    return range.centre + range.deviation * SignedRandom();
}

float RandomAroundCentreClamped(const SClampedRandomRange& range)
{
    // Values beyond the limits land on them, so centre 10, deviation 4 and limits 8 and 12 give
    // exactly 8 or 12 quite often.
    return ClampF(range.centre + range.deviation * SignedRandom(), range.min, range.max);
}

float ApproachValue(float a, float b, float rate, float snap)
{
    // From 0 towards 10 with rate 0.25 the calls give 2.5, then 4.375. The snap ends what would
    // otherwise only creep closer.
    return std::fabs(b - a) > snap ? a + (b - a) * rate : b;
}

void BlendTowardsByDistance(CVector3f& position, const CVector3f& target, float rate, float distance,
                            float minimum, float maximum)
{
    float factor = 0.0f;
    // Tested first, so the division below is reached only when maximum exceeds minimum. Rate 0.5
    // at distance 15 between 10 and 20 gives a factor of 0.25.
    if (distance >= maximum)
        factor = rate;
    else if (distance > minimum)
        factor = rate * (distance - minimum) / (maximum - minimum);
    if (factor > 0.0f)
        position = position * (1.0f - factor) + target * factor;
}

float RandomSignedDistance(const SClampedRandomRange& range)
{
    // A separate draw picks the side, so limits 2 and 5 give -5 to -2 or 2 to 5.
    const float side = SignedRandom();
    const float distance = RandomAroundCentreClamped(range);
    return side >= 0.0f ? distance : -distance;
}

float RandomAngle(float spread) { return SignedRandom() * spread * 3.1415927f; }

void SetChannelValueThresholded(SThresholdedChannels& channels, uint8_t channel, float value, float x)
{
    if (channel >= channels.current.size() || channel >= channels.thresholds.size())
        return;
    const SThresholdedChannels::SThreshold& threshold = channels.thresholds[channel];
    // Compares with the last stored value, so slow drift adds up until it passes the threshold.
    if (std::fabs(value - channels.current[channel]) <= threshold.base + threshold.factor * x)
        return;
    channels.current[channel] = value;
    // The mask has 16 bits; higher channels are stored but not marked.
    if (channel < 16)
        channels.dirtyMask = uint16_t(channels.dirtyMask | (1u << channel));
}

int32_t EvaluateSoundCondition(const SSoundCondition& condition, ISoundInstance& instance)
{
    const ISound3DInterface* placement = instance.Get3DInterfacePointer();
    if (!placement || (condition.kind != 1 && condition.kind != 2))
        return condition.resultOtherwise;
    const CVector3f position = placement->GetPosition();
    const double measure = condition.kind == 1 ? double(position.y) : double(GetDistanceToListener(position));
    // A measure equal to the threshold counts as not above it.
    return measure > double(condition.threshold) ? condition.resultIfAbove : condition.resultOtherwise;
}

void MakeQuadXZ(SoundPolygon& out, float x0, float z0, float x1, float z1, float y)
{
    out = {CVector3f(x0, y, z0), CVector3f(x0, y, z1), CVector3f(x1, y, z1), CVector3f(x1, y, z0)};
}

void MakeQuadXY(SoundPolygon& out, float x0, float y0, float x1, float y1, float z)
{
    out = {CVector3f(x0, y0, z), CVector3f(x0, y1, z), CVector3f(x1, y1, z), CVector3f(x1, y0, z)};
}

void MakeQuadYZ(SoundPolygon& out, float y0, float z0, float y1, float z1, float x)
{
    out = {CVector3f(x, y0, z0), CVector3f(x, y0, z1), CVector3f(x, y1, z1), CVector3f(x, y1, z0)};
}

void MakeBoxPolygons(std::vector<SoundPolygon>& out, float minX, float minY, float minZ, float maxX,
                     float maxY, float maxZ)
{
    // Faces i and i + 3 lie opposite each other, the minimum side first.
    out.assign(6, SoundPolygon());
    MakeQuadXZ(out[0], minX, minZ, maxX, maxZ, minY);
    MakeQuadXY(out[1], minX, minY, maxX, maxY, minZ);
    MakeQuadYZ(out[2], minY, minZ, maxY, maxZ, minX);
    MakeQuadXZ(out[3], maxX, maxZ, minX, minZ, maxY);
    MakeQuadXY(out[4], maxX, maxY, minX, minY, maxZ);
    MakeQuadYZ(out[5], maxY, maxZ, minY, minZ, maxX);
}
} // namespace NSoundLibrary
