/*
 * Builds terrain blocks as triangle meshes that morph towards their parent node's mesh, and draws
 * them. WalkTerrainMesh turns a node's split bits into vertices, leaf triangles sorted by quadrant
 * and, per vertex, the coarser triangle it lies on; Init adds heights and fills the buffers.
 * Parents must be initialised before their children, because a child's walk follows the parent's
 * bits from positions the parent recorded. At draw time the children mask picks the quadrants, and
 * blocks that use shared index lists choose one by their cell distance from the camera. The block
 * type holds the shaders, textures and shared index buffers.
 */
#include "System/Landscape/TerrainRenderBlock.h"

#include "Base/BitArray.h"
#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/Vector.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/Texture.h"
#include "Graphics/Win32/DeviceLayer.h"
#include "System/CloudShadowManager.h"
#include "System/Landscape/Patch.h"
#include "System/Landscape/TerrainData.h"
#include "System/Landscape/TerrainMap.h"
#include "System/Landscape/TerrainTexture.h"
#include "platform/Render/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

namespace NTerrainRender
{
namespace
{
constexpr int kGrid = 64;

struct SWalkTriangle
{
    uint16_t apex;
    uint16_t left;
    uint16_t right;
    uint16_t base[3]; // morph triangle once the parent stopped splitting
    uint8_t depth;
    uint8_t following; // the parent's walk still runs beside this one
};

// Makes the same vertex numbers as NTerrainMeshWalk::Walk for the same bits and parity: corners
// first, left half before right half. Heights stored by vertex number rely on this, so the two
// walks must change together.
class CTerrainWalker
{
public:
    CTerrainWalker(const CBitArray& bits, SMeshBuild& out) : m_bits(bits), m_out(out) { m_grid.fill(-1); }

    uint16_t AddVertex(int x, int z, bool& added)
    {
        int32_t& number = m_grid[size_t(x + (kGrid + 1) * z)];
        added = number < 0;
        if (added)
        {
            number = int32_t(m_out.vertices.size());
            SMeshBuild::SGridVertex v;
            v.x = uint8_t(x);
            v.z = uint8_t(z);
            // A vertex starts as its own base; ParentHeight then finds no area and returns the
            // vertex's own height, so it doesn't move when morphing.
            v.base[0] = v.base[1] = v.base[2] = uint16_t(number);
            m_out.vertices.push_back(v);
        }
        return uint16_t(number);
    }

    // Walks this tree and, where possible, the parent's bits beside it. As long as both split, a
    // new midpoint also exists in the parent and stays its own base. Where the parent stops at a
    // leaf and this tree goes on, that triangle becomes the base of the vertices made from there
    // down. Returns false when the bits run out or an edge has no whole midpoint.
    bool WalkTree(const SWalkTriangle& root, int tree, const SParentWalk* parent)
    {
        uint32_t parentCursor = kNoBitPosition;
        const CBitArray* parentBits = parent && parent->mesh ? &parent->mesh->GetBits() : nullptr;
        SWalkTriangle first = root;
        first.following = 0;
        if (parentBits)
        {
            // Without a matching record the walk doesn't follow the parent, and new vertices of
            // this tree morph to the root triangle.
            parentCursor = FindParentStart(root, *parent);
            first.following = parentCursor != kNoBitPosition ? 1 : 0;
        }
        std::vector<SWalkTriangle> stack{first};
        int depth2 = 0;
        while (!stack.empty())
        {
            SWalkTriangle t = stack.back();
            stack.pop_back();
            if (m_next >= m_bits.GetCount())
                return false;
            // Recorded before m_next moves on, so the stored position is that of the triangle's
            // own bit. Tree 1 uses slots 4 to 7; slots of triangles that aren't reached keep their
            // initial value.
            if (t.depth == 2 && depth2 < 4)
                RecordDepth2(t, tree * 4 + depth2++);
            const bool split = m_bits.Get(m_next++) != 0;
            bool parentSplit = false;
            if (t.following)
            {
                if (!split)
                {
                    // This side has no more triangles here, but the parent may have: step over its
                    // whole subtree so that the cursor stands at the bit of the next triangle to
                    // be followed.
                    SkipParentSubtree(*parentBits, parentCursor);
                }
                else if (parentCursor < parentBits->GetCount())
                {
                    parentSplit = parentBits->Get(parentCursor++) != 0;
                }
                else
                {
                    t.following = 0;
                    SetBase(t, t.apex, t.left, t.right);
                }
                // The parent has a leaf where this tree splits. Its one bit has been read, so the
                // cursor is already right for the next followed triangle, and the halves below
                // must not read more.
                if (split && !parentSplit && t.following)
                {
                    t.following = 0;
                    SetBase(t, t.apex, t.left, t.right);
                }
            }
            else if (!parentBits)
            {
                // Nothing coarser to follow: a new vertex morphs to the
                // triangle it splits.
                SetBase(t, t.apex, t.left, t.right);
            }
            if (!split)
            {
                AddLeaf(t);
                continue;
            }
            const SMeshBuild::SGridVertex& l = m_out.vertices[t.left];
            const SMeshBuild::SGridVertex& r = m_out.vertices[t.right];
            if (((l.x + r.x) & 1) || ((l.z + r.z) & 1))
                return false;
            bool added = false;
            const uint16_t middle = AddVertex((l.x + r.x) / 2, (l.z + r.z) / 2, added);
            // A vertex found again keeps the base from its first visit, so both triangles on the
            // edge agree on how it morphs.
            if (added && !(t.following && parentSplit))
                std::copy(t.base, t.base + 3, m_out.vertices[middle].base);
            // The halves inherit base and following; the right one is pushed first so that the
            // left one is walked first, in the order of the bits.
            SWalkTriangle right{middle, t.right, t.apex, {}, uint8_t(t.depth + 1), t.following};
            SWalkTriangle left{middle, t.apex, t.left, {}, uint8_t(t.depth + 1), t.following};
            std::copy(t.base, t.base + 3, right.base);
            std::copy(t.base, t.base + 3, left.base);
            stack.push_back(right);
            stack.push_back(left);
        }
        return true;
    }

    uint32_t Consumed() const { return m_next; }

private:
    static void SetBase(SWalkTriangle& t, uint16_t a, uint16_t b, uint16_t c)
    {
        t.base[0] = a;
        t.base[1] = b;
        t.base[2] = c;
    }

    // Counts open triangles: a split bit closes one and opens two, a leaf bit closes one. Bits 1,
    // 0, 0 take open from 1 to 2, 1 and 0, and move the cursor by three.
    static void SkipParentSubtree(const CBitArray& bits, uint32_t& cursor)
    {
        int open = 1;
        while (open > 0 && cursor < bits.GetCount())
            open += bits.Get(cursor++) ? 1 : -1;
    }

    // The parent's depth-2 triangle that covers this root triangle.
    uint32_t FindParentStart(const SWalkTriangle& root, const SParentWalk& parent) const
    {
        if (!parent.records)
            return kNoBitPosition;
        const uint16_t corners[3] = {root.apex, root.left, root.right};
        uint8_t mapped[6];
        for (int k = 0; k < 3; ++k)
        {
            const SMeshBuild::SGridVertex& v = m_out.vertices[corners[k]];
            // Child grid to parent grid, as the child covers half the parent's side. With childI
            // 1, x = 64 maps to (64 + 64) / 2 = 64 and x = 0 to 32.
            mapped[2 * k] = uint8_t((v.x + kGrid * parent.childI) / 2);
            mapped[2 * k + 1] = uint8_t((v.z + kGrid * parent.childJ) / 2);
        }
        for (const SDepth2Record& record : *parent.records)
            if (record.bitPosition != kNoBitPosition && std::equal(mapped, mapped + 6, record.corners))
                return record.bitPosition;
        return kNoBitPosition;
    }

    void RecordDepth2(const SWalkTriangle& t, int slot)
    {
        SDepth2Record& record = m_out.depth2[size_t(slot)];
        record.bitPosition = m_next;
        const uint16_t corners[3] = {t.apex, t.left, t.right};
        for (int k = 0; k < 3; ++k)
        {
            record.corners[2 * k] = m_out.vertices[corners[k]].x;
            record.corners[2 * k + 1] = m_out.vertices[corners[k]].z;
        }
    }

    // Sorts the leaf by quadrant, numbered like the bits of the children mask: 1 for high x, 2 for
    // high z. A leaf counts as high only if all its corners are at 32 or more, so one that spans
    // both halves of an axis goes to the low side.
    void AddLeaf(const SWalkTriangle& t)
    {
        const uint16_t corners[3] = {t.apex, t.left, t.right};
        bool highX = true;
        bool highZ = true;
        for (uint16_t c : corners)
        {
            highX = highX && m_out.vertices[c].x >= kGrid / 2;
            highZ = highZ && m_out.vertices[c].z >= kGrid / 2;
        }
        std::vector<uint16_t>& list = m_out.quadrants[size_t((highX ? 1 : 0) + (highZ ? 2 : 0))];
        list.insert(list.end(), corners, corners + 3);
    }

    const CBitArray& m_bits;
    SMeshBuild& m_out;
    std::array<int32_t, (kGrid + 1) * (kGrid + 1)> m_grid;
    uint32_t m_next = 0;
};

// An edge of the node: the coordinate (x or z) and its value.
struct SNodeEdge
{
    bool alongX; // the edge lies along x, at z = value
    int value;
};

bool OnEdge(const SMeshBuild::SGridVertex& v, const SNodeEdge& edge)
{
    return edge.alongX ? v.z == edge.value : v.x == edge.value;
}

// Pairs of leaves along the edge that share their inner vertex become one
// triangle without the edge midpoint: the edge then matches the coarser
// neighbour's.
void StitchEdge(const SMeshBuild& mesh, const SNodeEdge& edge, SSharedList& list)
{
    std::vector<uint16_t>& idx = list.indices;
    std::map<uint16_t, size_t> firstByInner;
    std::vector<bool> dropped(idx.size() / 3, false);
    for (size_t t = 0; t < idx.size() / 3; ++t)
    {
        int onEdge = 0;
        int inner = -1;
        for (int k = 0; k < 3; ++k)
        {
            if (OnEdge(mesh.vertices[idx[3 * t + size_t(k)]], edge))
                ++onEdge;
            else
                inner = idx[3 * t + size_t(k)];
        }
        // Only leaves with exactly two corners on the edge take part; one that touches it with a
        // single corner stays as it is.
        if (onEdge != 2 || inner < 0)
            continue;
        auto [at, fresh] = firstByInner.emplace(uint16_t(inner), t);
        if (fresh)
            continue;
        // With inner vertex I, (I, A, M) and (I, M, B) become (I, A, B): M is found in both, B
        // replaces it in the kept triangle, and the second one is dropped.
        const size_t keep = at->second;
        // The shared edge vertex of the two; the kept triangle takes the
        // other's outer edge vertex in its place, which keeps its winding.
        for (int a = 0; a < 3; ++a)
        {
            const uint16_t va = idx[3 * keep + size_t(a)];
            if (va == inner)
                continue;
            for (int b = 0; b < 3; ++b)
                if (idx[3 * t + size_t(b)] == va)
                {
                    for (int c = 0; c < 3; ++c)
                    {
                        const uint16_t vc = idx[3 * t + size_t(c)];
                        if (vc != va && vc != inner)
                            idx[3 * keep + size_t(a)] = vc;
                    }
                    dropped[t] = true;
                }
            if (dropped[t])
                break;
        }
        firstByInner.erase(at);
    }
    std::vector<uint16_t> kept;
    uint16_t ends[4] = {};
    size_t t = 0;
    for (int q = 0; q < 4; ++q)
    {
        // Copies quadrant by quadrant against the old ends, so the new ends match the shortened
        // list and ranges still select whole quadrants.
        for (; 3 * t < list.ends[q]; ++t)
            if (!dropped[t])
                kept.insert(kept.end(), idx.begin() + long(3 * t), idx.begin() + long(3 * t + 3));
        ends[q] = uint16_t(kept.size());
    }
    idx = std::move(kept);
    std::copy(ends, ends + 4, list.ends);
}

// Makes nine versions of the uniform mesh's index list per parity: unchanged, one outer edge
// stitched, or two edges meeting at a corner. The order of variants must agree with
// SharedListNumber, and the two parities sit next to each other, at parity + 2 * v.
std::array<SSharedList, kSharedListCount> BuildSharedLists()
{
    STerrainMeshData meshB;
    meshB.BuildFull(8);
    const SNodeEdge minusZ{true, 0}, plusZ{true, kGrid}, minusX{false, 0}, plusX{false, kGrid};
    const std::vector<std::vector<SNodeEdge>> variants = {{},
                                                          {minusZ},
                                                          {plusZ},
                                                          {minusX},
                                                          {plusX},
                                                          {minusX, minusZ},
                                                          {plusX, minusZ},
                                                          {minusX, plusZ},
                                                          {plusX, plusZ}};
    std::array<SSharedList, kSharedListCount> lists;
    for (int parity = 0; parity < 2; ++parity)
    {
        SMeshBuild mesh;
        WalkTerrainMesh(meshB, parity, nullptr, mesh);
        SSharedList interior;
        for (int q = 0; q < 4; ++q)
        {
            interior.indices.insert(interior.indices.end(), mesh.quadrants[size_t(q)].begin(),
                                    mesh.quadrants[size_t(q)].end());
            interior.ends[q] = uint16_t(interior.indices.size());
        }
        for (size_t v = 0; v < variants.size(); ++v)
        {
            SSharedList list = interior;
            for (const SNodeEdge& edge : variants[v])
                StitchEdge(mesh, edge, list);
            lists[size_t(parity) + 2 * v] = std::move(list);
        }
    }
    return lists;
}
} // namespace

// Fixed-point height in 0 to 32767; heights outside the terrain's range are clamped first, and the
// fraction is cut off. The vertex shader gets the reverse scale, kMaxHeight / 32767, in constant
// 5.
uint16_t HeightCode(float height)
{
    const float code = std::clamp(height, 0.0f, kMaxHeight) * kHeightToCode;
    return uint16_t(std::min(code, 32767.0f));
}

// Starts from an empty result, so a failed earlier walk leaves nothing behind. Both trees use one
// walker because the second continues the bits and the vertex numbers of the first.
bool WalkTerrainMesh(const STerrainMeshData& mesh, int parity, const SParentWalk* parent, SMeshBuild& out)
{
    out = SMeshBuild();
    CTerrainWalker walker(mesh.GetBits(), out);
    bool added = false;
    const uint16_t c00 = walker.AddVertex(0, 0, added);
    const uint16_t c10 = walker.AddVertex(kGrid, 0, added);
    const uint16_t c01 = walker.AddVertex(0, kGrid, added);
    const uint16_t c11 = walker.AddVertex(kGrid, kGrid, added);
    auto root = [](uint16_t a, uint16_t l, uint16_t r) { return SWalkTriangle{a, l, r, {a, l, r}, 0, 0}; };
    if ((parity & 1) == 0)
        return walker.WalkTree(root(c10, c11, c00), 0, parent) &&
               walker.WalkTree(root(c01, c00, c11), 1, parent);
    return walker.WalkTree(root(c00, c10, c01), 0, parent) && walker.WalkTree(root(c11, c01, c10), 1, parent);
}

// Height of the coarser surface at this vertex, from barycentric weights over its base triangle.
// For base corners (64, 0), (64, 64), (0, 0) and the vertex (32, 32), det is 4096 and the weights
// are 0, 0.5 and 0.5, so the vertex morphs to the mean of the edge's two ends.
float ParentHeight(const SMeshBuild& build, const std::vector<float>& heights, size_t vertex)
{
    const SMeshBuild::SGridVertex& v = build.vertices[vertex];
    const SMeshBuild::SGridVertex& a = build.vertices[v.base[0]];
    const SMeshBuild::SGridVertex& b = build.vertices[v.base[1]];
    const SMeshBuild::SGridVertex& c = build.vertices[v.base[2]];
    const float det = float((b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z));
    if (std::fabs(det) < 1e-6f)
        return heights[vertex];
    const float wa = float((b.z - c.z) * (v.x - c.x) + (c.x - b.x) * (v.z - c.z)) / det;
    const float wb = float((c.z - a.z) * (v.x - c.x) + (a.x - c.x) * (v.z - c.z)) / det;
    const float wc = 1.0f - wa - wb;
    return wa * heights[v.base[0]] + wb * heights[v.base[1]] + wc * heights[v.base[2]];
}

// Joins neighbouring quadrants whose bit is clear into first-last ranges, one draw call each. Mask
// 2 (binary 0010) gives the runs 0-0 and 2-3; mask 0 gives 0-3, and mask 15 gives none.
int QuadrantRuns(int childrenMask, int (&runs)[4][2])
{
    int count = 0;
    int q = 0;
    while (q < 4)
    {
        if (childrenMask & (1 << q))
        {
            ++q;
            continue;
        }
        runs[count][0] = q;
        while (q < 4 && !(childrenMask & (1 << q)))
            ++q;
        runs[count][1] = q - 1;
        ++count;
    }
    return count;
}

// The result names the quadrants to leave out; 15 means draw nothing. Level 3 ignores the children
// mask and is drawn whole.
int DrawMask(int level, int childrenMask, bool reflectionPass)
{
    if (level == 3)
        return 0;
    if (childrenMask == 15 && level == 10 && reflectionPass)
        return 0;
    return childrenMask & 15;
}

int DepthMask(int level, int childrenMask, bool reflectionPass)
{
    if (level == 3 || (reflectionPass && level == 9))
        return 0;
    return childrenMask & 15;
}

// dx and dz are the block's cell minus the camera's cell. At 3 cells from the camera the side
// facing away is stitched. Parity 1, dx = -3, dz = 3: v goes from 2 to 2 * 2 + 3 = 7, the minusX,
// plusZ variant, so the list is 1 + 14 = 15.
int SharedListNumber(int parity, int dx, int dz)
{
    int v = 0;
    if (dz == -3)
        v = 1;
    else if (dz == 3)
        v = 2;
    if (dx == -3)
        v = 2 * v + 3;
    else if (dx == 3)
        v = 2 * v + 4;
    return (parity & 1) + 2 * v;
}

const char* const kDetailFormNames[kDetailFormCount] = {"Lod0", "Lod01", "Lod1", "Lod12", "Lod2"};
// Indexed by bits: 1 adds Shd2, 2 adds Shd3, 3 both. The constructor of the block type appends
// these to shader names, so form 0 is the plain one.
const char* const kShadowFormNames[kShadowFormCount] = {"", "Shd2", "Shd3", "Shd23"};

// Picks the form from four boxes: inside box 0 gives Lod0, touching box 1 Lod01, inside box 2
// Lod1, touching box 3 Lod12, and the rest Lod2. The order of the tests matters, as a block inside
// box 0 may touch box 1 as well. A block that just meets a bound counts as inside and as touching.
int DetailForm(const float boxMin[3], const float boxMax[3], const float (&boxes)[4][6])
{
    auto inside = [&](int b) {
        for (int i = 0; i < 3; ++i)
            if (boxMin[i] < boxes[b][i] || boxMax[i] > boxes[b][3 + i])
                return false;
        return true;
    };
    auto touches = [&](int b) {
        for (int i = 0; i < 3; ++i)
            if (boxMax[i] < boxes[b][i] || boxMin[i] > boxes[b][3 + i])
                return false;
        return true;
    };
    if (inside(0))
        return 0;
    if (touches(1))
        return 1;
    if (inside(2))
        return 2;
    return touches(3) ? 3 : 4;
}

const std::array<SSharedList, kSharedListCount>& GetSharedLists()
{
    static const std::array<SSharedList, kSharedListCount> lists = BuildSharedLists();
    return lists;
}
} // namespace NTerrainRender

namespace NGraphicsEngine
{
namespace
{
using namespace NTerrainRender;

CTerrainRenderBlock::CTerrainRenderBlockType* g_terrainType = nullptr;

// The cell grid starts at -16384. On level 5, with cells of 32, coordinate 0 is in cell 512; floor
// puts coordinates below the start in negative cells.
int CameraCellOn(int level, float coordinate)
{
    return int(std::floor((coordinate + 16384.0f) / float(1 << level)));
}

const STerrainMeshDataLow* LowNodeOf(const STerrainMeshData& mesh)
{
    return dynamic_cast<const STerrainMeshDataLow*>(&mesh);
}

// corner: the block's minimum corner. Blocks up to a patch in size lie in the
// corner's patch, whose record answers for their far edges as well.
float DefaultTerrainHeight(int level, const STerrainMeshData& mesh, const CVector3f& corner, float x, float z,
                           uint32_t vertex)
{
    const CVector3f position(x, 0.0f, z);
    if (level <= 5)
        return GetTerrainHeightIn(corner, position);
    if (level <= 9)
        return GetTerrainSampleHeightIn(corner, position);
    // A built-in mesh standing in for a missing node has no heights.
    if (const STerrainMeshDataLow* low = LowNodeOf(mesh))
        return float(low->Value(vertex)) * NTerrainMap::kHeightUnit;
    return GetCoarseTerrainHeight(position);
}

// A Low node must give a value for every vertex its walk makes.
bool HasValuesFor(const STerrainMeshData& mesh, size_t vertexCount)
{
    const STerrainMeshDataLow* low = LowNodeOf(mesh);
    return !low || low->GetValues().size() >= vertexCount;
}

const STerrainMeshData& UniformMesh()
{
    static const STerrainMeshData mesh = [] {
        STerrainMeshData m;
        m.BuildFull(8);
        return m;
    }();
    return mesh;
}

void SetSamplerTableState(SDeviceContext* dc, uint32_t stage, bool srgb, uint32_t filter, uint32_t magnify)
{
    using namespace NPlatform;
    SetSamplerAddress(dc, stage, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, srgb ? 1 : 0);
    SetSamplerMaxAnisotropy(dc, stage, 1);
    SetSamplerFilter(dc, stage, 0.0f, int32_t(filter), int32_t(magnify));
}
} // namespace

CTerrainRenderBlock::CTerrainRenderBlockType* GetTerrainRenderBlockType() { return g_terrainType; }

void CTerrainRenderBlockCommon::Init(const float min[3], const float max[3], int level, const CPatch* parent)
{
    const CTerrainData* data = CTerrainData::GetInstance();
    const int size = 1 << level;
    const int x = int(std::floor((min[0] + 16384.0f) / float(size)));
    const int z = int(std::floor((min[2] + 16384.0f) / float(size)));
    const STerrainMeshData& mesh = data ? data->GetMeshData(level, x, z) : UniformMesh();
    const CTerrainRenderBlockCommon* parentBlock = parent ? parent->GetTerrainBlock() : nullptr;
    // The parent's node is one level up, at half the cell numbers: cells 6 and 7 both have parent
    // 3. Without a parent block there are no recorded bit positions to follow, so its mesh isn't
    // fetched.
    const STerrainMeshData* parentMesh =
        parentBlock && data ? &data->GetMeshData(level + 1, x >> 1, z >> 1) : nullptr;
    const CVector3f corner(min[0], 0.0f, min[2]);
    // The lambda holds a reference to mesh; the Init called here uses it just while it runs and
    // doesn't keep it.
    Init(min, max, level, parentBlock, mesh, parentMesh,
         [level, &mesh, corner](float wx, float wz, uint32_t vertex) {
             return DefaultTerrainHeight(level, mesh, corner, wx, wz, vertex);
         });
}

void CTerrainRenderBlockCommon::Init(const float min[3], const float max[3], int level,
                                     const CTerrainRenderBlockCommon* parent, const STerrainMeshData& mesh,
                                     const STerrainMeshData* parentMesh, const TerrainHeightSource& heights)
{
    PROFILE_SCOPE("CTerrainRenderBlockCommon::Init", "LANDSCAPE");
    // The result isn't needed here; the call makes sure the lists are built before a draw asks for
    // them.
    GetSharedLists();
    std::copy(min, min + 3, m_boxMin);
    std::copy(max, max + 3, m_boxMax);
    // Starts inside out, so the first vertex sets both bounds and the box ends up tight around the
    // terrain's heights. The caller's y range is discarded.
    m_boxMin[1] = kMaxHeight;
    m_boxMax[1] = 0.0f;
    const float size = float(1 << level);
    m_cellX = int16_t(std::floor((min[0] + 16384.0f) / size));
    m_cellZ = int16_t(std::floor((min[2] + 16384.0f) / size));
    m_level = uint8_t(level & 0x7F);
    m_childrenMask = 0;
    // Neighbours along x or z get opposite parity and so opposite diagonals. The walk uses it to
    // choose the root triangles, and the shared lists are kept per parity.
    m_parity = uint8_t((m_cellX + m_cellZ) & 1);
    ReplaceBuffers(nullptr, 8, 0, nullptr, 0);

    SParentWalk parentWalk;
    if (parent && parentMesh)
    {
        // parent and parentMesh must belong to the same node: the records are bit positions in
        // that mesh. The low bit of each cell number tells which half of the parent this block
        // covers: cell 7 is the high half of parent cell 3.
        parentWalk.mesh = parentMesh;
        parentWalk.records = &parent->m_depth2;
        parentWalk.childI = m_cellX & 1;
        parentWalk.childJ = m_cellZ & 1;
    }
    SMeshBuild build;
    const STerrainMeshData* used = &mesh;
    // Fails when the walk does or when a Low node has too few values. The source's vertex numbers
    // then no longer fit the mesh, which is why the heights below come from position instead.
    bool ok = WalkTerrainMesh(mesh, m_parity, parent ? &parentWalk : nullptr, build) &&
              HasValuesFor(mesh, build.vertices.size());
    if (!ok)
    {
        DebugPrintf("CTerrainRenderBlock: node of level %d at (%d, %d) is damaged, drawn uniform\n", level,
                    int(m_cellX), int(m_cellZ));
        used = &UniformMesh();
        WalkTerrainMesh(*used, m_parity, nullptr, build);
    }
    const float step = size / 64.0f;
    std::vector<float> vertexHeights(build.vertices.size());
    for (size_t i = 0; i < build.vertices.size(); ++i)
    {
        const auto& v = build.vertices[i];
        const float h = ok ? heights(min[0] + float(v.x) * step, min[2] + float(v.z) * step, uint32_t(i))
                           : GetCoarseTerrainHeight(
                                 CVector3f(min[0] + float(v.x) * step, 0.0f, min[2] + float(v.z) * step));
        // Clamped before the parent heights are worked out, so the blends stay within the range
        // HeightCode can store.
        vertexHeights[i] = std::clamp(h, 0.0f, kMaxHeight);
    }
    // A second pass, because ParentHeight reads the heights of other vertices by number.
    m_vertices.resize(build.vertices.size());
    for (size_t i = 0; i < build.vertices.size(); ++i)
    {
        STerrainVertex& out = m_vertices[i];
        out.x = build.vertices[i].x;
        out.z = build.vertices[i].z;
        out.height = HeightCode(vertexHeights[i]);
        out.parentHeight = HeightCode(ParentHeight(build, vertexHeights, i));
        // Parent heights are blends of these values, so the box holds the morphed surface too.
        m_boxMin[1] = std::min(m_boxMin[1], vertexHeights[i]);
        m_boxMax[1] = std::max(m_boxMax[1], vertexHeights[i]);
    }
    // At most 65 * 65 = 4225 vertices, which fits 16 bits; the finest mesh has 8192 triangles, so
    // the quadrant ends go up to 24576.
    m_vertexCount = int16_t(m_vertices.size());
    m_depth2 = build.depth2;
    m_indices.clear();
    // Blocks on shared lists keep no indices of their own. Those lists number the vertices as the
    // uniform mesh of the same parity does, so the block's vertices must come in that order.
    if (!UsesSharedLists())
    {
        for (int q = 0; q < 4; ++q)
        {
            m_indices.insert(m_indices.end(), build.quadrants[size_t(q)].begin(),
                             build.quadrants[size_t(q)].end());
            m_quadrantEnds[q] = uint16_t(m_indices.size());
        }
    }
    ReplaceBuffers(m_vertices.data(), sizeof(STerrainVertex), uint32_t(m_vertices.size()),
                   m_indices.empty() ? nullptr : m_indices.data(), uint32_t(m_indices.size()));
}

// Index range for quadrants first to last, both included. list is -1 for the block's own buffer,
// otherwise the number of a shared list, which depends on the camera's cell and so can change from
// frame to frame.
void CTerrainRenderBlockCommon::GetDrawRange(int first, int last, int cameraCellX, int cameraCellZ, int& list,
                                             int& start, int& count) const
{
    if (!UsesSharedLists())
    {
        list = -1;
        start = first > 0 ? m_quadrantEnds[first - 1] : 0;
        count = m_quadrantEnds[last] - start;
        return;
    }
    list = SharedListNumber(m_parity, m_cellX - cameraCellX, m_cellZ - cameraCellZ);
    const SSharedList& shared = GetSharedLists()[size_t(list)];
    start = first > 0 ? shared.ends[first - 1] : 0;
    count = shared.ends[last] - start;
}

void CTerrainRenderBlockCommon::SetBlockConstants(SPassContext& context) const
{
    NPlatform::CRenderDevice* device = context.deviceContext->device;
    const float size = float(1 << m_level);
    // Grid units to world size, height code to height, and the block's origin relative to the
    // camera, to go with the camera-relative matrix in constants 0 to 3.
    const float c5[4] = {size / 64.0f, kMaxHeight / 32767.0f, m_boxMin[0] - context.cameraPosition[0],
                         m_boxMin[2] - context.cameraPosition[2]};
    const bool global = m_level >= 10;
    const float c6[4] = {2.0f / size, -5.0f, global ? 1024.0f : 320.0f, global ? 256.0f : 213.33f};
    const float c7[4] = {context.cameraPosition[0], context.cameraPosition[1], context.cameraPosition[2],
                         1.0f};
    float c8[4] = {0.0f, 0.0f, size / 512.0f, 0.0f};
    if (global)
    {
        c8[0] = (m_boxMin[0] + 16384.0f) / 32768.0f;
        c8[1] = (m_boxMin[2] + 16384.0f) / 32768.0f;
        c8[2] = size / 32768.0f;
    }
    else
    {
        // The node's origin inside its 512 m texture patch.
        c8[0] = std::fmod(m_boxMin[0] + 16384.0f, 512.0f) / 512.0f;
        // The offset keeps the value from going negative inside the terrain: -16000 becomes 384,
        // and 384 / 512 = 0.75.
        c8[1] = std::fmod(m_boxMin[2] + 16384.0f, 512.0f) / 512.0f;
    }
    device->SetVertexShaderConstantF(0, &context.cameraRelativeViewProjection.m[0][0], 4);
    device->SetVertexShaderConstantF(5, c5, 1);
    device->SetVertexShaderConstantF(6, c6, 1);
    device->SetVertexShaderConstantF(7, c7, 1);
    device->SetVertexShaderConstantF(8, c8, 1);
}

void CTerrainRenderBlockCommon::DrawRuns(SPassContext& context, int mask,
                                         SVertexDeclarationResource* declaration) const
{
    SDeviceContext* dc = context.deviceContext;
    CTerrainRenderBlock::CTerrainRenderBlockType* type = g_terrainType;
    if (!dc || !dc->device || !m_vertexBuffer || !type)
        return;
    const int cameraX = CameraCellOn(m_level, context.cameraPosition[0]);
    const int cameraZ = CameraCellOn(m_level, context.cameraPosition[2]);
    SetVertexDeclaration(dc, declaration ? declaration : type->declaration);
    dc->device->SetStreamSource(0, m_vertexBuffer->Buffer(), 0, sizeof(STerrainVertex));
    dc->stream0BaseVertex = 0;
    int runs[4][2];
    const int count = QuadrantRuns(mask, runs);
    for (int r = 0; r < count; ++r)
    {
        int list = -1;
        int start = 0;
        int indexCount = 0;
        GetDrawRange(runs[r][0], runs[r][1], cameraX, cameraZ, list, start, indexCount);
        SIndexBufferResource* indices = list < 0 ? m_indexBuffer : type->GetSharedIndexBuffer(list);
        // A quadrant can be empty when a large leaf that reaches into it was sorted into another
        // one.
        if (!indices || indexCount <= 0)
            continue;
        DrawIndexed(dc, indices, NPlatform::D3DPT_TRIANGLELIST, start, indexCount / 3, m_vertexBuffer);
    }
}

IRenderBlockType* CTerrainRenderBlock::GetType() const { return g_terrainType; }

void CTerrainRenderBlock::Setup(SPassContext&) {}

void CTerrainRenderBlock::Draw(SPassContext& context, CRenderBlockInstance&)
{
    if ((!m_indexBuffer && !UsesSharedLists()) || !context.deviceContext || !context.deviceContext->device)
        return;
    const bool reflection = (context.flags & kContextReflection) != 0;
    const int mask = DrawMask(m_level, m_childrenMask, reflection);
    if (mask == 15)
        return;
    SDeviceContext* dc = context.deviceContext;
    SetBlockConstants(context);
    // Two sets of inputs, picked by the number of the frame before: frame 8 reads set 1 and frame
    // 9 set 0.
    const SDrawInputs& inputs = m_drawInputs[uint32_t(context.frameNumber - 1) & 1];
    if (CTerrainRenderBlockType* type = g_terrainType)
    {
        if (reflection)
        {
            SetVertexShader(dc, type->reflectionVertexShader);
            SetPixelShader(dc, type->reflectionPixelShader);
        }
        else
        {
            SetVertexShader(dc, type->GetVertexShader(inputs.shadowForm));
            SetPixelShader(dc, m_level >= 10 ? type->globalPixelShader
                                             : type->GetPixelShader(inputs.detailForm, inputs.shadowForm));
        }
    }
    // Empty slots are cleared, or the textures of the block drawn before would stay bound.
    for (int k = 0; k < 3; ++k)
        if (inputs.textures[k])
            inputs.textures[k]->Bind(dc, 3 + k);
        else
            SetTexture(dc, 3 + k, nullptr);
    for (int k = 0; k < 2; ++k)
        if (inputs.atlases[k])
            inputs.atlases[k]->Bind(dc, 8 + k);
        else
            SetTexture(dc, 8 + k, nullptr);
    if (m_level >= 10)
        for (uint32_t stage : {8u, 9u})
            SetSamplerAddress(dc, stage, NPlatform::D3DTADDRESS_CLAMP, NPlatform::D3DTADDRESS_CLAMP,
                              NPlatform::D3DTADDRESS_CLAMP, stage == 9 ? 1 : 0);
    // Without a zone's atlases the shaders fall back to plain material colours.
    const float atlasBound[4] = {inputs.atlases[1] ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
    dc->device->SetPixelShaderConstantF(5, atlasBound, 1);
    DrawRuns(context, mask);
}

void CTerrainRenderBlock::DrawDepth(SPassContext& context, CRenderBlockInstance&)
{
    if ((!m_indexBuffer && !UsesSharedLists()) || !context.deviceContext || !context.deviceContext->device)
        return;
    const int mask = DepthMask(m_level, m_childrenMask, (context.flags & kContextReflection) != 0);
    if (mask == 15)
        return;
    // The same constants as for colour, so both passes place the vertices alike; the shaders come
    // from BindDepth.
    SetBlockConstants(context);
    DrawRuns(context, mask);
}

CTerrainRenderBlock::CTerrainRenderBlockType::CTerrainRenderBlockType()
    : CRenderBlockType("TerrainRenderBlock")
{
    if (CShaderFactory* shaders = CShaderFactory::GetInstance())
    {
        char name[64];
        for (int shadow = 0; shadow < kShadowFormCount; ++shadow)
        {
            std::snprintf(name, sizeof(name), "FastTer_%s", kShadowFormNames[shadow]);
            vertexShaders[shadow] = shaders->GetVertexShader(name);
            for (int detail = 0; detail < kDetailFormCount; ++detail)
            {
                std::snprintf(name, sizeof(name), "FastTer_%s%s", kDetailFormNames[detail],
                              kShadowFormNames[shadow]);
                pixelShaders[detail][shadow] = shaders->GetFragmentShader(name);
            }
        }
        globalPixelShader = shaders->GetFragmentShader("FastTerrainShader_Global");
        reflectionVertexShader = shaders->GetVertexShader("FastTerrainShader_Reflection");
        reflectionPixelShader = shaders->GetFragmentShader("FastTerrainShader_Reflection");
        depthVertexShader = shaders->GetVertexShader("TerrainShadowSimple");
        depthPixelShader = shaders->GetFragmentShader("DepthShader");
    }
    // Four 16-bit integers: grid x, height, grid z, parent height.
    const SVertexElementCompact elements[] = {{0, 4, 5, NPlatform::D3DDECLUSAGE_POSITION, 0}};
    declaration = CreateVertexDeclaration(elements, 1);
    if (!g_terrainType)
        g_terrainType = this;
}

SShaderResource* CTerrainRenderBlock::CTerrainRenderBlockType::GetPixelShader(int detailForm,
                                                                              int shadowForm) const
{
    // An out-of-range detail form goes to the nearest valid one, while a shadow form is cut to its
    // low bits, which needs the number of shadow forms to be a power of two.
    const int detail = std::clamp(detailForm, 0, kDetailFormCount - 1);
    const int shadow = shadowForm & (kShadowFormCount - 1);
    // A missing shadow form draws unshadowed rather than not at all.
    return pixelShaders[detail][shadow] ? pixelShaders[detail][shadow] : pixelShaders[detail][0];
}

SShaderResource* CTerrainRenderBlock::CTerrainRenderBlockType::GetVertexShader(int shadowForm) const
{
    const int shadow = shadowForm & (kShadowFormCount - 1);
    return vertexShaders[shadow] ? vertexShaders[shadow] : vertexShaders[0];
}

void CTerrainRenderBlock::CTerrainRenderBlockType::SetSharedTextures(
    const std::shared_ptr<ITextureBase> (&textures)[4])
{
    // Copies the shared pointers, so the type keeps the textures alive even after CTerrainPatch
    // lets go of its own.
    std::copy(textures, textures + 4, m_sharedTextures);
}

CTerrainRenderBlock::CTerrainRenderBlockType::~CTerrainRenderBlockType()
{
    for (SIndexBufferResource*& list : m_shared)
    {
        FreeGpuResource(list);
        list = nullptr;
    }
    FreeGpuResource(declaration);
    // A type that didn't get the slot must not empty it under the one in use.
    if (g_terrainType == this)
        g_terrainType = nullptr;
}

IRenderBlock* CTerrainRenderBlock::CTerrainRenderBlockType::CreateRenderBlock()
{
    return new CTerrainRenderBlock();
}

// Creates the buffer on first use and keeps it until the type is destroyed; the caller doesn't own
// it. A number out of range gives null, which DrawRuns skips.
SIndexBufferResource* CTerrainRenderBlock::CTerrainRenderBlockType::GetSharedIndexBuffer(int list)
{
    if (list < 0 || list >= kSharedListCount)
        return nullptr;
    if (!m_shared[list])
    {
        const SSharedList& shared = GetSharedLists()[size_t(list)];
        BuildIndexBufferFromList(shared.indices.data(), uint32_t(shared.indices.size()), m_shared[list]);
    }
    return m_shared[list];
}

// Works out four boxes around the camera, in the layout DetailForm takes. The scaled parts shrink
// with the square of the zoom: zoom 2 gives k = 0.25. The cap on k also covers zoom 0, where the
// division gives infinity. Two sets alternate by frame, so writing one leaves the other untouched.
void CTerrainRenderBlock::CTerrainRenderBlockType::UpdateFrame(const float cameraPosition[3], float zoom,
                                                               uint32_t frame)
{
    m_frame = frame;
    const float k = std::min(1.0f / (zoom * zoom), 999.99994f);
    const float halves[4] = {nearDetail[0] * k, nearDetail[1] + nearDetail[1] * k, farDetail[1] * k,
                             farDetail[0] + farDetail[1] * k};
    for (int b = 0; b < 4; ++b)
        for (int i = 0; i < 3; ++i)
        {
            m_boxes[frame & 1][b][i] = cameraPosition[i] - halves[b];
            m_boxes[frame & 1][b][3 + i] = cameraPosition[i] + halves[b];
        }
}

void CTerrainRenderBlock::CTerrainRenderBlockType::Bind(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    using namespace NPlatform;
    SetVertexDeclaration(dc, declaration);
    SetVertexShader(dc, GetVertexShader(0));
    SetPixelShader(dc, GetPixelShader(0, 0));
    // Culling stays off after this; CTerrainApplyPass::Draw sets it back when the pass ends.
    dc->device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    struct SStage
    {
        bool srgb;
        uint32_t filter;
        uint32_t magnify;
    };
    static const SStage kStages[9] = {{true, 1, 1},  {false, 3, 2}, {false, 3, 2},
                                      {false, 1, 1}, {false, 3, 2}, {false, 1, 1},
                                      {false, 1, 1}, {false, 3, 2}, {true, 3, 2}};
    for (uint32_t stage = 1; stage <= 9; ++stage)
        SetSamplerTableState(dc, stage, kStages[stage - 1].srgb, kStages[stage - 1].filter,
                             kStages[stage - 1].magnify);
    BindTextures(dc);
    // UpdateDetailLevel keeps q in 0 to 2. Each step halves the two sizes and lowers the two
    // differences by one: at q = 2 they are 1024 and 512, 13 and 4.
    const int q = m_detailLevel;
    const float p0[4] = {9.5f, 11.8f, float(15 - q), 0.0f};
    const float p1[4] = {float(4096 >> q), float(2048 >> q), 0.0f, 0.0f};
    const float p2[4] = {float(6 - q), 0.0f, 0.0f, 0.0f};
    const float p3[4] = {8.0f / 512.0f, 2.0f / 512.0f, 60.0f / 512.0f, 0.0f};
    dc->device->SetPixelShaderConstantF(0, p0, 1);
    dc->device->SetPixelShaderConstantF(1, p1, 1);
    dc->device->SetPixelShaderConstantF(2, p2, 1);
    dc->device->SetPixelShaderConstantF(3, p3, 1);
    // Toward the sun for the shading (the light manager's vector points from
    // it); high in the south-east when there is none yet.
    CVector3f sun(-context.sunVector[0], -context.sunVector[1], -context.sunVector[2]);
    const float length = std::sqrt(sun.x * sun.x + sun.y * sun.y + sun.z * sun.z);
    // A vector this short can't be normalised, so a fixed direction takes its place.
    sun = length > 1e-4f ? sun / length : CVector3f(0.3f, 0.85f, 0.4f);
    const float p4[4] = {sun.x, sun.y, sun.z, 0.0f};
    dc->device->SetPixelShaderConstantF(4, p4, 1);
    if (CCloudShadowManager* shadows = CCloudShadowManager::GetInstance())
        shadows->RenderSetup(dc);
    const float c4[4] = {nearDetail[0], 1.0f / nearDetail[0], farDetail[1], 1.0f / farDetail[0]};
    dc->device->SetVertexShaderConstantF(4, c4, 1);
}

// Stages 1, 2, 6, 7 the shared textures (forest colour, ambient occlusion,
// forest data, forest fins); 3, 4, 5 the global slopes, materials and
// weights until a block binds its patch's own.
void CTerrainRenderBlock::CTerrainRenderBlockType::BindTextures(SDeviceContext* dc) const
{
    // Follows the order in which LoadSharedTextures fills its list, where ambient occlusion comes
    // first and forest colour second; hence 2 before 1.
    const int sharedStages[4] = {2, 1, 6, 7};
    for (int k = 0; k < 4; ++k)
        if (m_sharedTextures[k])
            m_sharedTextures[k]->Bind(dc, sharedStages[k]);
        else
            SetTexture(dc, sharedStages[k], nullptr);
    const CTerrainTexture* terrain = CTerrainTexture::GetInstance();
    const ITextureBase* global[3] = {terrain ? terrain->slopes.get() : nullptr,
                                     terrain ? terrain->metaMaterials.get() : nullptr,
                                     terrain ? terrain->metaWeights.get() : nullptr};
    for (int k = 0; k < 3; ++k)
        if (global[k])
            global[k]->Bind(dc, 3 + k);
        else
            SetTexture(dc, 3 + k, nullptr);
}

void CTerrainRenderBlock::CTerrainRenderBlockType::BindDepth(SPassContext& context)
{
    SDeviceContext* dc = context.deviceContext;
    if (!dc || !dc->device)
        return;
    SetVertexDeclaration(dc, declaration);
    // The colour pass's own vertex shader: the same morphed positions, so the
    // apply pass meets the depth it finds exactly.
    SetVertexShader(dc, vertexShaders[0] ? vertexShaders[0] : depthVertexShader);
    SetPixelShader(dc, depthPixelShader);
    // Off as in Bind, so both passes rasterise the same faces.
    dc->device->SetRenderState(NPlatform::D3DRS_CULLMODE, NPlatform::D3DCULL_NONE);
}
} // namespace NGraphicsEngine
