#pragma once
#include "Base/AppSystem.h"
#include "Base/Noise.h"
#include "Base/PropertyContainer.h"
#include "Base/Vector.h"
#include "Physics/PfxInstanceResource.h"

#include <array>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NModelSystem
{
class CModelInstance;
}
namespace NGraphicsEngine
{
class ITextureBase;
}

// One falling-leaf kind.
struct SLeafType
{
    float texRect[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // x1, y1, x2, y2
    float size = 0.0f;
    float weight = 0.0f;
};

struct SGrassVertex
{
    float heightFactor = 0.0f;
    float side = 0.0f;
    int32_t u = 0;
    int32_t v = 0;
};

// One grass kind and the shape of its blade.
struct SGrassType
{
    static constexpr int kMaxVertices = 4;
    static constexpr int kMaxIndices = 24;

    uint32_t nameKey = 0;
    float width = 0.0f;
    float height = 0.0f;
    float scaleRangeBegin = 0.0f;
    float scaleRangeEnd = 0.0f;
    float spreadFactor = 0.0f;
    float sway = 0.0f;
    float terrainSlopeInfluence = 0.0f;
    float maxGrowthAngle = 0.0f;
    float minGrowthAngle = 0.0f;
    std::array<SGrassVertex, kMaxVertices> vertices{};
    std::array<uint16_t, kMaxIndices> indices{};
    uint16_t vertexCount = 0;
    uint16_t indexCount = 0;
};

// One tree or bush kind.
struct SVegetationType
{
    SVegetationType();
    SVegetationType(SVegetationType&&) noexcept;
    SVegetationType& operator=(SVegetationType&&) noexcept;
    ~SVegetationType();

    std::string name;
    std::string modelFile;
    std::unique_ptr<NModelSystem::CModelInstance> model;
    // Without "slope_range" every slope is allowed.
    float slopeCosMin = 1.0f;
    float slopeCosMax = -1.0f;
    float heightMin = 201.0f;
    float heightMax = 2200.0f;
    float unused[2] = {10.0f, 10.0f};
    float pointSpriteRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float modelWidth = 1.0f;
    float modelHeight = 1.0f;
    float pointSpriteScale = 0.0f;
    float treeTopHeight = 0.0f;
    float treeTopScale = 1.0f;
    float treeTrunkScale = 1.0f;
    float swayFactor = 1.0f;
    float inverseClusterRadius = 1.0f;
    float clusterDensity = 1.0f;
    float safeRadius = 1.0f;
    float trunkRadius = 1.0f;
    int32_t leafType = -1;
    int32_t billboard = -1;
    int32_t vegetationType = 3;
    bool hasCollision = false;
    bool terrainNormal = false;
    float trunkCentreOffset[3] = {1.0f, 1.0f, 1.0f};
    float trunkBoxMin[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float trunkBoxMax[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    CPfxInstance collision;
};

// What grows on one kind of ground: the types and the 64-entry selectors
// placement draws from.
struct SVegetationGroup
{
    static constexpr int kSelectorSize = 64;
    using TSelector = std::array<int16_t, kSelectorSize>;

    std::string name;
    std::vector<int32_t> treeTypes;
    std::vector<int32_t> bushTypes;
    std::vector<int32_t> grassTypes;
    TSelector treeSelector{};
    TSelector bushSelector{};
    TSelector grassSelector{};
    bool farTreeLayer = false;
};

// The vegetation of one climate zone, read from the zone's property files.
class CVegetationSet
{
public:
    using TexturePtr = std::shared_ptr<NGraphicsEngine::ITextureBase>;
    static constexpr int kMaxLeafType = 255;

    CVegetationSet();
    virtual ~CVegetationSet();
    CVegetationSet(const CVegetationSet&) = delete;
    CVegetationSet& operator=(const CVegetationSet&) = delete;

    // Zone 0's files first for zones above 0, then the zone's own four.
    void ReadZone(int zone, bool lowDetail);

    // The readers take a file's root container.
    void ReadSets(const CPropertyContainer& root);
    void ReadVegetationTypes(const CPropertyContainer& root);
    void ReadGrassTypes(const CPropertyContainer& root, int zone);
    void ReadLeafTypes(const CPropertyContainer& root);
    void ReadGroup(const CPropertyContainer& entry);

    // The first group of that name; null for none or an empty name.
    const SVegetationGroup* FindGroup(const std::string& name) const;
    int32_t FindTypeIndex(const std::string& name) const;
    int32_t FindGrassTypeIndex(uint32_t nameKey) const;
    // Whether the type may grow at p on ground whose normal has this y:
    // slope and height bounds inclusive, a NaN fails, then the clusters.
    bool IsSuitable(int32_t typeIndex, const CVector3f& position, float normalY) const;

    // The zone's archive is in: models and collision of the types still
    // missing them.
    void CreateCollision();
    // The zone's archive goes: models, collision and the grass atlas go.
    void ReleaseModels();

    bool AreModelsReady() const { return m_modelsReady; }
    // Types holding their model, and those holding their collision.
    int CountModels() const;
    int CountCollision() const;
    const std::vector<SLeafType>& GetLeafTypes() const { return m_leafTypes; }
    const std::vector<SGrassType>& GetGrassTypes() const { return m_grassTypes; }
    std::vector<SVegetationType>& GetTypes() { return m_types; }
    const std::vector<SVegetationType>& GetTypes() const { return m_types; }
    const std::vector<std::unique_ptr<SVegetationGroup>>& GetGroups() const { return m_groups; }
    const CFractal& GetFractal() const { return m_fractal; }
    const TexturePtr& GetGrassAtlas() const { return m_grassAtlas; }

    // The grass key of a name.
    static uint32_t GrassKey(const std::string& name);
    // Where a group entry's count puts it: "how_many_of_sixtyfour", else
    // from "probability".
    static int32_t SelectorCount(const CPropertyContainer& entry);

private:
    void ReadGrassShape(SGrassType& grass, const CPropertyContainer& entry, int zone);

    TexturePtr m_grassAtlas;
    std::vector<SLeafType> m_leafTypes;
    std::vector<SGrassType> m_grassTypes;
    std::vector<SVegetationType> m_types;
    std::vector<std::unique_ptr<SVegetationGroup>> m_groups;
    CFractal m_fractal;
    bool m_modelsReady = false;
};

// Every climate zone's vegetation set.
class CVegetationSetCollection : public CSingle<CVegetationSetCollection>
{
public:
    static constexpr int kZoneCount = 8;

    // Reads the zone count and the set of each zone below 8.
    explicit CVegetationSetCollection(bool lowDetail = false);
    // Reads nothing: zoneCount empty-or-read sets; for callers that fill
    // sets themselves.
    CVegetationSetCollection(int zoneCount, bool read, bool lowDetail);
    ~CVegetationSetCollection() override;

    CVegetationSet* GetSet(int zone) const;
    void SetSet(int zone, std::unique_ptr<CVegetationSet> set);

private:
    std::array<std::unique_ptr<CVegetationSet>, kZoneCount> m_sets;
};

// The zone's set, or the empty default set beyond zone 7, for a zone
// without a set or before the collection exists.
CVegetationSet& GetVegetationSet(int32_t zone);
