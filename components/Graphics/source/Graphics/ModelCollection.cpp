/*
 * Reads a cull-grid file into a collection, creates its static model instances over several
 * frames, and walks the grid to draw them or to answer point queries. CCullGridReader fills the
 * arrays in file order, and a failed read unloads whatever was stored. Update then creates
 * instances, draws and draws shadows, in that order. The walks start with the whole grid as one
 * rectangle: a visitor's Visit drops the rectangle or calls Split, until single cells remain and
 * their index lists lead to records. The record array, indexed like the transforms, links
 * creation, drawing, queries and unloading.
 */
#include "Graphics/ModelCollection.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/Stream.h"
#include "Base/TimeBudget.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/ModelManager.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/VertexStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using NModelSystem::CModelInstance;

namespace
{
// Squared, like the pivot distance it is compared with: 22500, so a pivot 149 away is near and one
// 151 away is far.
constexpr float kCollectionNearTransparentSq = 150.0f * 150.0f;
constexpr float kCollectionFarShadowDiagonal = 5.0f;
// A grid this large would take more memory than any location needs.
constexpr uint64_t kCullGridMaxGridCells = 1u << 20;

// The matrix the frame being drawn uses.
const CMatrix4f& CollectionDrawnMatrix(const CModelInstance& instance)
{
    // SetTransform writes slot counter & 1, so the other slot holds the finished matrix. With the
    // counter at 7, writes go to slot 1 and this returns slot 0.
    return instance.world[(NGraphicsEngine::GetGraphicsFrameCounter() - 1) & 1];
}

bool CollectionAllFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}
} // namespace

// ---------------------------------------------------------------- visitors

CCullGridCallback::CCullGridCallback(const SCullGrid& grid, CModelCollection& collection)
    : m_grid(grid), m_collection(collection)
{
}

// An empty grid has to stop here: a rectangle with a zero count is never single, so a visitor that
// accepts it would split it without end.
void CCullGridCallback::WalkAll()
{
    if (m_grid.nx > 0 && m_grid.nz > 0)
        Walk({0, 0, m_grid.nx, m_grid.nz});
}

// Both edges come from the same expression, so the upper x of one rectangle equals the lower x of
// its neighbour and no gap opens between them. The y range is that of the whole grid.
void CCullGridCallback::Walk(const SRect& rect)
{
    // Split reads the rectangle from here, so it must be set before Visit runs.
    m_rect = rect;
    const float box[6] = {m_grid.gridMin[0] + float(rect.firstX) * m_grid.cellWidth,
                          m_grid.gridMin[1],
                          m_grid.gridMin[2] + float(rect.firstZ) * m_grid.cellDepth,
                          m_grid.gridMin[0] + float(rect.firstX + rect.countX) * m_grid.cellWidth,
                          m_grid.gridMax[1],
                          m_grid.gridMin[2] + float(rect.firstZ + rect.countZ) * m_grid.cellDepth};
    const bool single = rect.countX == 1 && rect.countZ == 1;
    Visit(single ? rect.firstZ * m_grid.nx + rect.firstX : -1, box);
}

// Only for rectangles of more than one cell. A 5 x 3 rectangle becomes 2 x 3 and 3 x 3; the second
// half takes the odd column. A 1 x 1 rectangle would give a first half with no rows, which counts
// as not single and could be split forever.
void CCullGridCallback::Split()
{
    const SRect whole = m_rect;
    SRect first = whole;
    SRect second = whole;
    if (whole.countX > whole.countZ)
    {
        first.countX = whole.countX / 2;
        second.firstX = whole.firstX + first.countX;
        second.countX = whole.countX - first.countX;
    }
    else
    {
        first.countZ = whole.countZ / 2;
        second.firstZ = whole.firstZ + first.countZ;
        second.countZ = whole.countZ - first.countZ;
    }
    Walk(first);
    Walk(second);
    // The nested walks overwrote m_rect, so the caller gets its own rectangle back.
    m_rect = whole;
}

// The three bands of a cell lie one after another in the index list. With first 10 and counts 3, 2
// and 4, band 0 is entries 10 to 12, band 1 is 13 and 14, and band 2 is 15 to 18.
template <class F> void CCullGridCallback::ForEachInBand(int cell, int band, F&& f) const
{
    // After Unload the cells are empty while nx and nz keep their values, so a walk can still
    // arrive here with an index that has no cell.
    if (cell < 0 || size_t(cell) >= m_grid.cells.size())
        return;
    const SCullGridCell& c = m_grid.cells[size_t(cell)];
    size_t at = c.first;
    for (int b = 0; b < band; ++b)
        at += c.count[b];
    const size_t end = std::min(at + c.count[band], m_grid.indexList.size());
    for (; at < end; ++at)
        f(m_grid.indexList[at]);
}

// Undoes the index z * nx + x: with nx 3, cell 7 is x 1, z 2. Height plays no part, and the cell
// index must not be negative.
float CCullGridCallback::CellDistanceSquared(int cell, const CVector3f& point) const
{
    const int x = cell % m_grid.nx;
    const int z = cell / m_grid.nx;
    const float cx = m_grid.gridMin[0] + (float(x) + 0.5f) * m_grid.cellWidth;
    const float cz = m_grid.gridMin[2] + (float(z) + 0.5f) * m_grid.cellDepth;
    const float dx = cx - point.x;
    const float dz = cz - point.z;
    return dx * dx + dz * dz;
}

// Lower edges are inside and upper edges outside, so a point on the border of two cells belongs to
// just one of them.
bool CCullGridCallback::PointInBox(const CVector3f& p, const float box[6])
{
    return box[0] <= p.x && p.x < box[3] && box[1] <= p.y && p.y < box[4] && box[2] <= p.z && p.z < box[5];
}

// Null for an index past the records, and also for an instance that is not created yet or could
// not be, so each visitor has to test the result.
SGameModelInstance* CCullGridCallback::Record(uint16_t index) const
{
    const std::vector<SGameModelInstance*>& records = m_collection.GetRecords();
    return index < records.size() ? records[index] : nullptr;
}

CRenderGMICallback::CRenderGMICallback(const SCullGrid& grid, CModelCollection& collection,
                                       CModelInstanceManager& manager, const NGraphicsEngine::CCamera& camera,
                                       const CVector3f& viewer)
    : CCullGridCallback(grid, collection), m_manager(manager), m_camera(camera), m_viewer(viewer)
{
}

// Measured to the cell's centre, not its nearest edge. A centre 200 away gives 40000, over 85
// squared (7225) but within 300 squared (90000), so two bands.
int CRenderGMICallback::BandCount(int cell) const
{
    const float d2 = CellDistanceSquared(cell, m_viewer);
    if (d2 <= kCullGridBand0Distance * kCullGridBand0Distance)
        return 3;
    return d2 <= kCullGridBand1Distance * kCullGridBand1Distance ? 2 : 1;
}

// The box test runs first for rectangles and cells alike, so one failed test drops all the cells
// of a rectangle.
void CRenderGMICallback::Visit(int cell, const float box[6])
{
    if (!m_camera.IsAABBVisible(box))
        return;
    if (cell < 0)
    {
        Split();
        return;
    }
    const int bands = BandCount(cell);
    const uint16_t stamp = uint16_t(m_manager.GetVisitStamp() & 0xFFFF);
    // Starts at the band left after skipping the near ones: a count of 1 draws band 2 alone, 2
    // draws bands 1 and 2, and 3 draws all of them.
    for (int band = 3 - bands; band < 3; ++band)
        ForEachInBand(cell, band, [&](uint16_t k) {
            SGameModelInstance* record = Record(k);
            // Several cells can list the same record. The stamp of this walk shows that it has
            // been dealt with already.
            if (!record || record->stamp == stamp)
                return;
            if (!m_manager.IsRecordVisible(record, m_camera))
            {
                // Stamped even though it is not drawn, so other cells that list it skip the
                // visibility test.
                record->stamp = stamp;
                return;
            }
            record->flags |= SGameModelInstance::kVisible;
            // Stays 0 for a record without an instance, which therefore counts as near.
            float e2 = 0.0f;
            if (record->instance)
            {
                const CVector3f pivot = CollectionDrawnMatrix(*record->instance).GetTranslation() - m_viewer;
                e2 = pivot.x * pivot.x + pivot.y * pivot.y + pivot.z * pivot.z;
            }
            m_manager.RenderInstance(record, opaque,
                                     e2 <= kCollectionNearTransparentSq ? nearTransparent : farTransparent,
                                     velocity, true, m_viewer);
        });
}

// Shadows use the same distance bands as drawing but test the shadow buffers instead of the camera
// view, so a caster outside the view can still be submitted.
void CRenderShadowsCallback::Visit(int cell, const float box[6])
{
    if (!m_manager.IsBoxInShadowBuffer(box, 0) && !m_manager.IsBoxInShadowBuffer(box, 1))
        return;
    if (cell < 0)
    {
        Split();
        return;
    }
    const int bands = BandCount(cell);
    const uint16_t stamp = uint16_t(m_manager.GetVisitStamp() & 0xFFFF);
    for (int band = 3 - bands; band < 3; ++band)
        ForEachInBand(cell, band, [&](uint16_t k) {
            SGameModelInstance* record = Record(k);
            if (!record || record->stamp == stamp)
                return;
            CModelInstance* instance = record->instance;
            const bool caster = instance && (record->flags & SGameModelInstance::kCastsShadow);
            // Buffer 1 takes only casters whose diagonal is over 5; buffer 0 has no size limit.
            // One record can go to both.
            if (caster && m_manager.IsRecordInShadowBuffer(record, 1) &&
                record->Diagonal() > kCollectionFarShadowDiagonal)
                instance->Submit(shadow[1], nullptr, false, false);
            // There is no second receiver, so Submit drops blocks that are not opaque, and all
            // blocks of an instance whose alpha is below 255. An instance that is still fading in
            // therefore casts no shadow.
            if (caster && m_manager.IsRecordInShadowBuffer(record, 0))
                instance->Submit(shadow[0], nullptr, false, false);
            // Stamped whatever the outcome, so a record that casts nothing is tested once per
            // walk.
            record->stamp = stamp;
        });
}

CDecalCallback::CDecalCallback(const SCullGrid& grid, CModelCollection& collection, const CVector3f& point,
                               std::vector<SGameModelInstance*>& out)
    : CCullGridCallback(grid, collection), m_point(point), m_out(out)
{
}

// The half-open boxes lead the walk down to at most one cell, so no stamp is needed against other
// cells listing the same record.
void CDecalCallback::Visit(int cell, const float box[6])
{
    if (!PointInBox(m_point, box))
        return;
    if (cell < 0)
    {
        Split();
        return;
    }
    // Queries look at all three bands, because distance from the viewer has no bearing on them.
    for (int band = 0; band < 3; ++band)
        ForEachInBand(cell, band, [&](uint16_t k) {
            SGameModelInstance* record = Record(k);
            if (!record)
                return;
            const float bounds[6] = {record->worldMin[0], record->worldMin[1], record->worldMin[2],
                                     record->worldMax[0], record->worldMax[1], record->worldMax[2]};
            if (PointInBox(m_point, bounds))
                m_out.push_back(record);
        });
}

// A negative reach counts as 0, so it cannot shrink the radius that a model is tested with.
CSphereCallback::CSphereCallback(const SCullGrid& grid, CModelCollection& collection, const CVector3f& point,
                                 std::vector<SSphereHit>& out, float reach)
    : CCullGridCallback(grid, collection), m_point(point), m_reach(std::max(reach, 0.0f)), m_out(out)
{
    m_cellReach.x += m_reach;
}

void CSphereCallback::Visit(int cell, const float box[6])
{
    const float widened[6] = {box[0] - m_cellReach.x, box[1] - m_cellReach.y, box[2] - m_cellReach.z,
                              box[3] + m_cellReach.x, box[4] + m_cellReach.y, box[5] + m_cellReach.z};
    if (!PointInBox(m_point, widened))
        return;
    if (cell < 0)
    {
        Split();
        return;
    }
    // No stamp is used here: a record listed by several of the cells reached is appended once for
    // each listing.
    for (int band = 0; band < 3; ++band)
        ForEachInBand(cell, band, [&](uint16_t k) {
            SGameModelInstance* record = Record(k);
            // The test needs the model's bounds and radius, so records without an instance or
            // model are left out.
            if (!record || !record->instance || !record->instance->model)
                return;
            const NModelSystem::CModel& model = *record->instance->model;
            const CMatrix4f& m = CollectionDrawnMatrix(*record->instance);
            // The centre of the model box moved by the matrix (rows are axes).
            CVector3f c = m.GetTranslation();
            for (int i = 0; i < 3; ++i)
            {
                // The middle of the box on this axis: bounds of 1 and 5 give 3, which is then
                // carried along the matrix row for that axis.
                const float local = 0.5f * (model.boundsMin[i] + model.boundsMax[i]);
                c.x += m.m[i][0] * local;
                c.y += m.m[i][1] * local;
                c.z += m.m[i][2] * local;
            }
            const float dx = m_point.x - c.x;
            const float dz = m_point.z - c.z;
            const float reach = model.radius + m_reach;
            // Compared in x and z only, and strictly: a centre exactly at the radius plus the
            // reach is no hit.
            if (dx * dx + dz * dz < reach * reach)
                m_out.push_back({record, c});
        });
}

// ---------------------------------------------------------------- reading

// Reads field by field and refuses what the grid could not use safely.
class CCullGridReader
{
public:
    CCullGridReader(NLibrary::CStream& stream, CModelCollection& collection)
        : m_stream(stream), m_collection(collection)
    {
    }

    bool Read();

private:
    // Returns false so that a check can log and leave in one statement.
    bool Fail(const char* what)
    {
        DebugPrintf("[CULLGRID] %s: %s\n", m_stream.GetName().c_str(), what);
        return false;
    }
    // Asked before the instance, index, cell and name data are read, so a count that the file
    // cannot back fails before it sizes an array.
    bool Fits(uint64_t bytes) { return NGraphicsEngine::FitsInStream(m_stream, bytes); }
    bool ReadHeader();
    bool ReadInstances();
    bool BuildGrid();
    bool ReadCells();
    bool ReadNames();

    NLibrary::CStream& m_stream;
    CModelCollection& m_collection;
    // Decides the header's length and whether LOD centres and factors follow the model indices.
    uint32_t m_version = 0;
    uint32_t m_modelCount = 0;
    uint32_t m_namesSize = 0;
};

// Reads the magic, the version, the counts and the bounds. The later steps rely on its limits: a
// cell size of at least 1, at least one index, and finite bounds that are not inverted.
bool CCullGridReader::ReadHeader()
{
    uint32_t magic = 0;
    if (NLibrary::ReadInt32(m_stream, magic) != 4 || magic != kCullGridMagic)
        return Fail("not a cull grid");
    if (NLibrary::ReadInt32(m_stream, m_version) != 4 || m_version < 1 || m_version > 3)
        return Fail("unknown version");
    // Version 1 has no cell size word and uses 50. The index and cell counts are the last two
    // words either way: words 3 and 4 in version 1, words 4 and 5 in the others.
    const uint32_t words = m_version == 1 ? 5 : 6;
    uint32_t header[6] = {};
    if (NLibrary::ReadInt32Array(m_stream, reinterpret_cast<int32_t*>(header), words) != words * 4)
        return Fail("short header");
    CModelCollection& c = m_collection;
    c.m_instanceCount = header[0];
    m_modelCount = header[1];
    m_namesSize = header[2];
    const uint32_t cellSize = m_version == 1 ? 50 : header[3];
    c.m_indexCount = header[words - 2];
    c.m_cellCount = header[words - 1];
    // The upper limit keeps the conversion to int below from turning negative.
    if (cellSize < 1 || cellSize > uint32_t(INT32_MAX))
        return Fail("cell size below 1");
    c.m_grid.cellSize = int(cellSize);
    if (c.m_indexCount == 0)
        return Fail("no index list");
    if (c.m_cellCount > kCullGridMaxCells)
    {
        DebugPrintf("[CULLGRID] This cullgrid is insane. Ain't loading it mate. (%s)\n",
                    m_stream.GetName().c_str());
        return false;
    }
    float bounds[9] = {};
    if (NLibrary::ReadFloatArray(m_stream, bounds, 9) != sizeof(bounds))
        return Fail("short bounds");
    // Of the nine floats, 0 to 2 are the minimum and 4 to 6 the maximum; the others are skipped.
    std::memcpy(c.m_boundsMin, bounds, 12);
    std::memcpy(c.m_boundsMax, bounds + 4, 12);
    // Must come before the inversion test, because a comparison with NaN is false and would let it
    // through.
    if (!CollectionAllFinite(c.m_boundsMin, 3) || !CollectionAllFinite(c.m_boundsMax, 3))
        return Fail("bounds not finite");
    for (int i = 0; i < 3; ++i)
        if (c.m_boundsMax[i] < c.m_boundsMin[i])
            return Fail("bounds inverted");
    return true;
}

bool CCullGridReader::ReadInstances()
{
    CModelCollection& c = m_collection;
    const uint64_t n = c.m_instanceCount;
    // A matrix of 64 bytes and a 2-byte model index, plus a 12-byte centre and a 4-byte factor in
    // version 3. There 1000 instances need 82000 bytes; the 64-bit count keeps the product from
    // overflowing.
    const uint64_t perInstance = 64 + 2 + (m_version == 3 ? 16 : 0);
    if (!Fits(n * perInstance))
        return Fail("instance count longer than the file");
    c.m_transforms.resize(n);
    if (NLibrary::ReadMatrixArray(m_stream, c.m_transforms.data(), n) != n * 64)
        return Fail("short matrices");
    c.m_modelIndex.resize(n);
    if (NLibrary::ReadUInt16Array(m_stream, c.m_modelIndex.data(), n) != n * 2)
        return Fail("short model indices");
    // CreateInstances looks up names by these indices, so each must be below the model count.
    for (uint16_t m : c.m_modelIndex)
        if (m >= m_modelCount)
            return Fail("model index past the model list");
    if (m_version != 3)
        return true;
    c.m_lodCentres.resize(n);
    if (NLibrary::ReadVector3Array(m_stream, c.m_lodCentres.data(), n) != n * 12)
        return Fail("short LOD centres");
    c.m_lodFactors.resize(n);
    if (NLibrary::ReadFloatArray(m_stream, c.m_lodFactors.data(), n) != n * 4)
        return Fail("short LOD factors");
    return true;
}

// Rounds the cell count up and then stretches the cells to fit: a width of 120 with cell size 50
// gives trunc(2.4) + 1 = 3 cells of 40. The cells are thus no wider than the cell size, and a
// width of 0 still gives one cell.
bool CCullGridReader::BuildGrid()
{
    CModelCollection& c = m_collection;
    SCullGrid& grid = c.m_grid;
    std::memcpy(grid.gridMin, c.m_boundsMin, 12);
    std::memcpy(grid.gridMax, c.m_boundsMax, 12);
    grid.width = c.m_boundsMax[0] - c.m_boundsMin[0];
    grid.depth = c.m_boundsMax[2] - c.m_boundsMin[2];
    const double nx = std::trunc(double(grid.width) / grid.cellSize) + 1.0;
    const double nz = std::trunc(double(grid.depth) / grid.cellSize) + 1.0;
    // Finite bounds can still be so far apart that their difference overflows to infinity. The
    // test is done in double, before the conversion to int.
    if (!std::isfinite(grid.width) || !std::isfinite(grid.depth) || nx * nz > double(kCullGridMaxGridCells))
        return Fail("grid too large");
    grid.nx = int(nx);
    grid.nz = int(nz);
    grid.cellWidth = grid.width / float(grid.nx);
    grid.cellDepth = grid.depth / float(grid.nz);
    // ReadCells writes one cell per record without a further range check, so this limit has to
    // hold first.
    if (c.m_cellCount > uint64_t(grid.nx) * uint64_t(grid.nz))
        return Fail("more cells than the grid holds");
    // The file may hold fewer records than the grid has cells; the remaining ones keep zero counts
    // and list nothing.
    grid.cells.assign(size_t(grid.nx) * size_t(grid.nz), SCullGridCell{});
    return true;
}

bool CCullGridReader::ReadCells()
{
    CModelCollection& c = m_collection;
    SCullGrid& grid = c.m_grid;
    if (!Fits(uint64_t(c.m_indexCount) * 2 + uint64_t(c.m_cellCount) * 8))
        return Fail("index list or cells longer than the file");
    grid.indexList.resize(c.m_indexCount);
    if (NLibrary::ReadUInt16Array(m_stream, grid.indexList.data(), c.m_indexCount) !=
        size_t(c.m_indexCount) * 2)
        return Fail("short index list");
    // With at least one index required by the header, a file of zero instances fails here, since
    // even index 0 is past its end.
    for (uint16_t index : grid.indexList)
        if (index >= c.m_instanceCount)
            return Fail("index past the instances");
    for (uint32_t i = 0; i < c.m_cellCount; ++i)
    {
        // Cell records are raw bytes in the file's own order.
        uint8_t raw[8];
        size_t got = 0;
        // The comma discards what Read returns; the byte count in got decides.
        if ((m_stream.Read(raw, 1, 8, &got), got) != 8)
            return Fail("short cell records");
        SCullGridCell& cell = grid.cells[i];
        std::memcpy(&cell.first, raw, 2);
        std::memcpy(cell.count, raw + 2, 6);
        // Summed in 64 bits, so large 16-bit counts cannot wrap round and pass the test.
        const uint64_t end = uint64_t(cell.first) + cell.count[0] + cell.count[1] + cell.count[2];
        if (end > c.m_indexCount)
            return Fail("cell past the index list");
    }
    return true;
}

// The names are stored back to back, each ended by a zero byte, and the position in the list is
// the model index.
bool CCullGridReader::ReadNames()
{
    CModelCollection& c = m_collection;
    if (!Fits(m_namesSize))
        return Fail("names longer than the file");
    std::vector<char> names(m_namesSize);
    size_t got = 0;
    if (m_namesSize && ((m_stream.Read(names.data(), 1, m_namesSize, &got), got) != m_namesSize))
        return Fail("short names");
    size_t at = 0;
    for (uint32_t m = 0; m < m_modelCount; ++m)
    {
        const auto end = std::find(names.begin() + std::ptrdiff_t(at), names.end(), '\0');
        // Each name takes at least its zero byte, so a model count above the size of the names
        // fails here, before m_models is sized from it.
        if (end == names.end())
            return Fail("model names run past their size");
        c.m_names.emplace_back(names.begin() + std::ptrdiff_t(at), end);
        at = size_t(end - names.begin()) + 1;
    }
    NModelSystem::CModelManager* models = NModelSystem::CModelManager::GetInstance();
    c.m_models.resize(m_modelCount);
    for (uint32_t m = 0; m < m_modelCount && models; ++m)
    {
        // Loads every model once up front; the instance only fetches it.
        std::unique_ptr<CModelInstance> instance = models->GetModelInstance(c.m_names[m], 4);
        // A model that could not be loaded stays null, and CreateInstances passes over its
        // instances.
        if (instance)
            c.m_models[m] = instance->model;
        CModelInstance::QueueDelete(std::move(instance));
    }
    return true;
}

// The steps follow the file's order and depend on it: the grid needs the bounds, the cells need
// the grid, and the index check needs the instance count.
bool CCullGridReader::Read()
{
    if (!m_stream.IsOpen())
        return false;
    if (!ReadHeader() || !ReadInstances())
        return false;
    if (!BuildGrid() || !ReadCells() || !ReadNames())
        return false;
    // One empty slot per instance, which CreateInstances fills by the same index.
    m_collection.m_records.assign(m_collection.m_instanceCount, nullptr);
    m_collection.m_nextToCreate = 0;
    return true;
}

bool CModelCollection::Read(NLibrary::CStream& stream, CModelCollection& collection)
{
    PROFILE_SCOPE("CModelCollection::Read", "MODEL");
    collection.Unload();
    CCullGridReader reader(stream, collection);
    if (reader.Read())
        return true;
    // A failure can come after some arrays were filled, so they are emptied again.
    collection.Unload();
    return false;
}

// ---------------------------------------------------------------- running

CModelCollection::~CModelCollection() { Unload(); }

// Continues at m_nextToCreate until the time budget runs out. The loop tests the budget at its
// end, so each call with work left handles at least one instance and creation comes to an end. An
// instance that fails leaves a null record and is not tried again.
void CModelCollection::CreateInstances(CModelInstanceManager& manager)
{
    if (m_nextToCreate >= m_instanceCount || m_records.empty())
        return;
    const NGraphicsEngine::CCamera* camera = nullptr;
    if (auto* cameras = NGraphicsEngine::CCameraManager::GetInstance())
        camera = &cameras->GetActiveCamera();
    CTimeBudget budget;
    budget.Start(kCreationBudgetUs);
    do
    {
        const uint32_t i = m_nextToCreate;
        const uint16_t m = m_modelIndex[i];
        if (m < m_models.size() && m_models[m])
        {
            SGameModelInstance* record = manager.GetInstance(m_names[m], &m_transforms[i], true, 0, false);
            m_records[i] = record;
            if (record)
            {
                manager.MakeStatic(record);
                // An instance already in view starts at alpha 0 and is faded in by the manager;
                // those out of view keep their alpha.
                if (camera && manager.IsRecordVisible(record, *camera) && record->instance)
                {
                    record->instance->SetAlpha(0.0f);
                    manager.AddFadeIn(record);
                }
                // A centre equal to a default vector means the instance has none. The factor is
                // read only together with a centre, as UpdateLodScale ignores the override without
                // one; -1 means no override.
                if (record->instance && !m_lodCentres.empty() && m_lodCentres[i] != CVector3f())
                {
                    record->instance->SetLodCentre(m_lodCentres[i]);
                    if (!m_lodFactors.empty() && m_lodFactors[i] != -1.0f)
                        record->instance->lodDistanceOverride = m_lodFactors[i];
                }
            }
        }
        if (++m_nextToCreate >= m_instanceCount)
        {
            DebugPrintf("CModelCollection: %u instances created\n", m_instanceCount);
            // Names are needed only to request instances. The test at the top of the method keeps
            // later calls from indexing the emptied list.
            m_names.clear();
            m_names.shrink_to_fit();
            return;
        }
    } while (!budget.IsExhausted());
}

// Can draw a partly created collection, since the visitor skips null records.
void CModelCollection::Draw(CModelInstanceManager& manager)
{
    auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    if (!cameras)
        return;
    const NGraphicsEngine::CCamera& camera = cameras->GetActiveCamera();
    // Must precede the walk: records still carrying the stamp of an earlier walk would be skipped.
    manager.RaiseVisitStamp();
    CRenderGMICallback visitor(m_grid, *this, manager, camera, camera.liveWorld.GetTranslation());
    visitor.opaque = manager.GetPass(CModelInstanceManager::E_STATIC);
    visitor.farTransparent = manager.GetPass(CModelInstanceManager::E_TRANSPARENT);
    visitor.nearTransparent = manager.GetPass(CModelInstanceManager::E_POST_TRANSPARENT);
    visitor.velocity = manager.IsVelocityEnabled();
    visitor.WalkAll();
}

void CModelCollection::DrawShadows(CModelInstanceManager& manager)
{
    auto* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    if (!cameras)
        return;
    const NGraphicsEngine::CCamera& camera = cameras->GetActiveCamera();
    // Raised again, because records stamped while drawing would otherwise be skipped by the shadow
    // walk.
    manager.RaiseVisitStamp();
    CRenderShadowsCallback visitor(m_grid, *this, manager, camera, camera.liveWorld.GetTranslation());
    visitor.shadow[0] = manager.GetPass(CModelInstanceManager::E_SHADOW_0);
    visitor.shadow[1] = manager.GetPass(CModelInstanceManager::E_SHADOW_1);
    visitor.WalkAll();
}

void CModelCollection::Update(CModelInstanceManager& manager)
{
    // Records are empty before a successful read and after Unload, so the collection then does
    // nothing.
    if (m_records.empty())
        return;
    // Comes first so that instances created in this frame are drawn in it as well.
    CreateInstances(manager);
    Draw(manager);
    DrawShadows(manager);
}

// Called by the destructor, before a read and after a failed one. Without a manager the records
// are just forgotten. A second call finds no records and releases nothing.
void CModelCollection::Unload()
{
    m_transforms = {};
    m_lodCentres = {};
    m_lodFactors = {};
    m_modelIndex = {};
    // Drops only this collection's share of the models; an instance holds its own shared pointer.
    m_models = {};
    m_names = {};
    CModelInstanceManager* manager = CModelInstanceManager::GetInstance();
    for (SGameModelInstance* record : m_records)
    {
        if (!record || !manager)
            continue;
        // A record marked for fading goes to the manager's queue; if the queue refuses it, it is
        // released at once so that it is not lost.
        if (record->fadeOutOnUnload && record->instance)
        {
            if (!manager->QueueInstance(record))
                manager->ReleaseInstance(record);
        }
        else
            manager->ReleaseInstance(record);
    }
    m_records = {};
    m_grid.indexList = {};
    m_grid.cells = {};
    m_instanceCount = 0;
    m_indexCount = 0;
    m_cellCount = 0;
    m_nextToCreate = 0;
}

// ---------------------------------------------------------------- queries

void CModelInstanceManager::ForEachDecalTarget(CModelCollection& collection, const CVector3f& point,
                                               std::vector<SGameModelInstance*>& out)
{
    CDecalCallback visitor(collection.GetGrid(), collection, point, out);
    visitor.WalkAll();
}

void CModelInstanceManager::ForEachInSphere(CModelCollection& collection, const CVector3f& point,
                                            std::vector<SSphereHit>& out)
{
    CSphereCallback visitor(collection.GetGrid(), collection, point, out);
    visitor.WalkAll();
}
