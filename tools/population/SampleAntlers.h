#pragma once
// The sample deer's antlers: one antler skeleton with its base model, two
// point models with theirs, the two antler settings files and the deer's
// antler entries of the features file.
#include "Base/PropertyContainerFwd.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace NSampleAntlers
{
struct SBone
{
    std::string name;
    int32_t parent; // -1: the root
    float translation[3];
};

struct SSkeleton
{
    std::string path; // the data name, "\" separated
    std::string name;
    std::vector<SBone> bones;
};

// A skinned merge model of one piece: ten floats per vertex (position, two
// UV pairs, packed normal, packed tangent, packed colour), four weights and
// four bones per vertex, the attach positions (name, vertex).
struct SMesh
{
    std::string name;
    std::vector<float> streamA;
    std::vector<float> weights;
    std::vector<uint32_t> bones;
    std::vector<uint16_t> indices;
    std::vector<std::pair<std::string, uint32_t>> attach;
    float boundsMin[3] = {};
    float boundsMax[3] = {};
    float radius = 0.0f;
};

inline constexpr const char* kAntlerSkeleton = "Animations\\Skeletons\\AntlerSystem\\MS\\Ms_Antler_Reference.hkx";
inline constexpr const char* kAntlerModel = "ms_antler_lod1-a.smm";
inline constexpr const char* kSettingsPlain = "Settings\\Antlers\\ms_antler_plain.bin";
// Its optional points that are left out fold back into their parents.
inline constexpr const char* kSettingsFolded = "Settings\\Antlers\\ms_antler_folded.bin";
inline constexpr int32_t kBasePoints = 3;
inline constexpr int32_t kOptionalPoints = 3;

// The antler skeleton, then the two point skeletons.
const std::vector<SSkeleton>& Skeletons();
// The antler's base model, then the two point models.
const std::vector<SMesh>& Meshes();
// An antler settings file; folded: with its "disabled" container.
void BuildSettings(CPropertyContainer& root, bool folded);
// The deer's attach data, feature groups, antler variants and scale features.
void AddDeerFeatures(CPropertyContainer& deer);
// Both settings files below folder.
bool WriteSettings(const std::string& folder, std::string& error);
} // namespace NSampleAntlers
