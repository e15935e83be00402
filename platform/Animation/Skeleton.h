#pragma once
#include "platform/Animation/AnimMath.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NPlatform
{
// Bones in an order where every parent comes before its children.
struct SAnimSkeleton
{
    std::string name;
    std::vector<std::string> boneNames;
    std::vector<int16_t> parents;            // -1 for a root
    std::vector<SQsTransform> referencePose; // local space
    std::vector<std::string> floatSlotNames;

    size_t GetBoneCount() const { return boneNames.size(); }
    // Empty when every parent is -1 or an earlier bone and the tables agree
    // in size; otherwise what is wrong.
    std::string Validate() const;
};
} // namespace NPlatform
