#include "platform/Animation/AnimatedSkeleton.h"
#include "platform/Animation/AnimationBinding.h"
#include "platform/Animation/AnimationClip.h"
#include "platform/Animation/AnimationControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace NPlatform;

namespace
{
SQsTransform Located(float x, float y = 0.0f, float z = 0.0f)
{
    SQsTransform t;
    t.translation = {x, y, z};
    return t;
}

// A one-frame clip holding `pose` on bone 0.
std::shared_ptr<SAnimBinding> HoldingBinding(const SQsTransform& pose)
{
    auto clip = std::make_shared<SAnimClip>();
    clip->duration = 1.0f;
    clip->trackCount = 1;
    clip->frameCount = 1;
    clip->keys = {pose};
    clip->annotationNames = {""};
    auto binding = std::make_shared<SAnimBinding>();
    binding->animation = clip;
    binding->trackToBone = {0};
    return binding;
}
} // namespace

TEST(AnimatedSkeleton, BlendsControlsOverThePoseBelowByTheThreshold)
{
    const std::vector<SQsTransform> below = {Located(10.0f), Located(5.0f)};
    const struct
    {
        std::vector<float> weights; // one control per weight, each holding x = 2
        float expectedX;
    } cases[] = {
        {{}, 10.0f},          // empty layer: the pose below
        {{0.0f}, 10.0f},      // weightless control: the same
        {{0.05f}, 6.0f},      // 0.05 of the clip and 0.05 of below: even
        {{0.5f}, 2.0f},       // above the threshold: the layer alone
        {{0.3f, 0.6f}, 2.0f}, // normalised whatever the sum
        {{0.1f}, 2.0f},       // at the threshold nothing is added
    };
    const auto binding = HoldingBinding(Located(2.0f));
    for (const auto& c : cases)
    {
        CAnimatedSkeleton skeleton(2);
        std::vector<std::unique_ptr<CAnimControl>> controls;
        for (float weight : c.weights)
        {
            controls.push_back(std::make_unique<CAnimControl>(binding));
            controls.back()->SetMasterWeight(weight);
            skeleton.AddControl(controls.back().get());
        }
        std::vector<SQsTransform> out(2);
        skeleton.SampleAndCombine(below, out);
        EXPECT_NEAR(out[0].translation.x, c.expectedX, 1e-5f) << c.weights.size();
        EXPECT_FLOAT_EQ(out[1].translation.x, 5.0f); // an unbound bone keeps the pose below
        EXPECT_NEAR(out[0].scale.x, 1.0f, 1e-6f);
    }
}

TEST(AnimatedSkeleton, AccumulationFlipsOpposedRotationsAndNormalises)
{
    SQsTransform sum{{0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0}};
    const SAnimQuat q{0.0f, std::sin(0.25f), 0.0f, std::cos(0.25f)};
    SQsTransform a;
    a.rotation = q;
    SQsTransform b;
    b.rotation = {-q.x, -q.y, -q.z, -q.w}; // the same rotation, other sign
    AccumulateBoneTransform(sum, a, 0.5f);
    AccumulateBoneTransform(sum, b, 0.5f);
    const SAnimQuat n = NormalizeQuat(sum.rotation);
    EXPECT_NEAR(n.y, q.y, 1e-6f);
    EXPECT_NEAR(n.w, q.w, 1e-6f);
    const SAnimQuat identity = NormalizeQuat({0, 0, 0, 0});
    EXPECT_EQ(identity.w, 1.0f);
    const SAnimQuat scaled = NormalizeQuat({0, 0, 0, 4.0f});
    EXPECT_NEAR(scaled.w, 1.0f, 1e-7f);
}

TEST(PoseMatcher, NearestHeadAndShoulderInTheRootsHeadingWinsAndTiesKeepTheFirst)
{
    // Bones: root, head, right shoulder (model space).
    auto pose = [](float headX, float rootYaw) {
        std::vector<SQsTransform> p = {Located(100.0f, 0.0f, 0.0f), Located(headX, 1.7f),
                                       Located(0.2f, 1.5f)};
        p[0].rotation = {0.0f, std::sin(rootYaw / 2), 0.0f, std::cos(rootYaw / 2)};
        // Head and shoulder are given relative to the root, turned with it.
        for (size_t i = 1; i < 3; ++i)
        {
            const SAnimVec3 turned = Rotate(p[0].rotation, p[i].translation);
            p[i].translation = {turned.x + 100.0f, turned.y, turned.z};
        }
        return p;
    };
    CPoseMatcher matcher(0, 1, 2, {0.0f, 1.0f, 0.0f});
    EXPECT_EQ(matcher.FindBestMatch(pose(0.0f, 0.0f)), -1);
    matcher.AddCandidate(pose(0.5f, 0.0f));
    matcher.AddCandidate(pose(0.1f, 0.0f));
    matcher.AddCandidate(pose(0.1f, 0.0f));
    // A turned root compares the same.
    EXPECT_EQ(matcher.FindBestMatch(pose(0.0f, 1.2f)), 1);
    EXPECT_EQ(matcher.FindBestMatch(pose(0.6f, -2.0f)), 0);
    CPoseMatcher outOfRange(0, 7, 2, {0.0f, 1.0f, 0.0f});
    outOfRange.AddCandidate(pose(0.0f, 0.0f));
    EXPECT_EQ(outOfRange.FindBestMatch(pose(0.0f, 0.0f)), -1);
}
