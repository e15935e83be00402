#pragma once
#include "platform/Animation/AnimationBinding.h"
#include "platform/Animation/AnimationClip.h"
#include "platform/Animation/AnimationFile.h"
#include "platform/Animation/Skeleton.h"

#include <string>
#include <vector>

// Small animation files written the way the tools write them.
namespace NAnimationTest
{
// A clip of the given length whose tracks carry these annotation names
// (empty: none), x moving from 0 to 1; root motion of `metres` along z.
inline NPlatform::SAnimContainer MakeClip(float duration, const std::vector<std::string>& annotations,
                                          float metres = 0.0f)
{
    auto clip = std::make_shared<NPlatform::SAnimClip>();
    clip->name = "clip";
    clip->duration = duration;
    clip->trackCount = static_cast<uint32_t>(annotations.size());
    clip->frameCount = 2;
    clip->keys.resize(2 * annotations.size());
    for (size_t track = 0; track < annotations.size(); ++track)
        clip->keys[annotations.size() + track].translation.x = 1.0f;
    clip->annotationNames = annotations;
    if (metres != 0.0f)
        clip->motion = {{{0, 0, 0}, {}}, {{0, 0, metres}, {}}};
    auto binding = std::make_shared<NPlatform::SAnimBinding>();
    binding->animation = clip;
    binding->trackToBone.assign(annotations.size(), -1);
    NPlatform::SAnimContainer container;
    container.animations.push_back(clip);
    container.bindings.push_back(binding);
    return container;
}

// Bones in a chain, each one metre above its parent.
inline NPlatform::SAnimContainer MakeSkeleton(const std::vector<std::string>& bones)
{
    auto skeleton = std::make_shared<NPlatform::SAnimSkeleton>();
    skeleton->name = "rig";
    for (size_t bone = 0; bone < bones.size(); ++bone)
    {
        skeleton->boneNames.push_back(bones[bone]);
        skeleton->parents.push_back(static_cast<int16_t>(bone) - 1);
        NPlatform::SQsTransform reference;
        reference.translation.y = bone ? 1.0f : 0.0f;
        skeleton->referencePose.push_back(reference);
    }
    NPlatform::SAnimContainer container;
    container.skeletons.push_back(skeleton);
    return container;
}

inline std::string Bytes(const NPlatform::SAnimContainer& container)
{
    std::string error;
    const std::vector<uint8_t> bytes = NPlatform::WriteAnimContainer(container, error);
    return std::string(bytes.begin(), bytes.end());
}
} // namespace NAnimationTest
