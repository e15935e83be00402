#pragma once
// Turns the roads near the camera into spline-road meshes: finds the roads
// within range whenever the camera changes 50 m cell, rebuilds their meshes
// a few per frame, decides at each road end whether the road fades out or
// runs on into another, submits what the camera sees and places the roads'
// decorations with their lights.
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CRoad;
namespace NGraphicsEngine
{
class CRenderBlockInstance;
class CRenderBlockSplineRoad;
class CRenderPass;
class IRenderBlockType;
class ITextureBase;
struct SLight;
struct SRenderInstanceData;
struct SSplineRoadVertex;
} // namespace NGraphicsEngine

// A decoration the game placed along a road. The road system only asks it
// whether its light may shine.
class IRoadDecoration
{
public:
    virtual ~IRoadDecoration() = default;
    virtual bool IsLightWanted() const = 0;
};

// Makes the decorations of the roads; the game installs one.
class IDecoratorCreator
{
public:
    virtual ~IDecoratorCreator() = default;
    // The settings of one decoration kind and its world transform; an empty
    // handle places nothing but the record.
    virtual std::shared_ptr<IRoadDecoration> Create(const CPropertyContainer& settings,
                                                    const CMatrix4f& transform) = 0;
};

// The cross-section of a road class: points across the road (x 0..1 edge to
// edge, y times the height) and their texture coordinate.
struct SRoadProfile
{
    float height = 0.0f;
    std::vector<CVector2f> positions;
    std::vector<float> texcoords;
    bool smoothMeshEdges = false;
    bool generatePhysicsMesh = false;
};

// One placed decoration, also linked into the process-wide list that the
// light fade walks.
struct SRoadDecorationInstance
{
    uint8_t id = 0;
    std::shared_ptr<IRoadDecoration> object;
    std::shared_ptr<CRoad> road;
    NGraphicsEngine::SLight* light = nullptr;
    SRoadDecorationInstance* previous = nullptr;
    SRoadDecorationInstance* next = nullptr;
};

class CRoadMesh;

class CRoadMeshManager
{
public:
    static constexpr int kClassCount = 5;
    static constexpr int kRailClass = 4;
    static constexpr int kDecorationKinds = 7;
    static constexpr int kGameZones = 64;
    static constexpr uint32_t kScratchVertices = 12000;
    static constexpr float kCellSize = 50.0f;
    static constexpr float kMeshRange = 800.0f;
    static constexpr int64_t kBuildBudgetMicroseconds = 1000;
    static constexpr float kRequiredVersion = 1.0f;
    // Pass ids by row and class, then the stencil pass.
    static constexpr std::array<int32_t, 11> kPassIds = {31, 25, 27, 29, 34, 30, 24, 26, 28, 34, 17};

    CRoadMeshManager();
    ~CRoadMeshManager();
    CRoadMeshManager(const CRoadMeshManager&) = delete;
    CRoadMeshManager& operator=(const CRoadMeshManager&) = delete;

    // Reads the road and decoration settings, creates the spline-road kind
    // and the eleven road passes. False (nothing created) without usable
    // road settings; the byte-order flag is restored on every way out.
    bool InitializeSystem(const CPropertyContainer& settings);
    void ShutdownSystem();
    // The frame's streaming step: a range search on a new camera cell, then
    // mesh builds within the budget (all of them right after set-up).
    void Update();
    // Submits the visible meshes, fades the decoration lights and deletes
    // the meshes replaced a frame ago.
    void RenderUpdate();
    void RefreshRoadsInRange();
    void BuildPendingMeshes();
    void ResolveRoadEnds(CRoadMesh& mesh, int roadClass, bool fades[2], const CRoad& road) const;
    void GenerateMesh(const CRoad& road, CRoadMesh& mesh, float range, bool fadeStart, bool fadeEnd);

    void PlaceDecorations(const std::shared_ptr<CRoad>& road);
    void RemoveDecorations(const CRoad& road);
    static void UpdateDecorationLights();

    static float GetLodStep(float distanceSquared, float range, float step);
    // 0..3 by full width against the start widths; rail roads are class 4.
    int GetRoadClass(float halfWidth) const;
    int GetClassOfRoad(const CRoad& road) const;

    void SetDecorationCreator(std::unique_ptr<IDecoratorCreator> creator) { m_creator = std::move(creator); }
    IDecoratorCreator* GetDecorationCreator() const { return m_creator.get(); }
    void SetEnabled(bool enabled) { m_enabled = enabled; }

    bool IsInitialized() const { return m_initialized; }
    const std::vector<std::unique_ptr<CRoadMesh>>& GetActiveMeshes() const { return m_active; }
    size_t GetRetiredMeshCount() const { return m_retired[0].size() + m_retired[1].size(); }
    const std::vector<std::shared_ptr<CRoad>>& GetRoadsInRange() const { return m_inRange; }
    size_t GetRangeSearchCount() const { return m_rangeSearches; }
    size_t GetMeshesBuilt() const { return m_meshesBuilt; }
    const std::vector<std::unique_ptr<SRoadDecorationInstance>>& GetDecorations() const { return m_decorations; }
    NGraphicsEngine::CRenderPass* GetPass(int index) const { return m_passes[size_t(index)]; }
    const SRoadProfile& GetProfile(int roadClass) const { return m_profiles[size_t(roadClass)]; }
    float GetStartWidth(int roadClass) const { return m_startWidths[size_t(roadClass)]; }
    float GetSpawnDistanceSquared(int kind) const { return m_spawnDistances[size_t(kind)]; }
    // The vertices of the last mesh generated, from the shared scratch array.
    std::span<const NGraphicsEngine::SSplineRoadVertex> GetLastVertices() const;

    // Tests place the settings directly.
    void SetStartWidth(int roadClass, float width) { m_startWidths[size_t(roadClass)] = width; }
    void SetTileLength(int roadClass, float length) { m_tileLengths[size_t(roadClass)] = length; }
    void SetProfile(int roadClass, const SRoadProfile& profile) { m_profiles[size_t(roadClass)] = profile; }
    void SetSpawnDistance(int kind, float distance) { m_spawnDistances[size_t(kind)] = distance * distance; }
    void SetAtlasForGameZone(int zone, int32_t atlas) { m_atlasPerZone[size_t(zone)] = atlas; }
    void SetTexture(int roadClass, std::shared_ptr<NGraphicsEngine::ITextureBase> texture)
    {
        m_textures[size_t(roadClass)] = std::move(texture);
    }

private:
    using TexturePtr = std::shared_ptr<NGraphicsEngine::ITextureBase>;

    bool ReadRoadSettings(const CPropertyContainer& roads);
    void ReadDecorationSettings(const CPropertyContainer& root);
    void CreatePasses();
    void DestroyDecoration(SRoadDecorationInstance& instance);
    uint8_t AtlasAt(const CVector3f& position) const;

    std::array<TexturePtr, kClassCount> m_textures;
    std::array<TexturePtr, kClassCount> m_atlases;
    TexturePtr m_noiseTexture;
    std::array<TexturePtr, kClassCount> m_details;
    std::array<TexturePtr, kClassCount> m_markings;
    std::array<float, kClassCount> m_startWidths{};
    std::array<float, kClassCount> m_specularities{};
    std::array<float, kClassCount> m_tileLengths{};
    std::array<SRoadProfile, kClassCount> m_profiles;
    std::array<NGraphicsEngine::CRenderPass*, 11> m_passes{};
    std::vector<std::unique_ptr<CRoadMesh>> m_active;
    std::array<std::vector<std::unique_ptr<CRoadMesh>>, 2> m_retired;
    int32_t m_retiredIndex = 0;
    std::vector<std::shared_ptr<CRoad>> m_inRange;
    std::vector<std::shared_ptr<CRoad>> m_pending;
    float m_cameraHeight = 0.0f;
    std::array<int32_t, 3> m_cameraCell = {-999999, -999999, -999999};
    bool m_rebuildAll = false;
    bool m_enabled = true;
    [[maybe_unused]] bool m_debugFlags[2] = {false, false};
    [[maybe_unused]] int32_t m_debugRangeFactor = 3;
    CMatrix4f m_identity;
    std::unique_ptr<CPropertyContainer> m_decorationSettings;
    std::array<float, kDecorationKinds> m_spawnDistances{};
    float m_meshRange = kMeshRange;
    std::array<int32_t, kGameZones> m_atlasPerZone{};
    std::vector<std::unique_ptr<SRoadDecorationInstance>> m_decorations;
    std::unique_ptr<IDecoratorCreator> m_creator;
    std::unique_ptr<NGraphicsEngine::IRenderBlockType> m_ownType;
    NGraphicsEngine::IRenderBlockType* m_type = nullptr;
    bool m_initialized = false;
    size_t m_rangeSearches = 0;
    size_t m_meshesBuilt = 0;
    uint32_t m_lastVertexCount = 0;
};

// One road's mesh: its render block and instance, the positions of its two
// ends and the row of passes that draws it.
class CRoadMesh
{
public:
    CRoadMesh(const CMatrix4f& identity, std::shared_ptr<CRoad> road);
    ~CRoadMesh();
    CRoadMesh(const CRoadMesh&) = delete;
    CRoadMesh& operator=(const CRoadMesh&) = delete;

    NGraphicsEngine::CRenderBlockSplineRoad* GetBlock() const { return m_block.get(); }
    NGraphicsEngine::CRenderBlockInstance* GetInstance() const { return m_instance; }
    const std::shared_ptr<CRoad>& GetRoad() const { return m_road; }
    void ReleaseRoad() { m_road.reset(); }
    int32_t GetPassRow() const { return passRow; }
    int32_t GetClass() const { return roadClass; }

    CVector3f firstEnd;
    CVector3f lastEnd;
    int32_t passRow = 0;
    int32_t roadClass = 0;
    float specularity = 0.0f;

private:
    std::unique_ptr<NGraphicsEngine::SRenderInstanceData> m_data;
    NGraphicsEngine::CRenderBlockInstance* m_instance = nullptr;
    std::unique_ptr<NGraphicsEngine::CRenderBlockSplineRoad> m_block;
    std::shared_ptr<CRoad> m_road;
};
