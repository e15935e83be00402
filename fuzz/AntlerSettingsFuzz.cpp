// An antler settings file read against a fixed skeleton as the feature sets
// read it, then drawn, posed and measured the way a build uses it.
#include "Base/PropertyContainer.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Game/AnimalPopulation/AnimalFeatureSets.h"
#include "Game/AnimalPopulation/AnimalFeatures.h"
#include "Game/AnimalPopulation/AntlerSkeletonSet.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/PopulationFiles.h"
#include "platform/Animation/Pose.h"
#include "platform/Animation/Skeleton.h"

namespace
{
// Seventeen bones, as many as the sample antler has.
std::shared_ptr<const NPlatform::SAnimSkeleton> FuzzSkeleton()
{
    // Built on the first call and shared by later inputs, so they are read against the same bones.
    static const auto skeleton = [] {
        auto made = std::make_shared<NPlatform::SAnimSkeleton>();
        for (int i = 0; i < 17; ++i)
        {
            made->boneNames.push_back("Antler_J0" + std::to_string(i));
            // Each bone hangs from the one before it, and bone 0 gets -1, which makes a single
            // chain with one root. The names run from Antler_J00 to Antler_J09, then Antler_J010
            // to Antler_J016.
            made->parents.push_back(int16_t(i - 1));
            NPlatform::SQsTransform t;
            t.translation = {-0.05f, 0.1f, 0.0f};
            made->referencePose.push_back(t);
        }
        return made;
    }();
    return skeleton;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    CPropertyContainer root;
    NPopulationFiles::ParseBytes(data, size, "antler.bin", root);
    CAntlerSkeletonSet set;
    if (!set.Read(root, FuzzSkeleton(), "antler.bin"))
    {
        // A failed read must leave the set empty, not half filled.
        if (set.GetBoneCount() != 0)
            NFuzz::Fail("a refused file left bones", __FILE__, __LINE__);
        return 0;
    }
    // Signed, so that it compares correctly with a parent of -1.
    const int32_t count = int32_t(set.GetBoneCount());
    for (const SAntlerBone& bone : set.GetBones())
    {
        // -1 is allowed and marks a bone without a parent; other values must be an index into the
        // set.
        if (bone.parent < -1 || bone.parent >= count)
            NFuzz::Fail("a parent outside the set", __FILE__, __LINE__);
        for (int32_t child : bone.children)
            if (child < 0 || child >= count)
                NFuzz::Fail("a child outside the set", __FILE__, __LINE__);
    }
    SFeatureDescription description;
    description.Read(root, "deer");
    if (description.positiveGroups < 0 || size_t(description.positiveGroups) > description.groups.size())
        NFuzz::Fail("more positive groups than groups", __FILE__, __LINE__);
    CAnimalFeatureSets sets;
    // The seed comes from the input alone, so running the same input again repeats the same draw.
    sets.Reseed(uint32_t(size));
    SAntlerSideParams side;
    sets.DrawBoneParams(set, set.GetMaximumPointCount(), side);
    // Set after the draw, which would otherwise be free to overwrite them; posing and measuring
    // then see these fixed values.
    side.x1 = side.x2 = 0.5f;
    NPlatform::CAnimPose pose(set.GetSkeleton());
    sets.PoseAntler(set, pose, side);
    STrophyMeasures record;
    // One pose and one set of parameters stand in for both sides. The pose must already have been
    // filled by PoseAntler.
    sets.MeasureTrophy(set, pose, pose, side, side, record);
    // Both ends of the range are allowed.
    if (record.values[2] < float(set.GetBasePointCount()) || record.values[2] > float(set.GetMaximumPointCount()))
        NFuzz::Fail("a point count outside the set's range", __FILE__, __LINE__);
    return 0;
}
