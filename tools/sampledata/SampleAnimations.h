#pragma once
#include <string>
#include <vector>

// The sample skeletons and clips, in animpack's text form.
namespace NSampleData
{
struct SAnimationFile
{
    std::string path; // relative to the data folder, "/" separated
    std::string description;
};

std::vector<SAnimationFile> GetSampleAnimationFiles();
// Builds every sample animation file under folder. False with error when
// one does not compile or write.
bool WriteSampleAnimations(const std::string& folder, std::string& error);
} // namespace NSampleData
