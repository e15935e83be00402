/*
 * Checks a skeleton's tables and returns the first fault as text, or an empty string when every
 * parent precedes its children.
 */
#include "platform/Animation/Skeleton.h"

#include <limits>

namespace NPlatform
{
std::string SAnimSkeleton::Validate() const
{
    const size_t count = boneNames.size();
    if (parents.size() != count || referencePose.size() != count)
        return "bone tables differ in size";
    // Parents are int16_t, so at most 32767 bones pass.
    if (count > static_cast<size_t>(std::numeric_limits<int16_t>::max()))
        return "too many bones";
    for (size_t bone = 0; bone < count; ++bone)
    {
        // Pose code walks parents first on trust: a later parent would break it.
        const int parent = parents[bone];
        // Bone 0 can only be a root, since no parent index is below 0.
        if (parent != -1 && (parent < 0 || static_cast<size_t>(parent) >= bone))
            return "bone " + std::to_string(bone) + " (" + boneNames[bone] + ") has parent " +
                   std::to_string(parent) + ", not an earlier bone";
    }
    return {};
}
} // namespace NPlatform
