#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

// One numbered feature group: who gets it, how often and how many slots.
struct SFeatureGroup
{
    // 0 male, 1 female.
    int32_t gender = 0;
    // Relative weight; 0 or less (and an unnamed slot) excludes the group.
    int32_t probability = 0;
    // Percent: the second feature keeps the first one's slot.
    int32_t matchProbability = 0;
    int32_t featureCount = 0;
    float senseScale = 1.0f;
};

// A body proportion drawn per animal: bone scale and offset ranges with the
// millimetre measure they stand for.
struct SScaleFeature
{
    std::string name;
    CVector3f minOffset, maxOffset;
    CVector3f minScale{1.0f, 1.0f, 1.0f}, maxScale{1.0f, 1.0f, 1.0f};
    float featureMinMm = 0.0f;
    float featureMaxMm = 0.0f;
    float minSenseScale = 1.0f;
    float maxSenseScale = 1.0f;
    bool useSenseScale = false;
    bool dependsOnPrevious = false;
    float previousSpread = 0.0f;
    bool dependsOnAnimalScale = false;
    float animalScaleSpread = 0.0f;
    std::vector<std::string> bones;
};

// What an animal type's entry of the features file says about its looks.
struct SFeatureDescription
{
    // Attach type 2: generated antlers.
    static constexpr int32_t kAttachSkinned = 1;
    static constexpr int32_t kAttachAntlers = 2;

    std::string animalTag;
    float femaleSenseScale = 1.0f;
    int32_t flipAxis1 = 0;
    int32_t flipAxis2 = 0;
    std::string attachPoint1;
    std::string attachPoint2;
    int32_t attachType = 0;
    float featureMass = 3.0f;
    std::vector<float> groupWeights;
    std::vector<SFeatureGroup> groups;
    int32_t positiveGroups = 0;
    std::vector<SScaleFeature> maleScaleFeatures;
    std::vector<SScaleFeature> femaleScaleFeatures;

    // The type's child of the features file. Group children whose "index"
    // lies outside the children are skipped with a diagnostic.
    void Read(const CPropertyContainer& node, const char* typeName);
};

// The zone of feature groups the males of a population are drawn from.
struct SFeatureZone
{
    int32_t quota = 0;
    std::vector<int32_t> candidates;
};

// The draws of the feature assignment, over the run-time generator.
namespace NAnimalFeatures
{
// group 255: one of the candidates by probability; slot 255: any slot of
// the group; a given slot stays unless the match draw moves it. False
// without a usable group (no positive probability, or no slots).
bool PickFeatureGroupAndSlot(const std::vector<SFeatureGroup>& groups, const std::vector<int32_t>& candidates,
                             int32_t& group, int32_t& slot);
// A position between the start and the end bounds, counted slot by slot.
bool PickFeatureInRange(const std::vector<SFeatureGroup>& groups, uint32_t startGroup, uint32_t endGroup,
                        uint32_t startSlot, uint32_t endSlot, int32_t& group, int32_t& slot);
} // namespace NAnimalFeatures
