#pragma once
// population antler: builds the sample deer's antler pair from a feature
// seed and a weight fraction, prints the trophy measures and can draw the
// pair headless.
#include "Game/AnimalPopulation/AnimalFeatureSets.h"

#include <iosfwd>
#include <map>
#include <memory>
#include <string>

struct STrophyMeasures;
namespace NGraphicsEngine
{
class CSkinnedMergeModelResource;
}

namespace NAntlerTool
{
// The sample antler data in memory: its settings, skeletons and models as
// the sample data writes them; no instances.
class CSampleAntlerResources final : public IAntlerResources
{
public:
    CSampleAntlerResources();
    ~CSampleAntlerResources() override;
    bool LoadSettings(const std::string& relative, CPropertyContainer& root, std::string& fullPath) override;
    std::shared_ptr<const NPlatform::SAnimSkeleton> GetSkeleton(const std::string& path) override;
    const NGraphicsEngine::CSkinnedMergeModelResource* FindModel(const std::string& name) override;
    SGameModelInstance* CreateInstance(const SAntlerMesh&, std::shared_ptr<NModelSystem::CMeshModel>&) override
    {
        return nullptr;
    }
    void ReleaseInstance(SGameModelInstance*) override {}

private:
    std::map<std::string, std::shared_ptr<const NPlatform::SAnimSkeleton>> m_skeletons;
    std::map<std::string, std::unique_ptr<NGraphicsEngine::CSkinnedMergeModelResource>> m_models;
};

// The sample deer's features file root ("deer" only).
void BuildSampleFeatures(CPropertyContainer& root);
// "greatest_span=..." and the ten other values on one line, floats x 1000
// as the kill report sends them.
std::string FormatTrophy(const STrophyMeasures& record);
// Side 1 and side 2 mirrored on x, as the deer wears them.
SAntlerMesh JoinPair(const SAntlerMesh& side1, const SAntlerMesh& side2);

struct SOptions
{
    uint32_t seed = 7;
    float weight = 0.6f;
    std::string png;
};
// 0 when both builds give the same record (and the picture is written).
int Run(const SOptions& options, std::ostream& out, std::ostream& err);
} // namespace NAntlerTool
