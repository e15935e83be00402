#pragma once
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Random.h"
#include "Base/Vector.h"
#include "Game/AnimalPopulation/AntlerBuilder.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CAntlerSkeletonSet;
class CPopulationAnimal;
struct SGameModelInstance;
struct STrophyMeasures;
namespace NPlatform
{
struct SAnimSkeleton;
class CAnimPose;
} // namespace NPlatform
namespace NGraphicsEngine
{
class CMaterial;
class CSkinnedMergeModelResource;
} // namespace NGraphicsEngine
namespace NModelSystem
{
class CMeshModel;
}

// One generated antler side on the CPU: 40-byte vertices (ten floats:
// position, two UV pairs, packed normal, tangent and colour) and a 16-bit
// triangle list, drawn with the base model's material.
struct SAntlerMesh
{
    static constexpr uint32_t kVertexFloats = 10;
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    float boundsMin[3] = {};
    float boundsMax[3] = {};
    float radius = 0.0f;
    // The mesh model's detail distance.
    float distance = 50.0f;
    const NGraphicsEngine::CMaterial* material = nullptr;
    size_t GetVertexCount() const { return vertices.size() / kVertexFloats; }
};

// What the antler builder reads and makes outside itself; the game's reads
// the data folder, the animation manager and the loaded merge models.
class IAntlerResources
{
public:
    virtual ~IAntlerResources() = default;
    // A property file below the data folder; fullPath is what it was looked
    // for as. False when it cannot be read.
    virtual bool LoadSettings(const std::string& relative, CPropertyContainer& root, std::string& fullPath) = 0;
    virtual std::shared_ptr<const NPlatform::SAnimSkeleton> GetSkeleton(const std::string& path) = 0;
    // A loaded skinned merge model: its first piece is the mesh, its first
    // list the attach positions (name, vertex), its value the radius.
    virtual const NGraphicsEngine::CSkinnedMergeModelResource* FindModel(const std::string& name) = 0;
    // The mesh as a model instance at the identity, with the model that owns
    // it; null when nothing can draw it.
    virtual SGameModelInstance* CreateInstance(const SAntlerMesh& mesh,
                                               std::shared_ptr<NModelSystem::CMeshModel>& model) = 0;
    // Through the model-instance manager's deferred release.
    virtual void ReleaseInstance(SGameModelInstance* instance) = 0;
};
IAntlerResources& GetGameAntlerResources();
// The mesh as a model of one General block drawn from both sides; null
// without a render-block factory.
std::shared_ptr<NModelSystem::CMeshModel> MakeAntlerModel(const SAntlerMesh& mesh);

struct SAntlerSkeletonEntry
{
    std::shared_ptr<CAntlerSkeletonSet> set;
    std::string model;
};

// Antlers of a point range and the skeletons that build them.
struct SAntlerVariant
{
    int32_t minimumPoints = 0;
    int32_t maximumPoints = 0;
    std::vector<SAntlerSkeletonEntry> entries;
};

// An extra point put onto an antler at an attach position.
struct SAntlerPointModel
{
    static constexpr size_t kMaxBones = 5;
    const NGraphicsEngine::CSkinnedMergeModelResource* model = nullptr;
    bool lookedUp = false;
    std::string name;
    std::array<CMatrix4f, kMaxBones> inverseBind;
    std::shared_ptr<const NPlatform::SAnimSkeleton> skeleton;
};

// One side's draws.
struct SAntlerSideParams
{
    float x1 = 0.0f;
    float x2 = 0.0f;
    int32_t points = 0;
    int32_t abnormalPoints = 0;
    std::vector<float> random;
    std::vector<uint8_t> enabled;
};

struct SAntlerCacheEntry
{
    const CPopulationAnimal* owner = nullptr;
    SGameModelInstance* side1 = nullptr;
    SGameModelInstance* side2 = nullptr;
    std::shared_ptr<NModelSystem::CMeshModel> mesh1;
    std::shared_ptr<NModelSystem::CMeshModel> mesh2;
};

// The antler variants of every animal type, the point models, and the
// antler pairs built for the animals near the player. Main thread only.
class CAnimalFeatureSets final : public IAntlerBuilder
{
public:
    static constexpr const char* kPointModels[2][2] = {
        {"ms_point_2_lod1-a.smm", "Animations\\Skeletons\\AntlerSystem\\MS\\Ms_Point_02_Reference.hkx"},
        {"ms_point_3_lod1-a.smm", "Animations\\Skeletons\\AntlerSystem\\MS\\Ms_Point_03_Reference.hkx"}};
    // A cached pair goes this far beyond the despawn distance.
    static constexpr float kReleaseMargin = 100.0f;

    // resources: null for the game's.
    explicit CAnimalFeatureSets(IAntlerResources* resources = nullptr);
    ~CAnimalFeatureSets() override;
    CAnimalFeatureSets(const CAnimalFeatureSets&) = delete;
    CAnimalFeatureSets& operator=(const CAnimalFeatureSets&) = delete;

    void Reseed(uint32_t seed) { m_random.Seed(seed); }
    // The variants of every type, in the order of typeNames, from the
    // features file; each sorted by maximum point count, stably.
    void LoadAntlers(const CPropertyContainer& root, const std::vector<std::string>& typeNames);
    void LoadPointModels();
    void AddPointModel(const std::string& model, const std::string& skeleton);
    // Null, with a diagnostic, when the settings or their skeleton fail.
    std::shared_ptr<CAntlerSkeletonSet> LoadSkeletonSet(const std::string& settings, const std::string& skeleton);

    // IAntlerBuilder: the animal's type's variants, its feature seed.
    bool GetAntlers(STrophyMeasures& record, CPopulationAnimal& animal, float weightFraction,
                    SGameModelInstance*& side1, SGameModelInstance*& side2) override;
    bool GetAntlers(STrophyMeasures& record, const CPopulationAnimal* owner, size_t typeIndex, uint32_t featureSeed,
                    float weightFraction, SGameModelInstance*& side1, SGameModelInstance*& side2);
    // The build without the cache or instances: both sides' meshes and the
    // record, from the generator as it stands.
    bool BuildAntlers(size_t typeIndex, uint32_t featureSeed, float weightFraction, STrophyMeasures& record,
                      SAntlerMesh& side1, SAntlerMesh& side2, std::array<SAntlerSideParams, 2>* sides = nullptr);

    void ReleaseAnimal(const CPopulationAnimal& animal);
    void Reset();
    // Drops pairs whose animal is farther than the despawn distance + 100 m
    // and has no character wearing them.
    void Update(float dt, const CVector3f& playerPosition, float despawnDistance);

    // The steps of a build, in their order of use.
    int32_t DrawPointCount(const std::vector<SAntlerVariant>& variants, float weightFraction);
    const SAntlerSkeletonEntry* ChooseSkeletonSet(const std::vector<SAntlerVariant>& variants, int32_t points);
    std::array<float, 3> PickAntlerColour(float factor);
    void DrawBoneParams(const CAntlerSkeletonSet& set, int32_t points, SAntlerSideParams& side);
    void PoseAntler(const CAntlerSkeletonSet& set, NPlatform::CAnimPose& pose, const SAntlerSideParams& side);
    int32_t DrawAbnormalPointCount(int32_t points, size_t positions);
    bool BuildAntlerMesh(NPlatform::CAnimPose& pose, SAntlerSideParams& side, const CAntlerSkeletonSet& set,
                         const std::string& modelName, const std::array<float, 3>& colour, int32_t points,
                         SAntlerMesh& mesh);
    void MeasureTrophy(const CAntlerSkeletonSet& set, NPlatform::CAnimPose& pose1, NPlatform::CAnimPose& pose2,
                       const SAntlerSideParams& side1, const SAntlerSideParams& side2, STrophyMeasures& record);

    const std::vector<std::vector<SAntlerVariant>>& GetVariants() const { return m_variants; }
    const std::vector<SAntlerPointModel>& GetPointModels() const { return m_pointModels; }
    const std::map<const void*, SAntlerCacheEntry>& GetCache() const { return m_cache; }
    size_t FindType(const std::string& name) const;
    CRandomMT& GetRandom() { return m_random; }

private:
    float Unit() { return float(double(m_random.Next()) / 4294967295.0); }
    const SAntlerPointModel* PickPointModel();
    void PosePointModel(NPlatform::CAnimPose& pose);
    void Release(SAntlerCacheEntry& entry);

    IAntlerResources& m_resources;
    CRandomMT m_random;
    std::vector<std::string> m_typeNames;
    std::vector<std::vector<SAntlerVariant>> m_variants;
    std::vector<SAntlerPointModel> m_pointModels;
    std::map<const void*, SAntlerCacheEntry> m_cache;
    bool m_pointModelsLookedUp = false;
};
