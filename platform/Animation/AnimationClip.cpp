/*
 * Samples keyed clips and their extracted root motion. FindFrames turns a time into two
 * neighbouring frames and a blend factor, which SampleTracks applies to the track keys and
 * GetReferenceFrame to the motion keys. Sampling indexes the tables without checking their sizes,
 * so a clip has to satisfy Validate first.
 */
#include "platform/Animation/AnimationClip.h"

#include <algorithm>
#include <cmath>

namespace NPlatform
{
namespace
{
SQsTransform MotionTransform(const SExtractedMotionKey& key)
{
    SQsTransform out;
    out.translation = key.translation;
    out.rotation = key.rotation;
    return out;
}
} // namespace

std::string SAnimClip::Validate() const
{
    if (!std::isfinite(duration) || duration < 0.0f)
        return "bad duration";
    if (frameCount == 0)
        return "no frames";
    if (frameCount > 1 && duration <= 0.0f)
        return "several frames in no time";
    // Widened before multiplying, so that large counts do not wrap at 32 bits and match a small
    // table.
    if (keys.size() != static_cast<size_t>(frameCount) * trackCount)
        return "key count differs from frames x tracks";
    if (annotationNames.size() != trackCount)
        return "annotation count differs from track count";
    if (!motion.empty() && motion.size() != frameCount)
        return "extracted motion frame count differs from the clip's";
    return {};
}

void SAnimClip::FindFrames(float time, uint32_t frames, uint32_t& first, uint32_t& second, float& alpha) const
{
    first = second = 0;
    alpha = 0.0f;
    // A time that is not a number samples the first frame.
    if (frames < 2 || duration <= 0.0f || !std::isfinite(time))
        return;
    // With 5 frames over 2 seconds, time 0.75 gives position 1.5: frames 1 and 2 at alpha 0.5.
    const float position = std::clamp(time / duration, 0.0f, 1.0f) * static_cast<float>(frames - 1);
    // At the clip's end the position is the last frame itself; the cap keeps second in range and
    // alpha becomes 1.
    first = std::min(static_cast<uint32_t>(position), frames - 2);
    second = first + 1;
    alpha = std::clamp(position - static_cast<float>(first), 0.0f, 1.0f);
}

void SAnimClip::SampleTracks(float time, std::span<SQsTransform> out) const
{
    uint32_t first = 0, second = 0;
    float alpha = 0.0f;
    FindFrames(time, frameCount, first, second, alpha);
    // A shorter span receives just the leading tracks.
    const size_t count = std::min<size_t>(out.size(), trackCount);
    for (size_t track = 0; track < count; ++track)
        out[track] = Interpolate(keys[first * trackCount + track], keys[second * trackCount + track], alpha);
}

SQsTransform SAnimClip::GetReferenceFrame(float time) const
{
    if (motion.empty())
        return {};
    uint32_t first = 0, second = 0;
    float alpha = 0.0f;
    FindFrames(time, static_cast<uint32_t>(motion.size()), first, second, alpha);
    return Interpolate(MotionTransform(motion[first]), MotionTransform(motion[second]), alpha);
}

SQsTransform SAnimClip::GetDeltaReferenceFrame(float startTime, float endTime, int loops) const
{
    if (motion.empty())
        return {};
    // inverse(F(start)) * wrap^loops * F(end); a forward wrap leaves the last
    // frame and re-enters at the first.
    const SQsTransform wrap =
        Multiply(MotionTransform(motion.back()), Inverse(MotionTransform(motion.front())));
    const SQsTransform step = loops < 0 ? Inverse(wrap) : wrap;
    // For a root going from x = 0 to 10, start at x = 8, end at x = 1 and one loop give -8 + 10 +
    // 1 = 3. Backwards from 1 to 8 with loops -1 gives -1 - 10 + 8 = -3.
    SQsTransform delta = Inverse(GetReferenceFrame(startTime));
    for (int i = 0; i < std::abs(loops); ++i)
        delta = Multiply(delta, step);
    return Multiply(delta, GetReferenceFrame(endTime));
}
} // namespace NPlatform
