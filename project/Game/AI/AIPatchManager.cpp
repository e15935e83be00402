/*
 * Streams walkability patches into a fixed set of slots and answers path, line and free-cell
 * queries from a map composed of up to four of them. Update does the streaming: a new centre patch
 * asks for its neighbours, the queue m_pending is then loaded one entry at a time, and
 * OnEntityLoaded fills the slot at its front. The queries take their map from BuildLocalMap, which
 * centres it on the position last given to Update, so Update has to run first. A map lacking one
 * of its patches has empty bounds, which makes the queries fail until a later rebuild finds them
 * all.
 */
#include "Game/AI/AIPatchManager.h"

#include "AI/TerrainTests.h"
#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Game/AI/AIPatchGrid.h"
#include "Game/AI/AIPatchResource.h"
#include "Game/AI/AITerrain.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr int kLocalHalf = 256;
// Origins on this step are also multiples of 8, so BuildLocalMap can copy whole bytes instead of
// shifting bits.
constexpr int kMapAlignment = 32;
// The cells know no height, so these two only limit the y that IsInside accepts.
constexpr float kMapBottom = 184.0f;
constexpr float kMapTop = 2184.0f;
// Keeps a clamped target off the blocked outer ring: with the origin at 0 the limit is 510.5,
// which lies in cell 510, while cell 511 is blocked.
constexpr float kTargetMargin = 1.5f;
constexpr int kStartCells = 25;
constexpr int kGoalCells = 121;

// Minimum above maximum is what SLocalMap::IsEmpty looks for, and ordinary points fail IsInside
// against such bounds.
void SetEmptyBounds(CVector3f& min, CVector3f& max)
{
    min = CVector3f(FLT_MAX, FLT_MAX, FLT_MAX);
    max = CVector3f(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

// A failed slot counts as resident because FinishSlot has zeroed its cells; one missing file thus
// leaves open ground instead of holding the map empty for good.
bool IsResident(const CAIPatchManager::SPatchSlot* slot)
{
    // A requested slot still holds zeros or an earlier patch's cells.
    return slot && (slot->state == CAIPatchManager::E_LOADED || slot->state == CAIPatchManager::E_FAILED);
}
} // namespace

CAIPatchManager::CAIPatchManager(const IAITerrain* terrain, CResourceStreamer* streamer)
    : CEntityLoader(streamer), m_terrain(terrain)
{
    // One block holds it all: 18 slots and one extra share for the four local maps, 19 * 4 * 32768
    // = 2490368 bytes. The slots and maps keep raw pointers into it, so the vector must not be
    // resized afterwards.
    m_storage.assign(size_t(kSlotCount + 1) * kLayerCount * NAIPatchGrid::kMapBytes, 0);
    uint8_t* next = m_storage.data();
    for (SPatchSlot& slot : m_slots)
        for (uint8_t*& layer : slot.layers)
        {
            layer = next;
            next += NAIPatchGrid::kMapBytes;
        }
    for (SLocalMap& map : m_maps)
    {
        map.cells = next;
        next += NAIPatchGrid::kMapBytes;
        SetEmptyBounds(map.boundsMin, map.boundsMax);
    }
}

// Ends a running load while the slots and the queue that OnEntityLoaded works on still exist.
CAIPatchManager::~CAIPatchManager() { CancelLoad(); }

int32_t CAIPatchManager::PatchCoordinate(float world)
{
    // The offset is added before the division because integer division rounds towards zero. World
    // -100 gives 16284 / 512 = 31, the patch from -512 to 0, and world 100 gives 32. This holds
    // from -16384 upwards.
    return int32_t(world + float(kWorldOffset)) / kPatchSize;
}

std::string CAIPatchManager::PatchFileName(const std::string& masterRoot, int32_t reserve, int32_t px,
                                           int32_t pz)
{
    std::string root = masterRoot;
    // The format below starts with a slash, so separators at the end of the root are dropped
    // first.
    while (!root.empty() && (root.back() == '/' || root.back() == '\\'))
        root.pop_back();
    char name[96];
    std::snprintf(name, sizeof(name), "/ai/pathfinding/reserve_%d/patch_%d_%d.ee", reserve, px, pz);
    return root + name;
}

float CAIPatchManager::TerrainHeight(float x, float z) const
{
    const IAITerrain& terrain = m_terrain ? *m_terrain : GetLandscapeAITerrain();
    return terrain.GetTerrainHeight(CVector3f(x, 0.0f, z));
}

// Does one streaming step: it carries on a load, or starts the next, or settles the neighbourhood,
// or notices that the player has changed patch. A move therefore takes several calls: one to
// request, some to load, and a last one to refresh m_neighbourhood and release slots.
void CAIPatchManager::Update(const CVector3f& playerPosition)
{
    m_playerPosition = playerPosition;
    const int32_t cx = PatchCoordinate(playerPosition.x);
    const int32_t cz = PatchCoordinate(playerPosition.z);
    if (m_loading)
        AdvanceLoad();
    if (!m_pending.empty() && !m_loading)
    {
        // Set before AdvanceLoad because OnEntityLoaded clears it; set afterwards, it would stay
        // on if the load ended within that call.
        m_loading = true;
        SetEntityFile(m_pending.front()->fileName);
        AdvanceLoad();
        return;
    }
    if (m_dirty)
    {
        // Past this test the queue is empty as well, since a waiting entry would have returned
        // above. The release below therefore cannot take a slot that still waits for its data.
        if (m_loading)
            return;
        // Every claim is dropped and then renewed for the patches around the player; the others
        // keep their cells and can still be found until ClaimSlot reuses them.
        for (SPatchSlot& slot : m_slots)
            slot.inUse = false;
        for (int dz = -1; dz <= 1; ++dz)
            for (int dx = -1; dx <= 1; ++dx)
            {
                SPatchSlot* slot = FindPatch(cx + dx, cz + dz);
                m_neighbourhood[size_t((dz + 1) * 3 + dx + 1)] = slot;
                if (slot)
                    slot->inUse = true;
            }
        m_centreX = cx;
        m_centreZ = cz;
        m_dirty = false;
        return;
    }
    if (cx == m_centreX && cz == m_centreZ)
        return;
    // Set even when all nine patches are already there, so that the next calls still rebuild
    // m_neighbourhood around the new centre.
    m_dirty = true;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dx = -1; dx <= 1; ++dx)
            FindPatch(cx + dx, cz + dz);
}

// Matches by key and not by state, so the result may still wait for its data and callers test it
// with IsResident. As a claimed slot has its key at once, asking again does not queue the patch
// twice, and a failed patch is not requested anew while its slot keeps the key.
CAIPatchManager::SPatchSlot* CAIPatchManager::FindPatch(int32_t px, int32_t pz)
{
    for (SPatchSlot& slot : m_slots)
        if (slot.x == px && slot.z == pz && slot.reserve == m_reserve)
            return &slot;
    RequestPatch(px, pz);
    return nullptr;
}

// Takes the first slot not in use and gives it the new key. The old cells stay in place until the
// load ends, which is why the state changes here too. Null means that all slots are in use.
CAIPatchManager::SPatchSlot* CAIPatchManager::ClaimSlot(int32_t px, int32_t pz)
{
    for (SPatchSlot& slot : m_slots)
    {
        if (slot.inUse)
            continue;
        slot.x = px;
        slot.z = pz;
        slot.reserve = m_reserve;
        slot.inUse = true;
        slot.state = E_REQUESTED;
        GetPatchBounds(px, pz, true, slot.boundsMin, slot.boundsMax);
        return &slot;
    }
    return nullptr;
}

void CAIPatchManager::RequestPatch(int32_t px, int32_t pz)
{
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string root = paths ? paths->GetDirectory(CPathManager::KeyOf("MasterRoot")) : std::string();
    SPatchSlot* slot = ClaimSlot(px, pz);
    // The request is dropped without a trace; a later FindPatch for the same patch tries again.
    if (!slot)
        return;
    slot->fileName = PatchFileName(root, m_reserve, px, pz);
    m_pending.push_back(slot);
    // A request may also come from a query through BuildLocalMap; the flag makes Update refresh
    // the neighbourhood once the queue has emptied.
    m_dirty = true;
}

bool CAIPatchManager::InsertPatch(int32_t px, int32_t pz, const uint8_t* data, size_t size)
{
    SPatchSlot* slot = nullptr;
    for (SPatchSlot& candidate : m_slots)
        if (candidate.x == px && candidate.z == pz && candidate.reserve == m_reserve)
            slot = &candidate;
    if (!slot)
        slot = ClaimSlot(px, pz);
    if (!slot)
        return false;
    // ReadPatchData writes to the front of the queue, so the slot goes there for the length of the
    // call. Patches already waiting keep their order behind it.
    m_pending.push_front(slot);
    const bool read = ReadPatchData(data, size);
    FinishSlot(*slot, read);
    m_pending.pop_front();
    return read;
}

// Patch 32 starts at 512 * 32 - 16384 = 0 and ends at 512. The height comes from a single terrain
// sample at the patch's middle, with 64 m above it, or is the fixed range 200 to 712 without
// terrain.
void CAIPatchManager::GetPatchBounds(int32_t px, int32_t pz, bool useTerrain, CVector3f& outMin,
                                     CVector3f& outMax) const
{
    const float x = float(kPatchSize * px - kWorldOffset);
    const float z = float(kPatchSize * pz - kWorldOffset);
    const float half = 0.5f * float(kPatchSize);
    const float bottom = useTerrain ? TerrainHeight(x + half, z + half) : 200.0f;
    const float top = useTerrain ? bottom + 64.0f : 712.0f;
    outMin = CVector3f(x, bottom, z);
    outMax = CVector3f(x + float(kPatchSize), top, z + float(kPatchSize));
}

bool CAIPatchManager::ReadPatchData(const uint8_t* data, size_t size)
{
    if (m_pending.empty())
    {
        DebugPrintf("CAIPatchManager: no patch waits for its data\n");
        return false;
    }
    SPatchSlot& slot = *m_pending.front();
    // The size is 12 header bytes and four layers of 32768, together 131084. Longer data is
    // accepted and its tail ignored; shorter data would let the copies below read past the end.
    if (!data || size < kFileSize)
    {
        DebugPrintf("CAIPatchManager: patch %d,%d of reserve %d has %zu bytes, not %u\n", slot.x, slot.z,
                    slot.reserve, size, unsigned(kFileSize));
        return false;
    }
    for (int layer = 0; layer < kLayerCount; ++layer)
        std::memcpy(slot.layers[size_t(layer)], data + kHeaderSize + size_t(layer) * NAIPatchGrid::kMapBytes,
                    NAIPatchGrid::kMapBytes);
    return true;
}

// The single place where a request ends, for streamed and inserted patches alike.
void CAIPatchManager::FinishSlot(SPatchSlot& slot, bool read)
{
    slot.state = read ? E_LOADED : E_FAILED;
    if (read)
        return;
    // A reused slot would keep an earlier patch's cells: walkable, as a new one.
    for (uint8_t* layer : slot.layers)
        std::memset(layer, 0, NAIPatchGrid::kMapBytes);
}

void CAIPatchManager::OnEntityLoaded(bool failed)
{
    // Cleared before the early return, otherwise Update would wait for ever on a load that has
    // ended.
    m_loading = false;
    if (m_pending.empty())
        return;
    bool read = false;
    if (!failed)
        for (const std::shared_ptr<IResource>& resource : GetLoadedResources())
            if (const auto* patch = dynamic_cast<const CAIPatchResource*>(resource.get()))
            {
                read = ReadPatchData(patch->GetData().data(), patch->GetData().size());
                break;
            }
    // The reference points into m_slots, so it outlives the pop below.
    SPatchSlot& slot = *m_pending.front();
    if (!read)
        DebugPrintf("CAIPatchManager: could not load %s\n", slot.fileName.c_str());
    FinishSlot(slot, read);
    m_pending.pop_front();
    ClearLoadedEntity();
    // The search above stops at the first patch resource, so this one has to be gone before the
    // next load is examined.
    GetLoadedResources().clear();
}

void CAIPatchManager::CopyPatch(uint8_t* map, const SPatchSlot* patch, int layer, const SCopyBlock& block)
{
    // Cells of a patch that is not resident keep the blocked value set by BuildLocalMap. Blocks
    // without rows or bytes are normal and arise when the map lines up with a patch edge.
    if (!IsResident(patch) || block.rows <= 0 || block.bytes <= 0)
        return;
    const uint8_t* source = patch->layers[size_t(layer)];
    for (int row = 0; row < block.rows; ++row)
        std::memcpy(map + size_t(block.localRow + row) * NAIPatchGrid::kRowBytes + size_t(block.localByte),
                    source + size_t(block.sourceRow + row) * NAIPatchGrid::kRowBytes +
                        size_t(block.sourceByte),
                    size_t(block.bytes));
}

// Snaps the corner 256 m before the position to the 32 m step and copies the parts of the four
// patches that the map covers. With x = 100 the corner is -156 and the origin -128; patch 31
// starts at -512, so ax is 384 and the map takes 16 bytes of each row from patch 31 and 48 from
// patch 32.
const CAIPatchManager::SLocalMap& CAIPatchManager::BuildLocalMap(int layer, const CVector3f& position)
{
    SLocalMap& map = m_maps[size_t(layer & (kLayerCount - 1))];
    const float cornerX = position.x - float(kLocalHalf);
    const float cornerZ = position.z - float(kLocalHalf);
    const int32_t tx = int32_t(cornerX);
    const int32_t tz = int32_t(cornerZ);
    // The remainder takes the sign of tx, so negative corners round towards zero: -10 gives origin
    // 0 while its patch starts at -512. Then ax is 512, the first patch gives no bytes and the
    // second gives whole rows.
    const int32_t ox = tx - tx % kMapAlignment;
    const int32_t oz = tz - tz % kMapAlignment;
    const float ddx = float(ox) - map.boundsMin.x;
    const float ddz = float(oz) - map.boundsMin.z;
    // Origins lie 32 m apart, so the squared distance is either 0 or at least 1024 and the limit
    // only absorbs float error.
    if (!map.IsEmpty() && ddx * ddx + ddz * ddz < 0.1f)
        return map;

    // The bounds stay empty until all four patches prove resident, so an incomplete map is built
    // again on the next call.
    SetEmptyBounds(map.boundsMin, map.boundsMax);
    map.originX = ox;
    map.originZ = oz;
    std::memset(map.cells, 0xFF, NAIPatchGrid::kMapBytes);
    const int32_t px = PatchCoordinate(cornerX);
    const int32_t pz = PatchCoordinate(cornerZ);
    // Looking the patches up also requests the missing ones. Around the player's position all four
    // belong to the 3 x 3 patches that Update asks for.
    const SPatchSlot* patches[4] = {FindPatch(px, pz), FindPatch(px + 1, pz), FindPatch(px, pz + 1),
                                    FindPatch(px + 1, pz + 1)};
    // Offsets into the first patch that put local cell (0, 0) at the origin.
    const int ax = ox - (kPatchSize * px - kWorldOffset);
    const int az = oz - (kPatchSize * pz - kWorldOffset);
    const int firstBytes = NAIPatchGrid::kRowBytes - ax / 8;
    const int firstRows = kPatchSize - az;
    const int rest = NAIPatchGrid::kRowBytes - firstBytes;
    CopyPatch(map.cells, patches[0], layer, {0, firstRows, az, 0, firstBytes, ax / 8});
    CopyPatch(map.cells, patches[1], layer, {0, firstRows, az, firstBytes, rest, 0});
    CopyPatch(map.cells, patches[2], layer, {firstRows, az, 0, 0, firstBytes, ax / 8});
    CopyPatch(map.cells, patches[3], layer, {firstRows, az, 0, firstBytes, rest, 0});

    // Blocks the outer ring, whatever the patches hold there, so that each free cell has all eight
    // neighbours inside the map.
    for (int i = 0; i < NAIPatchGrid::kSize; ++i)
    {
        NAIPatchGrid::SetBlocked(map.cells, i, 0, true);
        NAIPatchGrid::SetBlocked(map.cells, i, NAIPatchGrid::kSize - 1, true);
        NAIPatchGrid::SetBlocked(map.cells, 0, i, true);
        NAIPatchGrid::SetBlocked(map.cells, NAIPatchGrid::kSize - 1, i, true);
    }
    for (const SPatchSlot* patch : patches)
        if (!IsResident(patch))
            return map;
    map.boundsMin = CVector3f(float(ox), kMapBottom, float(oz));
    map.boundsMax = CVector3f(float(ox + NAIPatchGrid::kSize), kMapTop, float(oz + NAIPatchGrid::kSize));
    return map;
}

bool CAIPatchManager::IsInside(const SLocalMap& map, const CVector3f& point) const
{
    return point.x >= map.boundsMin.x && point.x <= map.boundsMax.x && point.y >= map.boundsMin.y &&
           point.y <= map.boundsMax.y && point.z >= map.boundsMin.z && point.z <= map.boundsMax.z;
}

void CAIPatchManager::LocalCell(const SLocalMap& map, const CVector3f& point, int& x, int& z) const
{
    // The cell the point lies in, so that a cell's centre maps back to it.
    x = int(std::floor(point.x - float(map.originX)));
    z = int(std::floor(point.z - float(map.originZ)));
}

// The reason is stored ahead of each test, so a plain return false already carries the right one.
// Layer, start, target and cells are tested in that order, then the straight line is tried, and
// only a blocked line costs a full search.
bool CAIPatchManager::FindPath(int layer, const CVector3f& from, const CVector3f& to,
                               std::vector<SAIPathPoint>& path)
{
    path.clear();
    m_pathFailure = E_PATH_NO_LAYER;
    if (layer < 0 || layer >= kLayerCount)
        return false;
    m_searchOverflow = false;
    const SLocalMap& map = BuildLocalMap(layer, m_playerPosition);
    m_pathFailure = E_PATH_START_OUTSIDE;
    if (!IsInside(map, from))
        return false;
    CVector3f target = to;
    if (!IsInside(map, target))
    {
        // A target beyond the map is pulled to its edge, so the animal walks as far as the map
        // reaches. The height is left alone.
        target.x = std::clamp(target.x, map.boundsMin.x + kTargetMargin, map.boundsMax.x - kTargetMargin);
        target.z = std::clamp(target.z, map.boundsMin.z + kTargetMargin, map.boundsMax.z - kTargetMargin);
    }
    int fx = 0, fz = 0, tx = 0, tz = 0, sx = 0, sz = 0, gx = 0, gz = 0;
    LocalCell(map, from, fx, fz);
    LocalCell(map, target, tx, tz);
    m_pathFailure = E_PATH_START_BLOCKED;
    // Start and goal may stand in blocked cells, and the nearest free ones replace them; the goal
    // may lie farther off than the start, with 121 offsets against 25.
    if (!NAIPatchGrid::FindFreeCell(map.cells, fx, fz, kStartCells, sx, sz))
        return false;
    m_pathFailure = E_PATH_TARGET_BLOCKED;
    if (!NAIPatchGrid::FindFreeCell(map.cells, tx, tz, kGoalCells, gx, gz))
        return false;
    m_pathFailure = E_PATH_SAME_CELL;
    // Being there already also returns false, with an empty path; callers tell it apart by the
    // failure code.
    if (sx == gx && sz == gz)
        return false;
    m_pathFailure = E_PATH_FOUND;
    if (!NAIPatchGrid::IsLineBlocked(map.cells, sx, sz, gx, gz))
    {
        // The straight path keeps the given start and the possibly clamped target, heights
        // included, instead of cell centres.
        path.resize(2);
        path[0].position = from;
        path[1].position = target;
        FinishPathPoints(path);
        return true;
    }
    const NAIPatchGrid::SSearchResult search = NAIPatchGrid::FindCornerCells(
        map.cells, NAIPatchGrid::CellIndex(sx, sz), NAIPatchGrid::CellIndex(gx, gz));
    // Kept apart because a path too long for the corner buffer also ends as E_PATH_NO_WAY.
    m_searchOverflow = search.overflow;
    if (!search.found)
    {
        m_pathFailure = E_PATH_NO_WAY;
        return false;
    }
    const std::vector<int> cells = NAIPatchGrid::PullString(map.cells, search.cells);
    path.resize(cells.size());
    for (size_t i = 0; i < cells.size(); ++i)
    {
        // Turns an index back into a cell and takes its centre: 515 is x = 3, z = 1. Both ends are
        // cell centres here too, 1 m above the terrain.
        const float x = float(map.originX + cells[i] % NAIPatchGrid::kSize) + 0.5f;
        const float z = float(map.originZ + cells[i] / NAIPatchGrid::kSize) + 0.5f;
        path[i].position = CVector3f(x, TerrainHeight(x, z) + 1.0f, z);
    }
    FinishPathPoints(path);
    return true;
}

const char* CAIPatchManager::DescribePathFailure(EPathFailure failure)
{
    switch (failure)
    {
    case E_PATH_FOUND:
        return "found";
    case E_PATH_NO_LAYER:
        return "no such path-finding layer";
    case E_PATH_START_OUTSIDE:
        return "the body stands outside the resident patches";
    case E_PATH_START_BLOCKED:
        return "no free cell near the body";
    case E_PATH_TARGET_BLOCKED:
        return "no free cell near the target";
    case E_PATH_SAME_CELL:
        return "the target lies in the body's cell";
    case E_PATH_NO_WAY:
        return "no way through the blocked cells";
    }
    return "unknown";
}

// False also stands for not known: a wrong layer, an incomplete map or a point outside it. A
// blocked cell under the end point itself does not count.
bool CAIPatchManager::IsLineFree(int layer, const CVector3f& from, const CVector3f& to)
{
    if (layer < 0 || layer >= kLayerCount)
        return false;
    const SLocalMap& map = BuildLocalMap(layer, m_playerPosition);
    if (!IsInside(map, from) || !IsInside(map, to))
        return false;
    int ax = 0, az = 0, bx = 0, bz = 0;
    LocalCell(map, from, ax, az);
    LocalCell(map, to, bx, bz);
    return !NAIPatchGrid::IsLineBlocked(map.cells, ax, az, bx, bz);
}

bool CAIPatchManager::FindFreePosition(int layer, CVector3f& position, int maxCells)
{
    if (layer < 0 || layer >= kLayerCount)
        return false;
    const SLocalMap& map = BuildLocalMap(layer, m_playerPosition);
    // Only the map's presence is tested, not whether the position lies inside it; FindFreeCell
    // skips cells beyond the edge. On failure the position stays unchanged.
    if (map.IsEmpty())
        return false;
    int x = 0, z = 0, freeX = 0, freeZ = 0;
    LocalCell(map, position, x, z);
    if (!NAIPatchGrid::FindFreeCell(map.cells, x, z, maxCells, freeX, freeZ))
        return false;
    const float wx = float(map.originX + freeX) + 0.5f;
    const float wz = float(map.originZ + freeZ) + 0.5f;
    position = CVector3f(wx, TerrainHeight(wx, wz), wz);
    return true;
}

// Works on x and z only. Points at (0, 0) and (3, 4) give the first a length of 5 and the
// direction (0.6, 0, 0.8), which the last point repeats with length 0.
void FinishPathPoints(std::vector<SAIPathPoint>& path)
{
    for (size_t i = 0; i < path.size(); ++i)
    {
        SAIPathPoint& point = path[i];
        point.index = float(i);
        if (i + 1 == path.size())
        {
            point.direction = i > 0 ? path[i - 1].direction : CVector3f();
            point.length = 0.0f;
            continue;
        }
        const CVector3f delta = path[i + 1].position - point.position;
        const float length = std::sqrt(delta.x * delta.x + delta.z * delta.z);
        // Two points at the same place get a default direction instead of a division by zero.
        point.direction = length > 0.0f ? CVector3f(delta.x / length, 0.0f, delta.z / length) : CVector3f();
        point.length = length;
    }
}
