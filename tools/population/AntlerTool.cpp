/*
 * Builds the sample deer's antler pair twice from one seed and weight and checks that both builds
 * measure the same. Run calls BuildOnce for each build, which loads the in-memory resources and
 * features, seeds the draws and fills a trophy record and two side meshes. The records are printed
 * and compared, and if a picture is asked for, JoinPair mirrors the second side onto the first for
 * the model viewer. The meshes outlive the resources they were built from, so their material
 * pointers have to be dropped after each build.
 */
#include "AntlerTool.h"

#include "ModelView.h"
#include "SampleAntlers.h"

#include "Base/PropertyContainer.h"
#include "Base/VertexPacking.h"
#include "Game/AnimalPopulation/NormalUnit.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Graphics/Model.h"
#include "Graphics/SkinnedMergeModel.h"
#include "platform/Animation/Skeleton.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace NAntlerTool
{
namespace
{
// Data names match whatever their case and separators.
std::string Normalised(std::string name)
{
    // "A\B.x" and "a/b.X" both become "a/b.x". The cast keeps signed char values from reaching
    // tolower as negative numbers, which it does not accept.
    for (char& c : name)
        c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

std::shared_ptr<const NPlatform::SAnimSkeleton> MakeSkeleton(const NSampleAntlers::SSkeleton& source)
{
    auto skeleton = std::make_shared<NPlatform::SAnimSkeleton>();
    skeleton->name = source.name;
    // Names, parents and poses are parallel arrays, so each bone must add one entry to all three.
    // Only the translation is set; the rest of the transform keeps its defaults.
    for (const NSampleAntlers::SBone& bone : source.bones)
    {
        skeleton->boneNames.push_back(bone.name);
        skeleton->parents.push_back(int16_t(bone.parent));
        NPlatform::SQsTransform t;
        t.translation = {bone.translation[0], bone.translation[1], bone.translation[2]};
        skeleton->referencePose.push_back(t);
    }
    return skeleton;
}

std::unique_ptr<NGraphicsEngine::CSkinnedMergeModelResource> MakeModel(const NSampleAntlers::SMesh& mesh)
{
    auto model = std::make_unique<NGraphicsEngine::CSkinnedMergeModelResource>();
    std::copy(mesh.boundsMin, mesh.boundsMin + 3, model->boundsMin);
    std::copy(mesh.boundsMax, mesh.boundsMax + 3, model->boundsMax);
    model->value = mesh.radius;
    model->listA = mesh.attach;
    NGraphicsEngine::SSkinnedMergePiece& piece = model->pieces.emplace_back();
    piece.vertexCount = uint32_t(mesh.streamA.size() / SAntlerMesh::kVertexFloats);
    piece.indexCount = uint32_t(mesh.indices.size());
    piece.streamA = mesh.streamA;
    // Stream B takes eight words a vertex: the bits of four float weights, copied unconverted by
    // memcpy, then four bone numbers. Weights and bones must therefore hold four entries for each
    // vertex of stream A.
    for (size_t v = 0; v < piece.vertexCount; ++v)
    {
        for (size_t i = 0; i < 4; ++i)
        {
            uint32_t bits = 0;
            std::memcpy(&bits, &mesh.weights[v * 4 + i], sizeof(bits));
            piece.streamB.push_back(bits);
        }
        for (size_t i = 0; i < 4; ++i)
            piece.streamB.push_back(mesh.bones[v * 4 + i]);
    }
    piece.indices = mesh.indices;
    return model;
}

// Half the values go out as integers of thousandths.
struct STrophyField
{
    const char* key;
    bool measure;
};
// The order is that of STrophyMeasures::values, which FormatTrophy reads by the same index.
constexpr STrophyField kTrophyFields[11] = {
    {"greatest_span", true},         {"left_abnormal_points", false},  {"left_points", false},
    {"left_palm_width", true},       {"left_palm_length", true},       {"left_circumference", true},
    {"right_abnormal_points", false}, {"right_points", false},         {"right_palm_width", true},
    {"right_palm_length", true},     {"right_circumference", true},
};

bool BuildOnce(const SOptions& options, STrophyMeasures& record, SAntlerMesh& side1, SAntlerMesh& side2)
{
    // Declared before the feature sets that hold a pointer to it, so it is destroyed after them.
    CSampleAntlerResources resources;
    CAnimalFeatureSets sets(&resources);
    CPropertyContainer root;
    BuildSampleFeatures(root);
    sets.LoadAntlers(root, {"deer"});
    sets.LoadPointModels();
    // The same seed starts the same draws.
    ResetNormalUnit();
    sets.Reseed(options.seed);
    return sets.BuildAntlers(0, options.seed, options.weight, record, side1, side2);
}
} // namespace

CSampleAntlerResources::CSampleAntlerResources()
{
    for (const NSampleAntlers::SSkeleton& skeleton : NSampleAntlers::Skeletons())
        m_skeletons[Normalised(skeleton.path)] = MakeSkeleton(skeleton);
    for (const NSampleAntlers::SMesh& mesh : NSampleAntlers::Meshes())
        m_models[mesh.name] = MakeModel(mesh);
}

// Defined here, where the model type is complete; the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
CSampleAntlerResources::~CSampleAntlerResources() = default;

bool CSampleAntlerResources::LoadSettings(const std::string& relative, CPropertyContainer& root,
                                          std::string& fullPath)
{
    // Set even when the name is refused; root is filled only for one of the two known settings
    // names.
    fullPath = relative;
    const std::string name = Normalised(relative);
    if (name != Normalised(NSampleAntlers::kSettingsPlain) && name != Normalised(NSampleAntlers::kSettingsFolded))
        return false;
    NSampleAntlers::BuildSettings(root, name == Normalised(NSampleAntlers::kSettingsFolded));
    return true;
}

std::shared_ptr<const NPlatform::SAnimSkeleton> CSampleAntlerResources::GetSkeleton(const std::string& path)
{
    const auto found = m_skeletons.find(Normalised(path));
    return found == m_skeletons.end() ? nullptr : found->second;
}

// The pointer stays owned by this object. Unlike skeleton paths, model names must match exactly.
const NGraphicsEngine::CSkinnedMergeModelResource* CSampleAntlerResources::FindModel(const std::string& name)
{
    const auto found = m_models.find(name);
    return found == m_models.end() ? nullptr : found->second.get();
}

void BuildSampleFeatures(CPropertyContainer& root)
{
    NSampleAntlers::AddDeerFeatures(root.CreateChild(CPropertyContainer::MakeKey("deer")));
}

std::string FormatTrophy(const STrophyMeasures& record)
{
    std::string text;
    for (size_t i = 0; i < 11; ++i)
    {
        const float value = record.values[i];
        // Measures are cut, not rounded: 0.5236 gives 523. Point counts round to the nearest whole
        // number, so 4.6 gives 5.
        const long number = kTrophyFields[i].measure ? std::lround(std::trunc(value * 1000.0f)) : std::lround(value);
        text += (i ? " " : "") + std::string(kTrophyFields[i].key) + "=" + std::to_string(number);
    }
    return text;
}

SAntlerMesh JoinPair(const SAntlerMesh& side1, const SAntlerMesh& side2)
{
    SAntlerMesh pair = side1;
    const size_t first = side1.GetVertexCount();
    for (size_t v = 0; v < side2.GetVertexCount(); ++v)
    {
        const float* in = side2.vertices.data() + v * SAntlerMesh::kVertexFloats;
        float out[SAntlerMesh::kVertexFloats];
        std::copy(in, in + SAntlerMesh::kVertexFloats, out);
        out[0] = -out[0];
        // Floats 7 and 8 hold packed unit vectors, whose x must flip along with the position. The
        // sign of the packed float is kept apart from the vector and put back after repacking.
        for (int packed : {7, 8})
        {
            CVector3f n;
            UnpackNormalFromFloat(out[packed], n.x, n.y, n.z);
            const float repacked = PackNormalToFloat(-n.x, n.y, n.z);
            out[packed] = out[packed] < 0.0f ? -repacked : repacked;
        }
        pair.vertices.insert(pair.vertices.end(), out, out + SAntlerMesh::kVertexFloats);
    }
    // Side 2's vertices follow side 1's, so its indices move up by that count. Both sides together
    // must fit 16-bit indices.
    for (uint16_t index : side2.indices)
        pair.indices.push_back(uint16_t(index + first));
    for (int c = 0; c < 3; ++c)
    {
        // Mirroring swaps the ends of the x range: 0.1 to 0.5 becomes -0.5 to -0.1.
        pair.boundsMin[c] = std::min(side1.boundsMin[c], c == 0 ? -side2.boundsMax[0] : side2.boundsMin[c]);
        pair.boundsMax[c] = std::max(side1.boundsMax[c], c == 0 ? -side2.boundsMin[0] : side2.boundsMax[c]);
    }
    pair.radius = std::max(side1.radius, side2.radius);
    return pair;
}

int Run(const SOptions& options, std::ostream& out, std::ostream& err)
{
    STrophyMeasures records[2];
    SAntlerMesh meshes[2][2];
    for (int run = 0; run < 2; ++run)
    {
        if (!BuildOnce(options, records[run], meshes[run][0], meshes[run][1]))
        {
            err << "population: no antlers for seed " << options.seed << " and weight " << options.weight << "\n";
            return 1;
        }
        // The models they were built from go with the build.
        meshes[run][0].material = meshes[run][1].material = nullptr;
        out << "trophy: " << FormatTrophy(records[run]) << "\n";
    }
    // An exact comparison of the trophy values; both records are already printed, so a difference
    // can be read from the output.
    if (records[0].values != records[1].values)
    {
        err << "population: the two builds of seed " << options.seed << " differ\n";
        return 1;
    }
    if (options.png.empty())
        return 0;
    const SAntlerMesh pair = JoinPair(meshes[0][0], meshes[0][1]);
    return NModelView::RenderModel([&pair] { return std::shared_ptr<NModelSystem::CModel>(MakeAntlerModel(pair)); },
                                   options.png, out, err);
}
} // namespace NAntlerTool
