#pragma once
// The static models of one world location, placed in bulk by a cull-grid
// file: every instance's matrix and model, and a grid over the location whose
// cells list their instances in three distance bands. The collection creates
// its instances a few at a time and is drawn every frame by walking the grid
// with visitors that cull whole rectangles of cells at once.
#include "Base/Matrix.h"
#include "GameSystem/Resources/InstanceCollection.h"
#include "GameSystem/Resources/ResourceFactory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NLibrary
{
class CStream;
}
namespace NModelSystem
{
class CModel;
}
namespace NGraphicsEngine
{
class CCamera;
class IRenderPass;
} // namespace NGraphicsEngine

struct SGameModelInstance;
class CModelInstanceManager;
class CModelCollection;

constexpr uint32_t kCullGridMagic = 0x83030314;
// More cell records than this in one file and the file is refused.
constexpr uint32_t kCullGridMaxCells = 5625;
// Cells whose centre is within these distances draw bands 0 and 1.
constexpr float kCullGridBand0Distance = 85.0f;
constexpr float kCullGridBand1Distance = 300.0f;

struct SCullGridCell
{
    uint16_t first = 0;     // position in the index list of the cell's first instance
    uint16_t count[3] = {}; // instances of bands 0, 1 and 2, band 0 first
};

// Divides x and z; every cell spans the full height. Cell (x, z) has index
// z * nx + x.
struct SCullGrid
{
    std::vector<uint16_t> indexList;
    std::vector<SCullGridCell> cells;
    float gridMin[3] = {};
    float gridMax[3] = {};
    float width = 0.0f;
    float depth = 0.0f;
    float cellWidth = 0.0f;
    float cellDepth = 0.0f;
    int nx = 0;
    int nz = 0;
    int cellSize = 0;
};

// Walks rectangles of the grid. A 1 x 1 rectangle is visited with its cell
// index, a larger one with -1; a visitor that accepts a -1 rectangle calls
// Split, which walks its two halves.
class CCullGridCallback
{
public:
    struct SRect
    {
        int firstX = 0;
        int firstZ = 0;
        int countX = 0;
        int countZ = 0;
    };

    CCullGridCallback(const SCullGrid& grid, CModelCollection& collection);
    virtual ~CCullGridCallback() = default;
    CCullGridCallback(const CCullGridCallback&) = delete;
    CCullGridCallback& operator=(const CCullGridCallback&) = delete;

    virtual void Visit(int cell, const float box[6]) = 0;
    void WalkAll();
    void Walk(const SRect& rect);

protected:
    // Halves the current rectangle along its longer side (z on a tie) and
    // walks the first half, then the second.
    void Split();
    // The instance indices of a cell's band.
    template <class F> void ForEachInBand(int cell, int band, F&& f) const;
    // The squared horizontal distance from a point to a cell's centre.
    float CellDistanceSquared(int cell, const CVector3f& point) const;
    static bool PointInBox(const CVector3f& p, const float box[6]);
    SGameModelInstance* Record(uint16_t index) const;

    SRect m_rect;
    const SCullGrid& m_grid;
    CModelCollection& m_collection;
};

// Draws the visible instances of the bands the cell's distance allows.
class CRenderGMICallback : public CCullGridCallback
{
public:
    CRenderGMICallback(const SCullGrid& grid, CModelCollection& collection, CModelInstanceManager& manager,
                       const NGraphicsEngine::CCamera& camera, const CVector3f& viewer);
    void Visit(int cell, const float box[6]) override;

    NGraphicsEngine::IRenderPass* opaque = nullptr;
    NGraphicsEngine::IRenderPass* farTransparent = nullptr;
    NGraphicsEngine::IRenderPass* nearTransparent = nullptr;
    bool velocity = false;

protected:
    // Each band whose distance test the cell passes.
    int BandCount(int cell) const;

    CModelInstanceManager& m_manager;
    const NGraphicsEngine::CCamera& m_camera;
    CVector3f m_viewer;
};

// Sends the shadow casters of the cells inside either sun shadow buffer to
// that buffer's receiver.
class CRenderShadowsCallback : public CRenderGMICallback
{
public:
    using CRenderGMICallback::CRenderGMICallback;
    void Visit(int cell, const float box[6]) override;

    NGraphicsEngine::IRenderPass* shadow[2] = {};
};

// The records whose world bounds contain a point.
class CDecalCallback : public CCullGridCallback
{
public:
    CDecalCallback(const SCullGrid& grid, CModelCollection& collection, const CVector3f& point,
                   std::vector<SGameModelInstance*>& out);
    void Visit(int cell, const float box[6]) override;

private:
    CVector3f m_point;
    std::vector<SGameModelInstance*>& m_out;
};

struct SSphereHit
{
    SGameModelInstance* record = nullptr;
    CVector3f centre;
};

// The records whose bounds centre lies within the model's radius (plus the
// reach) of a point in x and z.
class CSphereCallback : public CCullGridCallback
{
public:
    CSphereCallback(const SCullGrid& grid, CModelCollection& collection, const CVector3f& point,
                    std::vector<SSphereHit>& out, float reach = 0.0f);
    void Visit(int cell, const float box[6]) override;

private:
    CVector3f m_point;
    CVector3f m_cellReach{20.0f, 0.0f, 0.0f};
    float m_reach = 0.0f;
    std::vector<SSphereHit>& m_out;
};

class CModelCollection : public CCollection<CModelCollection>, public IResource
{
public:
    static constexpr int64_t kCreationBudgetUs = 1000;

    CModelCollection() = default;
    ~CModelCollection() override;
    CModelCollection(const CModelCollection&) = delete;
    CModelCollection& operator=(const CModelCollection&) = delete;

    // Reads a cull-grid file; false (the caller drops the collection) for a
    // file it cannot trust.
    static bool Read(NLibrary::CStream& stream, CModelCollection& collection);

    // Per frame: creates instances within the budget, then draws the grid
    // and its shadows.
    void Update(CModelInstanceManager& manager);
    void CreateInstances(CModelInstanceManager& manager);
    void Draw(CModelInstanceManager& manager);
    void DrawShadows(CModelInstanceManager& manager);
    void Unload();

    const SCullGrid& GetGrid() const { return m_grid; }
    uint32_t GetInstanceCount() const { return m_instanceCount; }
    uint32_t GetNextToCreate() const { return m_nextToCreate; }
    bool HasLodData() const { return !m_lodCentres.empty(); }
    const std::vector<SGameModelInstance*>& GetRecords() const { return m_records; }
    const std::vector<std::shared_ptr<NModelSystem::CModel>>& GetModels() const { return m_models; }
    const std::vector<std::string>& GetNames() const { return m_names; }
    const std::vector<uint16_t>& GetModelIndices() const { return m_modelIndex; }
    const CMatrix4f& GetTransform(uint32_t index) const { return m_transforms[index]; }
    const float* GetBoundsMin() const { return m_boundsMin; }
    const float* GetBoundsMax() const { return m_boundsMax; }

private:
    friend class CCullGridReader;

    std::vector<CMatrix4f> m_transforms;
    std::vector<CVector3f> m_lodCentres;
    std::vector<float> m_lodFactors;
    std::vector<uint16_t> m_modelIndex;
    uint32_t m_instanceCount = 0;
    std::vector<std::string> m_names;
    std::vector<std::shared_ptr<NModelSystem::CModel>> m_models;
    std::vector<SGameModelInstance*> m_records;
    uint32_t m_nextToCreate = 0;
    SCullGrid m_grid;
    uint32_t m_indexCount = 0;
    uint32_t m_cellCount = 0;
    float m_boundsMin[3] = {};
    float m_boundsMax[3] = {};
};
