#pragma once
#include "platform/Animation/AnimMath.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace NPlatform
{
// The root's motion taken out of a clip: its reference frame at the clip's
// frame rate.
struct SExtractedMotionKey
{
    SAnimVec3 translation;
    SAnimQuat rotation;
};

// A keyed clip: frameCount frames spread evenly over the duration, one
// transform per track and frame.
struct SAnimClip
{
    // The keyed form; the only one the files carry.
    static constexpr uint32_t kKindKeyed = 5;

    std::string name;
    float duration = 0.0f;
    uint32_t trackCount = 0;
    uint32_t frameCount = 0;
    std::vector<SQsTransform> keys;           // frame-major: keys[frame * trackCount + track]
    std::vector<std::string> annotationNames; // one per track; empty: none
    std::vector<SExtractedMotionKey> motion;  // empty: no extracted motion

    // Empty when the tables agree with the counts; otherwise what is wrong.
    std::string Validate() const;

    // Every track at the local time (clamped into the clip): translation and
    // scale linear, rotation along the shorter arc. out holds trackCount.
    void SampleTracks(float time, std::span<SQsTransform> out) const;
    bool HasExtractedMotion() const { return !motion.empty(); }
    // The root's reference frame at the local time; identity without motion.
    SQsTransform GetReferenceFrame(float time) const;
    // The root's motion from startTime to endTime with `loops` wraps between
    // them (negative when playing backwards).
    SQsTransform GetDeltaReferenceFrame(float startTime, float endTime, int loops) const;

private:
    void FindFrames(float time, uint32_t frames, uint32_t& first, uint32_t& second, float& alpha) const;
};
} // namespace NPlatform
