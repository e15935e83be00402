/*
 * Answers height, normal and material queries over the landscape from the 4 m samples of the
 * resident patches, displacement maps with one texel a metre, and a 64 m height grid of the whole
 * world. A query turns a world position into a patch and a place inside it, then reads that
 * patch's record. The full-detail height blends four samples and adds a displacement chosen by the
 * material at each cell corner. The constructor registers the map, links every patch slot back to
 * it and fills the material table that the samples' material bytes index. The free functions at
 * the end forward to the registered map and give flat ground without one.
 */
#include "System/Landscape/TerrainMap.h"

#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Base/Vector.h"
#include "Physics/PhysicsSystem.h"
#include "System/Landscape/ClimateZone.h"
#include "System/Landscape/LandscapeHeightField.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
using CMaterialFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

constexpr int kRandomDraws = 240; // 16 curves of 15 midpoint displacements
constexpr int kSampleBorder = 2;  // samples before the patch's first corner
// 132 - 1 - 2 = 129. Corner c is stored as sample c + 2, so corners run from -2 (8 m before the
// patch) to 129 (516 m), and the patch's far edge at 512 m is corner 128.
constexpr int kLastCorner = NTerrainMap::kSamplesPerSide - 1 - kSampleBorder;

// Divides by the length unchecked, so the vector must not be zero; the normals here pass y = 1 or
// 16, which keeps the length at least that large.
CVector3f Normalised(float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    return {x / length, y / length, z / length};
}

NPatchGrid::SPatchPosition PatchOf(const CVector3f& position)
{
    return NPatchGrid::WorldToPatch(position.x, position.z);
}

uint32_t Key(const char* name) { return CPropertyContainer::MakeKey(name); }

// floor() without the library call that targets before SSE4.1 make of it.
int FloorToInt(float value)
{
    // The cast drops the fraction toward zero, so only negative fractions need the step down: -2.5
    // truncates to -2 and gives -3, while -3.0 stays -3. The value must fit an int.
    const int truncated = static_cast<int>(value);
    return value < static_cast<float>(truncated) ? truncated - 1 : truncated;
}
} // namespace

CTerrainMapStreamPatchGame::CTerrainMapStreamPatchGame()
{
    // The arrays have no initialisers of their own; zeros make a record that has not been read yet
    // give height 0 and material 0.
    materials.fill(0);
    heights.fill(0);
}

CTerrainMapStreamPatchGame::~CTerrainMapStreamPatchGame() = default;

void CTerrainMapStreamPatchGame::CreateHeightField()
{
    // Dropped before the checks, so a record that gets no new collision does not keep the one of
    // the patch that used the slot before.
    heightField.reset();
    CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    if (!map || !physics)
        return;
    // World position of the patch's low corner: patches are 512 m wide and patch 0 starts at
    // -16384, so patch 32 starts at 0.
    const CVector3f corner(-16384.0f + 512.0f * static_cast<float>(x), 0.0f,
                           -16384.0f + 512.0f * static_cast<float>(z));
    heightField = CreatePatchHeightField(*physics, *map, *this, corner);
}

bool CTerrainMapStreamPatchGame::Read(NLibrary::CStream& stream)
{
    PROFILE_SCOPE("CTerrainMap::Read", "LANDSCAPE");
    CreateHeightField();
    uint32_t unused = 0;
    // The section opens with a 32-bit value that is read only to step over it; the heights come
    // next, then the materials, and this order has to match Write's side of the format.
    if (NLibrary::ReadInt32(stream, unused) != 4)
        return false;
    // The reader returns bytes, not elements: 17424 samples must give 34848. A short section
    // returns false here, with the collision already replaced.
    if (NLibrary::ReadUInt16Array(stream, heights.data(), heights.size()) != heights.size() * 2)
        return false;
    if (!NPatchFile::ReadExactly(stream, materials.data(), materials.size()))
        return false;
    // Has to wait until the heights and materials are in, since the shape takes its heights from
    // this record.
    if (heightField && heightField->GetShape())
        heightField->GetShape()->BuildRayAccelerator();
    return true;
}

CTerrainMap::CTerrainMap(CStreamPatchManagerBase* manager, const CPathManager* paths)
    : CStreamPatchHandler<CTerrainMapStreamPatchGame>(manager, E_SECTION_TERRAIN_MAP),
      m_global(NTerrainMap::kGlobalSide * NTerrainMap::kGlobalSide, 0)
{
    SetInstance(this);
    // Each record needs its map before its first Read, because CreateHeightField builds nothing
    // without one.
    for (int slot = 0; slot < NPatchGrid::kRingSlots; ++slot)
        GetPatch(slot).map = this;
    // Procedural placement after this point depends on the generator's state.
    NPlatform::SRand(0);
    for (int i = 0; i < kRandomDraws; ++i)
        NPlatform::Rand();
    // Allocated before anything can fail or return early, so texel lookups have valid storage even
    // when no files are read.
    for (std::vector<uint8_t>& map : m_displacement)
        map.assign(NTerrainMap::kDisplacementSide * NTerrainMap::kDisplacementSide, 0);
    ResetMaterials();
    // Without paths the table keeps its defaults, whose strength and bias of 0 make every
    // displacement 0.
    if (!paths)
        return;
    LoadRTDisplacementMaps(*paths);
    ReadClimateMaterials(*paths, "terrain_materials");
}

float CTerrainMap::GetPatchHeight(const CTerrainMapStreamPatchGame& record, float x, float z) const
{
    // Splits local metres into a 4 m cell and a fraction within it: x = 9 gives gx = 2.25, so cell
    // 2 and fx = 0.25.
    const float gx = x * 0.25f;
    const float gz = z * 0.25f;
    const int cx = FloorToInt(gx);
    const int cz = FloorToInt(gz);
    const float fx = gx - static_cast<float>(cx);
    const float fz = gz - static_cast<float>(cz);

    // Materials are fetched by corner number and clamped to 0..129, whereas the heights below also
    // use the two border samples before the patch. Left of corner 0 the height still varies, but
    // the material is corner 0's.
    const STerrainMaterial* m00 = GetSampleMaterial(record, cx, cz);
    const STerrainMaterial* m10 = GetSampleMaterial(record, cx + 1, cz);
    const STerrainMaterial* m01 = GetSampleMaterial(record, cx, cz + 1);
    const STerrainMaterial* m11 = GetSampleMaterial(record, cx + 1, cz + 1);

    // Clamping to -2..128 before adding the border gives samples 0..130, which leaves i + 1 at 131
    // at most, the last sample of a row. Cell 2 becomes samples 4 and 5.
    const int i = std::clamp(cx, -kSampleBorder, kLastCorner - 1) + kSampleBorder;
    const int j = std::clamp(cz, -kSampleBorder, kLastCorner - 1) + kSampleBorder;
    const float h00 = record.Height(i, j);
    const float h10 = record.Height(i + 1, j);
    const float h01 = record.Height(i, j + 1);
    const float h11 = record.Height(i + 1, j + 1);
    const float hA = h00 + fx * (h10 - h00);
    const float hB = h01 + fx * (h11 - h01);
    const float H = hA + fz * (hB - hA);

    // Texels are addressed by whole metres and wrap at 256, so a map repeats exactly twice across
    // a 512 m patch and carries on without a jump in the next one.
    const int tx = static_cast<int>(x);
    const int tz = static_cast<int>(z);
    const float d00 = GetRTDisplacement(*m00, tx, tz);
    const float d10 = GetRTDisplacement(*m10, tx, tz);
    const float d01 = GetRTDisplacement(*m01, tx, tz);
    const float d11 = GetRTDisplacement(*m11, tx, tz);
    // Heights blend linearly, but the material displacements use a smoothstep weight, which
    // flattens out at the corners. At fx = 0.25 the weight is 0.0625 x 2.5 = 0.15625.
    const float sx = fx * fx * (3.0f - 2.0f * fx);
    const float sz = fz * fz * (3.0f - 2.0f * fz);
    const float dA = d00 + sx * (d10 - d00);
    const float dB = d01 + sx * (d11 - d01);
    const float D = dA + sz * (dB - dA);
    // Only H is in stored units and needs scaling; the displacement is already in metres. A
    // blended 1000 adds about 33.57 m.
    return D + H * NTerrainMap::kHeightUnit;
}

void CTerrainMap::GetPatchHeightRows(const CTerrainMapStreamPatchGame& record, int xCount, int zCount,
                                     float* out) const
{
    // The arithmetic is GetPatchHeight's, term for term, so that each value
    // is the same float; only the cell's lookups are shared along a row.
    for (int z = 0; z < zCount; ++z)
    {
        // Everything that depends on z alone is worked out once per row. The caller's buffer must
        // hold xCount x zCount floats.
        const float gz = static_cast<float>(z) * 0.25f;
        const int cz = FloorToInt(gz);
        const float fz = gz - static_cast<float>(cz);
        const float sz = fz * fz * (3.0f - 2.0f * fz);
        const int j = std::clamp(cz, -kSampleBorder, kLastCorner - 1) + kSampleBorder;
        const int tz = z;
        // No cell matches this start value, so the first sample of each row loads its corners.
        int cellX = INT32_MIN;
        const STerrainMaterial* m[4] = {};
        bool oneMaterial = false;
        float h00 = 0.0f, h10 = 0.0f, h01 = 0.0f, h11 = 0.0f;
        for (int x = 0; x < xCount; ++x, ++out)
        {
            const float gx = static_cast<float>(x) * 0.25f;
            const int cx = FloorToInt(gx);
            const float fx = gx - static_cast<float>(cx);
            // Four neighbouring metres share a cell, so a row of 129 samples does 33 lookups
            // instead of 129. Any change to the lookup or blend must be made in GetPatchHeight
            // too, or the two stop agreeing.
            if (cx != cellX)
            {
                cellX = cx;
                m[0] = GetSampleMaterial(record, cx, cz);
                m[1] = GetSampleMaterial(record, cx + 1, cz);
                m[2] = GetSampleMaterial(record, cx, cz + 1);
                m[3] = GetSampleMaterial(record, cx + 1, cz + 1);
                // Comparing addresses is enough, as each material number has one entry in the
                // table.
                oneMaterial = m[0] == m[1] && m[0] == m[2] && m[0] == m[3];
                const int i = std::clamp(cx, -kSampleBorder, kLastCorner - 1) + kSampleBorder;
                h00 = record.Height(i, j);
                h10 = record.Height(i + 1, j);
                h01 = record.Height(i, j + 1);
                h11 = record.Height(i + 1, j + 1);
            }
            const float hA = h00 + fx * (h10 - h00);
            const float hB = h01 + fx * (h11 - h01);
            const float H = hA + fz * (hB - hA);
            const int tx = x;
            if (oneMaterial)
            {
                // Four equal displacements blend to exactly that value.
                *out = GetRTDisplacement(*m[0], tx, tz) + H * NTerrainMap::kHeightUnit;
                // The output pointer advances in the loop header, so skipping the rest still moves
                // on to the next value.
                continue;
            }
            const float d00 = GetRTDisplacement(*m[0], tx, tz);
            const float d10 = GetRTDisplacement(*m[1], tx, tz);
            const float d01 = GetRTDisplacement(*m[2], tx, tz);
            const float d11 = GetRTDisplacement(*m[3], tx, tz);
            const float sx = fx * fx * (3.0f - 2.0f * fx);
            const float dA = d00 + sx * (d10 - d00);
            const float dB = d01 + sx * (d11 - d01);
            const float D = dA + sz * (dB - dA);
            *out = D + H * NTerrainMap::kHeightUnit;
        }
    }
}

const STerrainMaterial* CTerrainMap::GetSampleMaterial(const CTerrainMapStreamPatchGame& record, int i,
                                                       int j) const
{
    // Corners before the patch take the material of its first row or column: corner -1 becomes 0
    // and reads sample 2. The material byte then indexes a table of 256, so it cannot run past the
    // end.
    i = std::clamp(i, 0, kLastCorner);
    j = std::clamp(j, 0, kLastCorner);
    return &m_materials[record.Material(i + kSampleBorder, j + kSampleBorder)];
}

float CTerrainMap::GetRTDisplacement(const STerrainMaterial& material, int u, int v) const
{
    // Maps 0..255 onto bias..bias + strength. With strength 0.5 and bias -0.25, texel 0 gives
    // -0.25 m and texel 255 gives 0.25 m. The map number is not checked here; ReadClimateMaterials
    // keeps it within 0..3.
    const uint8_t texel = GetDisplacementTexel(material.displacementMap, u, v);
    return static_cast<float>(texel) / 255.0f * material.displacementStrength + material.displacementBias;
}

float CTerrainMap::GetTerrainHeight(const CVector3f& position) const
{
    const NPatchGrid::SPatchPosition p = PatchOf(position);
    // The patch position holds fractions of a patch, which are scaled back to the local metres
    // GetPatchHeight expects.
    return GetPatchHeight(RecordAt(p.px, p.pz), p.fx * NPatchGrid::kPatchSize, p.fz * NPatchGrid::kPatchSize);
}

CVector3f CTerrainMap::GetTerrainNormal(const CVector3f& position) const
{
    // Starting a third of a metre back on both axes puts the query point at the centroid of the
    // three points sampled 1 m apart. The height differences over that 1 m step are the slopes of
    // the normal.
    const float k = 1.0f / 3.0f;
    const float x = position.x - k;
    const float z = position.z - k;
    const float h0 = GetTerrainHeight({x, 0.0f, z});
    const float h1 = GetTerrainHeight({x + 1.0f, 0.0f, z});
    const float h2 = GetTerrainHeight({x, 0.0f, z + 1.0f});
    return Normalised(h0 - h1, 1.0f, h0 - h2);
}

float CTerrainMap::GetTerrainGridHeight(const CVector3f& position) const
{
    const NPatchGrid::SPatchPosition p = PatchOf(position);
    // A patch has 128 cells a side, so 100 m into it gives 25 and sample 27. The result is the
    // stored height of the cell's low corner, neither blended nor displaced; the limit keeps it at
    // sample 129, corner 127.
    const int i = kSampleBorder + static_cast<int>(128.0f * p.fx);
    const int j = kSampleBorder + static_cast<int>(128.0f * p.fz);
    return static_cast<float>(
               RecordAt(p.px, p.pz).Height(std::min(i, kLastCorner), std::min(j, kLastCorner))) *
           NTerrainMap::kHeightUnit;
}

CVector3f CTerrainMap::GetTerrainGridNormal(const CVector3f& position) const
{
    // The same centroid construction as GetTerrainNormal with a 4 m step. The cross product of the
    // two 4 m edges gives 4 x the height differences and 4 x 4 = 16 upward.
    const float k = 4.0f / 3.0f;
    const float x = position.x - k;
    const float z = position.z - k;
    const float h0 = GetTerrainGridHeight({x, 0.0f, z});
    const float h1 = GetTerrainGridHeight({x + 4.0f, 0.0f, z});
    const float h2 = GetTerrainGridHeight({x, 0.0f, z + 4.0f});
    return Normalised(4.0f * (h0 - h1), 16.0f, 4.0f * (h0 - h2));
}

float CTerrainMap::GetTerrainSampleHeight(const CVector3f& position) const
{
    const NPatchGrid::SPatchPosition p = PatchOf(position);
    // Here i and j are corner numbers, limited to 127, and the border is added only when the
    // height is read; GetSampleMaterial adds it for itself. The texel is taken at the corner's own
    // metre, 4 x i, so the result matches GetPatchHeight at that corner.
    const int i = std::min(static_cast<int>(128.0f * p.fx), kLastCorner - kSampleBorder);
    const int j = std::min(static_cast<int>(128.0f * p.fz), kLastCorner - kSampleBorder);
    const CTerrainMapStreamPatchGame& record = RecordAt(p.px, p.pz);
    return static_cast<float>(record.Height(i + kSampleBorder, j + kSampleBorder)) *
               NTerrainMap::kHeightUnit +
           GetRTDisplacement(*GetSampleMaterial(record, i, j), 4 * i, 4 * j);
}

namespace
{
// The anchor's patch and the position in metres from that patch's corner.
NPatchGrid::SPatchPosition PatchOfFrom(const CVector3f& anchor, const CVector3f& position, float& x, float& z)
{
    const NPatchGrid::SPatchPosition a = PatchOf(anchor);
    // Measured from the anchor's patch even when the position lies outside it, so x may be below 0
    // or reach the far edge at the patch size.
    x = position.x - (static_cast<float>(a.px) * NPatchGrid::kPatchSize - NPatchGrid::kHalfWorld);
    z = position.z - (static_cast<float>(a.pz) * NPatchGrid::kPatchSize - NPatchGrid::kHalfWorld);
    return a;
}
} // namespace

float CTerrainMap::GetTerrainHeightIn(const CVector3f& anchor, const CVector3f& position) const
{
    float x = 0.0f, z = 0.0f;
    const NPatchGrid::SPatchPosition a = PatchOfFrom(anchor, position, x, z);
    // GetPatchHeight clamps its cell, so a position on the far edge is answered from this record's
    // own border samples.
    return GetPatchHeight(RecordAt(a.px, a.pz), x, z);
}

float CTerrainMap::GetTerrainSampleHeightIn(const CVector3f& anchor, const CVector3f& position) const
{
    float x = 0.0f, z = 0.0f;
    const NPatchGrid::SPatchPosition a = PatchOfFrom(anchor, position, x, z);
    // Up to the far edge's corner, which the record keeps in its border.
    const int i = std::clamp(static_cast<int>(x * 0.25f), 0, kLastCorner - 1);
    // The limit is corner 128 here, one more than in GetTerrainSampleHeight, so x = 512 gives the
    // far edge itself instead of falling back to 127.
    const int j = std::clamp(static_cast<int>(z * 0.25f), 0, kLastCorner - 1);
    const CTerrainMapStreamPatchGame& record = RecordAt(a.px, a.pz);
    return static_cast<float>(record.Height(i + kSampleBorder, j + kSampleBorder)) * NTerrainMap::kHeightUnit +
           GetRTDisplacement(*GetSampleMaterial(record, i, j), 4 * i, 4 * j);
}

const STerrainMaterial* CTerrainMap::GetTerrainMaterial(const CVector3f& position) const
{
    const NPatchGrid::SPatchPosition p = PatchOf(position);
    // Takes the low corner of the cell, not the nearest one. The pointer leads into the map's
    // table, so ReadClimateMaterials changes what it shows.
    return GetSampleMaterial(RecordAt(p.px, p.pz), static_cast<int>(128.0f * p.fx),
                             static_cast<int>(128.0f * p.fz));
}

float CTerrainMap::GetCoarseTerrainHeight(const CVector3f& position) const
{
    static const float kInvSpacing = 0.015625f;
    // The grid spacing is 64 m, hence 1/64: with the world starting at -16384, position 0 falls on
    // grid point 256.
    const float gx = (NPatchGrid::ClampToWorld(position.x) + NPatchGrid::kHalfWorld) * kInvSpacing;
    const float gz = (NPatchGrid::ClampToWorld(position.z) + NPatchGrid::kHalfWorld) * kInvSpacing;
    const int ix = FloorToInt(gx);
    const int iz = FloorToInt(gz);
    const float fx = gx - static_cast<float>(ix);
    const float fz = gz - static_cast<float>(iz);
    // GetGlobalHeight masks its indices with 511, so in the last cell ix + 1 = 512 reads column 0
    // rather than running past the row. No displacement is added at this scale.
    const float g00 = GetGlobalHeight(ix, iz);
    const float g10 = GetGlobalHeight(ix + 1, iz);
    const float g01 = GetGlobalHeight(ix, iz + 1);
    const float g11 = GetGlobalHeight(ix + 1, iz + 1);
    const float hA = g00 + fx * (g10 - g00);
    const float hB = g01 + fx * (g11 - g01);
    return (hA + fz * (hB - hA)) * NTerrainMap::kHeightUnit;
}

bool CTerrainMap::ReadGlobal(NLibrary::CStream& stream)
{
    // The count returned is in bytes: 512 x 512 heights must give 524288.
    return NLibrary::ReadUInt16Array(stream, m_global.data(), m_global.size()) == m_global.size() * 2;
}

void CTerrainMap::LoadRTDisplacementMaps(const CPathManager& paths)
{
    PROFILE_SCOPE("CTerrainMapStreamPatchBase::LoadRTDisplacementMaps", "LANDSCAPE");
    const std::string folder = paths.GetDirectory(CPathManager::KeyOf("MasterRoot")) +
                               paths.GetDirectory(CPathManager::KeyOf("TextureDirectory"));
    std::vector<uint8_t> image(NTerrainMap::kDisplacementSide * NTerrainMap::kDisplacementSide);
    for (int d = 0; d < NTerrainMap::kDisplacementMapCount; ++d)
    {
        char name[64];
        std::snprintf(name, sizeof(name), "Landscape\\RTDisplacement_%d.raw", d);
        const std::string path = folder + name;
        // The buffer is shared by all the maps; without clearing it, a short file would be
        // completed with the previous map's texels.
        std::fill(image.begin(), image.end(), uint8_t(0));
        // A missing or short map reads as zeros where its bytes are missing.
        NLibrary::CFile file(path);
        if (!file.IsOpen())
            DebugPrintf("CTerrainMap: no displacement map '%s'\n", path.c_str());
        else if (size_t got = 0; file.Read(image.data(), 1, image.size(), &got), got != image.size())
            DebugPrintf("CTerrainMap: displacement map '%s' is short (%zu bytes)\n", path.c_str(), got);
        // Reorders the file's plain rows into the 4 x 4 tiles that lookups use. Texel (5, 2) is
        // byte 5 + 256 x 2 = 517 in the file and 1 + 4 x (2 + 4) = 25 in the tiled map.
        for (int v = 0; v < NTerrainMap::kDisplacementSide; ++v)
            for (int u = 0; u < NTerrainMap::kDisplacementSide; ++u)
                m_displacement[d][NTerrainMap::TexelIndex(u, v)] =
                    image[u + NTerrainMap::kDisplacementSide * v];
    }
}

void CTerrainMap::ResetMaterials()
{
    for (int i = 0; i < NTerrainMap::kMaterialCount; ++i)
    {
        // A whole new record also clears the names and flags of a table read earlier. Numbering it
        // afterwards lets entries absent from the file still report their own number.
        m_materials[i] = STerrainMaterial{};
        m_materials[i].material = i;
    }
}

void CTerrainMap::ReadClimateMaterials(const CPathManager& paths, const char* name)
{
    ResetMaterials();
    const std::string path = paths.GetFullPath(std::string("climate\\") + name + ".bin");
    CPropertyContainer root;
    CMaterialFile file;
    // The table was reset first, so a failed load leaves default materials, not the previous set.
    if (!file.Load(path, root, 1))
    {
        DebugPrintf("Couldn't load '%s'\n", path.c_str());
        return;
    }
    const CPropertyContainer& list = root.GetChild(Key("materials"));
    for (auto child = list.FirstChild(); child != list.End(); child = list.NextChild(child))
    {
        const CPropertyContainer& entry = list.ChildAt(child);
        int32_t index = 0;
        if (!entry.GetInt(Key("Material"), index))
        {
            DebugPrintf("Error reading material\n");
            continue;
        }
        // The number comes from the file and indexes a fixed array, so it is checked before use;
        // one bad entry is skipped and the rest still load.
        if (index < 0 || index >= NTerrainMap::kMaterialCount)
        {
            DebugPrintf("CTerrainMap: material %d outside 0..255 skipped\n", index);
            continue;
        }
        // Two entries with the same number write to the same record. Flags are only ever added, so
        // the later entry cannot clear one set by the earlier.
        STerrainMaterial& record = m_materials[index];
        int32_t value = 0;
        if (entry.GetInt(Key("MetaMaterial"), value))
        {
            record.metaMaterial = static_cast<uint32_t>(value);
            // The index is looked up once, now, so the climate zone has to exist before the table
            // is read; otherwise metaIndex is 0.
            const CClimateZone* climate = CClimateZone::GetInstance();
            record.metaIndex = climate ? climate->GetMetaIndex(value) : 0;
        }
        entry.GetString(Key("Name"), record.name);
        entry.GetString(Key("VegetationSet"), record.vegetationSet);
        entry.GetInt(Key("RoadCost"), record.roadCost);
        entry.GetInt(Key("Road"), record.road);
        entry.GetInt(Key("GameMaterial"), record.gameMaterial);
        if (entry.GetInt(Key("Smoke"), value) && value != 0)
            record.flags |= STerrainMaterial::E_FLAG_SMOKE;
        // The variable may still hold a number from the lookups above. Ground haze is on unless
        // the entry gives 0, the reverse of smoke, which needs a non-zero value.
        value = 1;
        entry.GetInt(Key("GroundHaze"), value);
        if (value != 0)
            record.flags |= STerrainMaterial::E_FLAG_GROUND_HAZE;
        if (entry.GetInt(Key("RTDisplace"), value))
        {
            // This check is what lets GetDisplacementTexel index the maps without one of its own.
            if (value < 0 || value >= NTerrainMap::kDisplacementMapCount)
            {
                DebugPrintf("CTerrainMap: material %d: displacement map %d outside 0..3, map 0 used\n", index,
                            value);
                value = 0;
            }
            record.displacementMap = value;
        }
        entry.GetFloat(Key("RTDisplaceStr"), record.displacementStrength);
        entry.GetFloat(Key("RTDisplaceBias"), record.displacementBias);
    }
}

namespace
{
// A static local, built on first use and kept until the program ends, so callers can hold on to
// its address.
const STerrainMaterial& DefaultMaterial()
{
    static const STerrainMaterial material;
    return material;
}
} // namespace

// The instance is looked up on every call, so callers keep no pointer to the map and may ask
// before it exists.
float GetTerrainHeight(const CVector3f& position)
{
    const CTerrainMap* map = CTerrainMap::GetInstance();
    return map ? map->GetTerrainHeight(position) : 0.0f;
}

CVector3f GetTerrainNormal(const CVector3f& position)
{
    const CTerrainMap* map = CTerrainMap::GetInstance();
    // Straight up, the normal of the flat ground at height 0 that the height queries report
    // without a map.
    return map ? map->GetTerrainNormal(position) : CVector3f(0.0f, 1.0f, 0.0f);
}

float GetTerrainGridHeight(const CVector3f& position)
{
    const CTerrainMap* map = CTerrainMap::GetInstance();
    return map ? map->GetTerrainGridHeight(position) : 0.0f;
}

CVector3f GetTerrainGridNormal(const CVector3f& position)
{
    const CTerrainMap* map = CTerrainMap::GetInstance();
    return map ? map->GetTerrainGridNormal(position) : CVector3f(0.0f, 1.0f, 0.0f);
}

float GetTerrainSampleHeight(const CVector3f& position)
{
    const CTerrainMap* map = CTerrainMap::GetInstance();
    return map ? map->GetTerrainSampleHeight(position) : 0.0f;
}

float GetTerrainHeightIn(const CVector3f& anchor, const CVector3f& position)
{
    const CTerrainMap* map = CTerrainMap::GetInstance();
    // The anchor, not the position, decides which patch answers; callers should pass a point well
    // inside the patch they are building.
    return map ? map->GetTerrainHeightIn(anchor, position) : 0.0f;
}

float GetTerrainSampleHeightIn(const CVector3f& anchor, const CVector3f& position)
{
    const CTerrainMap* map = CTerrainMap::GetInstance();
    return map ? map->GetTerrainSampleHeightIn(anchor, position) : 0.0f;
}

// The result is not null in either case: without a map it is the shared default, with material
// number 0 and no displacement.
const STerrainMaterial* GetTerrainMaterial(const CVector3f& position)
{
    const CTerrainMap* map = CTerrainMap::GetInstance();
    return map ? map->GetTerrainMaterial(position) : &DefaultMaterial();
}

float GetCoarseTerrainHeight(const CVector3f& position)
{
    const CTerrainMap* map = CTerrainMap::GetInstance();
    // The only query here that needs no resident patch, as it reads the world-wide grid alone.
    return map ? map->GetCoarseTerrainHeight(position) : 0.0f;
}
