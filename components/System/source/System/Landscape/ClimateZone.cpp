/*
 * Tracks which climate zone and texture zone the camera is in and streams the terrain atlases of
 * the latter. Init loads the zone maps and the material tables and bakes the materials into two
 * lookup textures. Update looks the zones up when the camera changes cell: a climate change goes
 * to the callback, a texture change becomes a set of queued file chunks. These come back through
 * ResourceCreated, which fills the atlases of m_loadingZone and, once no chunk is outstanding,
 * makes it m_loadedTextureZone. ResourceCanceled drops the zone being loaded.
 */
#include "System/Landscape/ClimateZone.h"

#include "Base/AsyncFile.h"
#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyValue.h"
#include "Base/Vector.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "System/Landscape/TerrainTexture.h"
#include "platform/Render/RenderTypes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
using CClimateFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t ClimateKey(const char* name) { return CPropertyContainer::MakeKey(name); }

constexpr float kClimateHalfWorld = 16384.0f;
constexpr float kCellScale = 0.0078125f; // 128 m cells
const char* const kItemNames[] = {"0a", "0b", "1a", "1b", "2a", "2b"};

// trunc(value) clamped to 0..last; NaN gives 0.
int32_t ClimateTexel(float value, int32_t last)
{
    if (!(value >= 0.0f))
        return 0;
    // Compared as floats before the cast, since casting a float beyond the int range is undefined.
    if (value >= static_cast<float>(last))
        return last;
    return static_cast<int32_t>(value);
}

// Cells serve to notice movement, not to index anything. Truncation goes toward zero, so -100 and
// 100 both give cell 0 and that cell is 256 m wide; 300 gives 2.
int32_t ClimateCell(float coordinate)
{
    const float cell = std::trunc(coordinate * kCellScale);
    // The negated test also catches NaN, for which the cast would be undefined.
    if (!(cell > static_cast<float>(INT_MIN)))
        return INT_MIN;
    if (cell >= static_cast<float>(INT_MAX))
        return INT_MAX - 1; // never the "no cell yet" value
    return static_cast<int32_t>(cell);
}

// Clamps to 0..255 and truncates, so 254.9 gives 254; NaN gives 0.
uint8_t ClimateByte(float value)
{
    if (!(value > 0.0f))
        return 0;
    return value >= 255.0f ? 255 : static_cast<uint8_t>(value);
}

// Copies size bytes into a level at an offset; false when the level does not
// lock or cannot hold them.
bool CopyIntoLevel(NGraphicsEngine::ITextureBase& texture, uint32_t level, uint32_t levelSize,
                   uint32_t offset, const uint8_t* data, uint32_t size)
{
    // Subtracting keeps the test right for large sizes, where offset + size could wrap around 32
    // bits.
    if (offset > levelSize || size > levelSize - offset)
        return false;
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(texture.Lock(level, pitch));
    if (!bits)
        return false;
    std::memcpy(bits + offset, data, size);
    texture.Unlock(level);
    return true;
}
} // namespace

// ---------------------------------------------------------------- zone maps

int SZoneMap::GetZone(float x, float z) const
{
    // An empty or failed map answers zone 0 without reading packed.
    if (packed.empty() || width < 2 || height < 1)
        return 0;
    // The world is 64 patches of 512 m, and 0.001953125 is 1/512, so sx is texels per metre. With
    // 1024 texels that is 16 per patch or 1/32 per metre, and x = 0 falls on texel 512. The
    // division is whole, so the width should be a multiple of 64 for the map to span the world.
    const float sx = static_cast<float>(width / 64) * 0.001953125f;
    const float sz = static_cast<float>(height / 64) * 0.001953125f;
    const int32_t ix = ClimateTexel((x + kClimateHalfWorld) * sx, width - 1);
    const int32_t iz = ClimateTexel((z + kClimateHalfWorld) * sz, height - 1);
    // Two zones share a byte, the even column in the high half.
    const uint8_t byte = packed[size_t(iz) * size_t(width / 2) + size_t(ix / 2)];
    return (ix & 1) ? (byte & 15) : (byte >> 4);
}

// Keeps bits 16 to 18 of a texel, the low end of its red channel, as a zone of 0 to 7. Zones 3 and
// 5 side by side become the byte 0x35.
void SZoneMap::PackWords(const uint32_t* texels, int32_t mapWidth, int32_t mapHeight, int32_t pitchWords)
{
    // An odd last column has no byte of its own: the map keeps whole pairs.
    width = mapWidth & ~1;
    height = mapHeight;
    // The halves are ORed in below, so the bytes have to start at zero. At least 4 bytes are kept,
    // even for a map without rows.
    packed.assign(std::max<size_t>(size_t(width / 2) * size_t(std::max(height, 0)), 4), 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            // Rows are stepped by the pitch, which may be longer than the map is wide.
            const uint8_t zone =
                static_cast<uint8_t>((texels[size_t(y) * size_t(pitchWords) + size_t(x)] >> 16) & 7);
            uint8_t& byte = packed[size_t(y) * size_t(width / 2) + size_t(x / 2)];
            byte = static_cast<uint8_t>((x & 1) ? (byte | zone) : (byte | zone << 4));
        }
    texelsPerPatchX = width / 64;
    texelsPerPatchZ = height / 64;
    texelsPerPatchXf = static_cast<float>(texelsPerPatchX);
    texelsPerPatchZf = static_cast<float>(texelsPerPatchZ);
}

void SZoneMap::Pack(NGraphicsEngine::ITextureBase* texture)
{
    // Starts from an empty map, so that each early return below leaves GetZone answering 0.
    packed.assign(4, 0);
    width = height = 0;
    texelsPerPatchX = texelsPerPatchZ = 0;
    texelsPerPatchXf = texelsPerPatchZf = 0.0f;
    // A dynamic_cast of a null pointer gives null, so this may stand before the test of texture.
    const auto* base = dynamic_cast<const NGraphicsEngine::CTextureBase*>(texture);
    if (!texture)
        return;
    const uint32_t format = base ? base->GetFormat() : 0;
    const auto mapWidth = static_cast<int32_t>(texture->GetWidth(0));
    const auto mapHeight = static_cast<int32_t>(texture->GetHeight(0));
    if ((format != NPlatform::D3DFMT_A8R8G8B8 && format != NPlatform::D3DFMT_X8R8G8B8) || mapWidth < 2)
    {
        DebugPrintf(
            "CClimateZone: zone map '%s' is not a 32-bit map of at least 2 texels: zone 0 everywhere\n",
            texture->GetName().c_str());
        return;
    }
    int32_t pitch = 0;
    const auto* bits = static_cast<const uint32_t*>(texture->Lock(0, pitch));
    if (!bits)
        return;
    // A pitch shorter than a row would make PackWords read across rows, so the map then stays
    // empty; the lock is undone either way.
    if (pitch >= mapWidth * 4)
        PackWords(bits, mapWidth, mapHeight, pitch / 4);
    texture->Unlock(0);
}

// ---------------------------------------------------------------- the zones

CClimateZone::CClimateZone() { SetInstance(this); }

CClimateZone::~CClimateZone()
{
    for (auto& item : m_items)
        item.reset();
}

// The leading :: picks the free function; without it the name would find this member.
CVegetationSet* CClimateZone::GetVegetationSet(int zone) { return &::GetVegetationSet(zone); }

const CClimateZone::SAtlasLayout& CClimateZone::GetAtlasLayout(int atlas)
{
    // The normal atlas goes without the gamma flag, as its texels are directions and not colours.
    // The index must be below E_ATLAS_COUNT.
    static const SAtlasLayout kLayouts[E_ATLAS_COUNT] = {
        {4096, 2048, NPlatform::D3DFMT_DXT1, 13, NGraphicsEngine::CTextureManager::kCreateGammaCorrected},
        {4096, 2048, NPlatform::D3DFMT_DXT1, 13, 0},
        {2048, 2048, NPlatform::D3DFMT_DXT5, 12, NGraphicsEngine::CTextureManager::kCreateGammaCorrected},
    };
    return kLayouts[atlas];
}

// DXT stores blocks of 4 x 4 texels, 8 bytes each for DXT1 and 16 for DXT5. Sizes round up and
// stay at least one block: level 0 of 4096 x 2048 in DXT1 is 1024 x 512 x 8 = 4194304 bytes, while
// level 12 still takes 8.
uint32_t CClimateZone::GetLevelSize(const SAtlasLayout& layout, uint32_t level)
{
    const uint32_t blocksX = std::max(1u, ((layout.width >> level) + 3) / 4);
    const uint32_t blocksZ = std::max(1u, ((layout.height >> level) + 3) / 4);
    return blocksX * blocksZ * (layout.format == NPlatform::D3DFMT_DXT1 ? 8u : 16u);
}

int CClimateZone::GetClimateZone(const CVector3f& position) const
{
    return GetClimateZone(position.x, position.z);
}

int CClimateZone::GetTextureZone(const CVector3f& position) const
{
    return GetTextureZone(position.x, position.z);
}

// 0 stands both for an unknown or undefined material and for a real meta index of 0, so a caller
// can't tell them apart.
int32_t CClimateZone::GetMetaIndex(int32_t globalIndex) const
{
    if (globalIndex < 0 || size_t(globalIndex) >= m_materials.size() ||
        !m_materials[size_t(globalIndex)].defined)
        return 0;
    return m_materials[size_t(globalIndex)].metaIndex;
}

// The order matters: the tables from ReadMetaMaterials and the colour map from LoadZoneTextures
// are both inputs of CreateMetaMaterialTextures. The INT_MAX cells match no real cell, since
// ClimateCell stops one below, so the zones are looked up afresh after Init.
void CClimateZone::Init()
{
    PROFILE_SCOPE("CClimateZone::Init", "LANDSCAPE");
    m_currentZone = -1;
    m_loadedTextureZone = -1;
    m_loadingZone = -1;
    m_firstUpdate = true;
    m_lastClimateCellX = m_lastClimateCellZ = INT_MAX;
    m_lastTextureCellX = m_lastTextureCellZ = INT_MAX;
    ReadMetaMaterials();
    LoadZoneTextures();
    CreateMetaMaterialTextures();
    if (m_callback)
        m_callback->ReleaseAll();
}

// The two lookups are independent, and -1 from either means there is nothing to do. The callback
// hears of a climate zone at once, while a new texture zone starts a streaming request that
// finishes later.
void CClimateZone::Update(const CVector3f& camera)
{
    if (m_callback)
        m_callback->Update();
    const int entered = UpdateClimateZone(camera);
    if (entered != -1 && m_callback)
        m_callback->LoadZone(entered);
    const int requested = UpdateTextureZone(camera);
    if (requested != -1)
        RequestZone(requested);
}

int CClimateZone::UpdateClimateZone(const CVector3f& camera)
{
    if (m_firstUpdate)
    {
        // The first call reports zone 0 without looking at the camera or storing a cell, so the
        // callback loads zone 0 and the real lookup follows in the next call.
        m_firstUpdate = false;
        return 0;
    }
    const int32_t cellX = ClimateCell(camera.x);
    const int32_t cellZ = ClimateCell(camera.z);
    if (cellX == m_lastClimateCellX && cellZ == m_lastClimateCellZ)
        return -1;
    m_lastClimateCellX = cellX;
    m_lastClimateCellZ = cellZ;

    // Looks at nine points 512 m apart, so a zone is noticed before the camera reaches it. The
    // break ends just the current row, and later rows overwrite found: with zone 3 on the -z side
    // and zone 5 on the +z side the result is 5. With zone 0 at all nine points, found stays -1.
    int found = -1;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dx = -1; dx <= 1; ++dx)
        {
            const int zone = GetClimateZone(camera.x + 512.0f * float(dx), camera.z + 512.0f * float(dz));
            if (zone != 0)
            {
                found = zone;
                break; // the rest of this row
            }
        }
    if (found == m_currentZone)
        return -1;
    // When found is -1 the old zone is still released, but the caller loads nothing in its place.
    if (m_currentZone > 0 && m_callback)
        m_callback->ReleaseZone(m_currentZone);
    m_currentZone = found;
    return found;
}

int CClimateZone::UpdateTextureZone(const CVector3f& camera)
{
    const int32_t cellX = ClimateCell(camera.x);
    const int32_t cellZ = ClimateCell(camera.z);
    if (cellX == m_lastTextureCellX && cellZ == m_lastTextureCellZ)
        return -1;
    const int zone = GetTextureZone(camera);
    // The cell is stored just here, when the zone is loaded or on its way. A call that returns a
    // zone leaves it alone, so the next update looks again and settles the cell once m_loadingZone
    // matches.
    if (zone == m_loadedTextureZone || zone == m_loadingZone)
    {
        m_lastTextureCellX = cellX;
        m_lastTextureCellZ = cellZ;
        return -1;
    }
    return zone;
}

// The zone number goes into both folder and file: the normal atlas of zone 3 is zone_3,
// normalatlas_3.dds. Without a path manager the relative path is used.
std::string CClimateZone::AtlasPath(int atlas, int zone) const
{
    static const char* const kFiles[E_ATLAS_COUNT] = {
        "climate\\zone_%d\\diffuseatlas_%d_DIF.dds",
        "climate\\zone_%d\\normalatlas_%d.dds",
        "climate\\zone_%d\\grassatlas_%d_DIF.dds",
    };
    char relative[96];
    std::snprintf(relative, sizeof(relative), kFiles[atlas], zone, zone);
    const CPathManager* paths = CPathManager::GetInstance();
    return paths ? paths->GetFullPath(relative) : std::string(relative);
}

// Splits an atlas file into a head of at most kChunkSize bytes and a tail, queued as items 2 x
// atlas and 2 x atlas + 1. Their names, such as 1b for the tail of the normal atlas, are how
// ResourceCreated finds the atlas and the half again.
void CClimateZone::RequestZone(int zone)
{
    if (zone < 0 || zone >= kZoneCount)
        return;
    // Set before anything is queued, as ResourceCreated ignores data while it is negative.
    m_loadingZone = zone;
    CResourceStreamer* streamer = CResourceStreamer::GetInstance();
    for (int atlas = 0; atlas < E_ATLAS_COUNT; ++atlas)
    {
        auto file = std::make_shared<NLibrary::CAsyncFile>(AtlasPath(atlas, zone));
        if (!file->IsOpen())
            continue;
        const int first = 2 * atlas;
        m_chunkDone[size_t(first)] = false;
        m_chunkDone[size_t(first + 1)] = false;
        const uint32_t size = file->GetFileSize();
        m_atlasSizes[size_t(atlas)] = static_cast<int32_t>(std::min<uint32_t>(size, INT_MAX));
        // Tells ResourceCreated later whether the data is a whole file or a piece of one.
        m_twoChunks[size_t(atlas)] = size > kChunkSize;
        const uint32_t head = std::min(size, kChunkSize);
        m_items[size_t(first)] = std::make_shared<CStreamQueueItem>(kItemNames[first], file, 0, head, this);
        streamer->Enqueue(kStreamPriority, m_items[size_t(first)]);
        // A file of kChunkSize or less has no tail; its second flag is set now, or the zone would
        // wait for a chunk that was not queued.
        if (size - head >= 1)
        {
            m_items[size_t(first + 1)] =
                std::make_shared<CStreamQueueItem>(kItemNames[first + 1], file, head, size - head, this);
            streamer->Enqueue(kStreamPriority, m_items[size_t(first + 1)]);
        }
        else
            m_chunkDone[size_t(first + 1)] = true;
    }
}

// ---------------------------------------------------------------- atlases

CClimateZone::TexturePtr CClimateZone::CreateAtlasTexture(const SAtlasLayout& layout, const std::string& name)
{
    auto* textures = NGraphicsEngine::CTextureManager::GetInstance();
    if (!textures)
        return nullptr;
    return textures->CreateTexture(layout.width, layout.height, layout.format, name.c_str(), layout.levels,
                                   layout.flags, nullptr);
}

CClimateZone::TexturePtr CClimateZone::CreateAtlasFromImage(const void* data, uint32_t size,
                                                            const std::string& name)
{
    auto* textures = NGraphicsEngine::CTextureManager::GetInstance();
    return textures ? textures->GetTextureFromMemory(data, name, size) : nullptr;
}

CClimateZone::TexturePtr CClimateZone::LoadedAtlas(int atlas) const
{
    // Null until a first zone has finished loading; the entries of a zone still on its way are not
    // looked at.
    if (m_loadedTextureZone < 0 || m_loadedTextureZone >= kZoneCount)
        return nullptr;
    return m_atlases[size_t(atlas)][size_t(m_loadedTextureZone)];
}

namespace
{
// The bare file name, used to name the texture; AtlasPath builds the path on disk.
std::string AtlasFileName(int atlas, int zone)
{
    static const char* const kNames[] = {"diffuseatlas_%i_DIF.dds", "normalatlas_%i.dds",
                                         "grassatlas_%i_dif.dds"};
    char name[64];
    std::snprintf(name, sizeof(name), kNames[atlas], zone);
    return name;
}
} // namespace

void CClimateZone::ReleaseItem(int item) { m_items[size_t(item)].reset(); }

// Marks both halves done, so that the zone can still finish without this atlas and a chunk that
// arrives later is turned away at the top of its handler.
void CClimateZone::FailAtlas(int atlas)
{
    DebugPrintf("Failed creating ClimateZone texture, probably out of memory or memory too fragmented.");
    m_chunkDone[size_t(2 * atlas)] = true;
    m_chunkDone[size_t(2 * atlas + 1)] = true;
    ReleaseItem(2 * atlas);
    ReleaseItem(2 * atlas + 1);
}

void CClimateZone::OnFirstChunk(int atlas, const uint8_t* data, uint32_t size)
{
    if (m_chunkDone[size_t(2 * atlas)])
        return;
    const SAtlasLayout& layout = GetAtlasLayout(atlas);
    TexturePtr& target = m_atlases[size_t(atlas)][size_t(m_loadingZone)];
    target = CreateAtlasTexture(layout, AtlasFileName(atlas, m_loadingZone));
    // The byte offsets below hold for the full layout, so a texture made in another size than
    // asked for counts as a failure.
    const bool fits = target && target->GetWidth(0) == layout.width && target->GetHeight(0) == layout.height;
    // This path serves files longer than kChunkSize, so the head has to be complete; what follows
    // the DDS header goes to the start of level 0.
    if (!fits || size < kChunkSize ||
        !CopyIntoLevel(*target, 0, GetLevelSize(layout, 0), 0, data + kDdsHeaderSize,
                       kChunkSize - kDdsHeaderSize))
    {
        FailAtlas(atlas);
        return;
    }
    m_chunkDone[size_t(2 * atlas)] = true;
    ReleaseItem(2 * atlas);
}

// Continues where OnFirstChunk stopped: the tail begins inside level 0, headBytes in, and then
// holds the smaller levels back to back. It fills the texture that the head created and fails the
// atlas if there is none.
void CClimateZone::OnSecondChunk(int atlas, const uint8_t* data, uint32_t size)
{
    if (m_chunkDone[size_t(2 * atlas + 1)])
        return;
    const SAtlasLayout& layout = GetAtlasLayout(atlas);
    TexturePtr& target = m_atlases[size_t(atlas)][size_t(m_loadingZone)];
    const uint32_t headBytes = kChunkSize - kDdsHeaderSize;
    const uint32_t levelZero = GetLevelSize(layout, 0);
    // The loop leaves out the last level, so a file isn't required to carry it, and the copy below
    // leaves it out too. For the 4096 x 2048 atlases this asks for the rest of level 0, 1048576
    // bytes for level 1, and so on up to level 11.
    uint32_t needed = levelZero - headBytes;
    for (uint32_t level = 1; level + 1 < layout.levels; ++level)
        needed += GetLevelSize(layout, level);
    // A short chunk cannot fill what the first one left open.
    if (!target || size < needed)
    {
        FailAtlas(atlas);
        return;
    }
    bool copied = CopyIntoLevel(*target, 0, levelZero, headBytes, data, levelZero - headBytes);
    // Read position in the tail, which starts after the rest of level 0 and moves on by one
    // level's size per copy.
    uint32_t at = levelZero - headBytes;
    for (uint32_t level = 1; copied && level + 1 < layout.levels; ++level)
    {
        const uint32_t levelSize = GetLevelSize(layout, level);
        copied = CopyIntoLevel(*target, level, levelSize, 0, data + at, levelSize);
        at += levelSize;
    }
    if (!copied)
    {
        FailAtlas(atlas);
        return;
    }
    // Comes after the copies, since DropLevels takes its data from the levels just filled.
    if (m_levelDrop > 0)
        DropLevels(atlas, m_levelDrop);
    m_chunkDone[size_t(2 * atlas + 1)] = true;
    ReleaseItem(2 * atlas + 1);
}

// Replaces the atlas by one without its largest levels, as many as drop says. The swap is the last
// step, so a failure on the way leaves the full texture in place.
void CClimateZone::DropLevels(int atlas, int drop)
{
    const SAtlasLayout& full = GetAtlasLayout(atlas);
    if (drop >= 11 || uint32_t(drop) + 1 >= full.levels)
        return;
    SAtlasLayout reduced = full;
    reduced.width = full.width >> drop;
    reduced.height = full.height >> drop;
    // Stays within the levels OnSecondChunk filled: with drop 1 the 2048 x 2048 atlas becomes 1024
    // x 1024 with 10 levels, copied from levels 1 to 10.
    reduced.levels = uint32_t(11 - drop);
    TexturePtr& target = m_atlases[size_t(atlas)][size_t(m_loadingZone)];
    TexturePtr smaller = CreateAtlasTexture(reduced, AtlasFileName(atlas, m_loadingZone));
    if (!smaller || !target)
        return;
    // The full texture's levels drop..levels-2 are the smaller one's 0.. .
    for (uint32_t level = 0; level < reduced.levels && level + uint32_t(drop) + 1 < full.levels; ++level)
    {
        int32_t pitch = 0;
        const auto* source = static_cast<const uint8_t*>(target->Lock(level + uint32_t(drop), pitch));
        if (!source)
            return;
        // Shifting by drop and then by level equals shifting by their sum, so the source level and
        // its copy have the same byte size.
        const bool copied = CopyIntoLevel(*smaller, level, GetLevelSize(reduced, level), 0, source,
                                          GetLevelSize(reduced, level));
        target->Unlock(level + uint32_t(drop));
        if (!copied)
            return;
    }
    target = smaller;
}

void CClimateZone::OnSingleChunk(int atlas, const uint8_t* data, uint32_t size)
{
    m_chunkDone[size_t(2 * atlas)] = true;
    ReleaseItem(2 * atlas);
    const std::string name = AtlasFileName(atlas, m_loadingZone);
    TexturePtr& target = m_atlases[size_t(atlas)][size_t(m_loadingZone)];
    // This is still the previous zone, as ResourceCreated changes it after the last chunk. With no
    // previous zone there is no texture to reuse, so one is made from the whole file image, header
    // included.
    if (m_loadedTextureZone < 0)
    {
        target = CreateAtlasFromImage(data, size, name);
        return;
    }
    // Later zones reuse the loaded zone's texture object, refilled in place.
    target = m_atlases[size_t(atlas)][size_t(m_loadedTextureZone)];
    // Both zones' entries now share one object, so refilling it also changes what the old zone's
    // entry shows. An entry that is null or of another texture class is made anew instead.
    auto* texture = dynamic_cast<NGraphicsEngine::CTexture*>(target.get());
    if (!texture)
        target = CreateAtlasFromImage(data, size, name);
    else if (!texture->LoadFromMemory(name, data, size))
        DebugPrintf("CClimateZone: atlas '%s' could not be refilled\n", name.c_str());
}

// Sorts a finished chunk to its handler by its two-letter name. Data that arrives with no zone
// loading, or under a name other than 0 to 2 followed by a or b, is passed over; the result is
// true in each case.
bool CClimateZone::ResourceCreated(const std::string& name, const void* data, uint32_t size)
{
    if (m_loadingZone < 0)
        return true;
    if (name.size() != 2 || name[0] < '0' || name[0] > '2' || (name[1] != 'a' && name[1] != 'b'))
        return true;
    const int atlas = name[0] - '0';
    const bool second = name[1] == 'b';
    const auto* bytes = static_cast<const uint8_t*>(data);
    {
        // Lives in a block of its own, so it is gone before the completion test. The saved value
        // tells OnSecondChunk how many levels to drop once the atlas has been filled at full size.
        NLandscapeTexture::CSizeCapLift lift;
        m_levelDrop = lift.GetSaved();
        if (!m_twoChunks[size_t(atlas)])
        {
            if (!second)
                OnSingleChunk(atlas, bytes, size);
        }
        else if (second)
            OnSecondChunk(atlas, bytes, size);
        else
            OnFirstChunk(atlas, bytes, size);
    }
    // Covers both chunks of all the atlases, so the loaded zone changes in one step for the zone
    // as a whole.
    if (std::all_of(m_chunkDone.begin(), m_chunkDone.end(), [](bool done) { return done; }))
    {
        m_loadedTextureZone = m_loadingZone;
        m_loadingZone = -1;
        DebugPrintf("CClimateZone: texture zone %d loaded\n", m_loadedTextureZone);
    }
    return true;
}

// Clearing the entries drops just the references of the zone being loaded; a texture that
// OnSingleChunk shared stays alive through the loaded zone's entry. With m_loadingZone at -1,
// chunks that still arrive are ignored.
void CClimateZone::ResourceCanceled()
{
    DebugPrintf("CClimateZone.cpp: Reading detail textures was canceled\n");
    if (m_loadingZone >= 0)
    {
        for (auto& atlases : m_atlases)
            atlases[size_t(m_loadingZone)].reset();
        m_loadingZone = -1;
    }
    m_chunkDone.fill(false);
    for (int item = 0; item < 2 * E_ATLAS_COUNT; ++item)
        ReleaseItem(item);
}

// ---------------------------------------------------------------- files

void CClimateZone::LoadZoneTextures()
{
    auto* textures = NGraphicsEngine::CTextureManager::GetInstance();
    if (textures)
    {
        m_climateMapTexture = textures->GetTexture("Landscape\\climatezonemap.dds");
        m_textureMapTexture = textures->GetTexture("Landscape\\texturezonemap.dds");
        m_colourPixelMap = textures->GetTexture("Landscape\\globalcolorpixelmap.dds");
    }
    // A map texture that is null here gives zone 0 everywhere.
    m_climateMap.Pack(m_climateMapTexture.get());
    m_textureMap.Pack(m_textureMapTexture.get());
    // Made after the zone maps are loaded, so of the textures here it covers just the displacement
    // atlas.
    NLandscapeTexture::CSizeCapLift lift;
    if (textures)
        m_displacementAtlas = textures->GetTexture("Landscape\\globaldisplaceatlas.dds");
    for (auto& atlases : m_atlases)
        for (TexturePtr& entry : atlases)
            entry.reset();
}

// A file that doesn't load gives 4 and leaves m_zoneCount as it was.
int CClimateZone::ReadZoneCount()
{
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path = paths ? paths->GetFullPath("climate\\num_zones.bin") : "climate\\num_zones.bin";
    CPropertyContainer root;
    CClimateFile file;
    if (!file.Load(path, root, 1))
    {
        DebugPrintf("Couldn't load '%s'\n", path.c_str());
        return 4;
    }
    root.GetInt(ClimateKey("zone_count"), m_zoneCount);
    return m_zoneCount;
}

namespace
{
// -1 when the key is missing.
bool ReadMetaMaterialIndex(const CPropertyContainer& entry, const char* key, int32_t& out)
{
    // False when the key is missing or GetInt fails; the caller then skips the material.
    return entry.Contains(ClimateKey(key)) && entry.GetInt(ClimateKey(key), out);
}
} // namespace

// Zones are read before materials, as a material takes its texture zones from its climate zone.
// The tables are cleared first, so a file that doesn't load leaves them empty, and GetMetaIndex
// then gives 0.
void CClimateZone::ReadMetaMaterials()
{
    m_materials.clear();
    m_zones.clear();
    m_textureZones.clear();
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path =
        paths ? paths->GetFullPath("climate\\meta_materials.bin") : "climate\\meta_materials.bin";
    CPropertyContainer root;
    CClimateFile file;
    if (!file.Load(path, root, 1))
    {
        DebugPrintf("Couldn't load '%s'\n", path.c_str());
        return;
    }
    int32_t slopeSlots = 8;
    root.GetInt(ClimateKey("num_slope_slots"), slopeSlots);
    // Bounds the memory per material, at four floats a slot; a negative count becomes 0.
    slopeSlots = std::clamp(slopeSlots, 0, 1024);

    if (!root.Contains(ClimateKey("zones")))
    {
        DebugPrintf("Error: Meta materials file doesn't contain any zones!");
        return;
    }
    const CPropertyContainer& zones = root.GetChild(ClimateKey("zones"));
    // Sized by the number of entries, so the zone indices have to run from 0 to one below that
    // number; others are skipped.
    m_zones.resize(zones.CountChildren());
    for (auto child = zones.FirstChild(); child != zones.End(); child = zones.NextChild(child))
    {
        const CPropertyContainer& entry = zones.ChildAt(child);
        int32_t index = -1;
        entry.GetInt(ClimateKey("zone_index"), index);
        if (index < 0 || size_t(index) >= m_zones.size())
        {
            DebugPrintf("CClimateZone: zone index %d outside the %d zones skipped\n", index,
                        int(m_zones.size()));
            continue;
        }
        SZone& zone = m_zones[size_t(index)];
        zone.name = "*unknown*";
        entry.GetString(ClimateKey("zone_name"), zone.name);
        // -1 marks an unused place. Up to four texture zones can be named, and these defaults name
        // none.
        CVector4f textures(-1.0f, -1.0f, -1.0f, -1.0f);
        entry.GetVec4(ClimateKey("in_textures"), textures);
        for (float value : {textures.x, textures.y, textures.z, textures.w})
        {
            if (value == -1.0f)
                continue;
            // The negated form rejects NaN as well.
            if (!(value > -1.0f && value < float(kZoneCount)))
            {
                DebugPrintf("CClimateZone: texture zone %g of zone %d outside 0..7 skipped\n", double(value),
                            index);
                continue;
            }
            const auto t = static_cast<int32_t>(value);
            zone.textureZones.push_back(t);
            // Grows to the highest texture zone seen. Climate zones that share a texture zone
            // append their names to it.
            if (m_textureZones.size() < size_t(t) + 1)
                m_textureZones.resize(size_t(t) + 1);
            m_textureZones[size_t(t)].name += zone.name;
        }
    }

    if (!root.Contains(ClimateKey("materials")))
    {
        DebugPrintf("Meta material file does not include materials!");
        return;
    }
    const CPropertyContainer& materials = root.GetChild(ClimateKey("materials"));
    for (auto child = materials.FirstChild(); child != materials.End(); child = materials.NextChild(child))
    {
        const CPropertyContainer& entry = materials.ChildAt(child);
        int32_t metaIndex = 0;
        entry.GetInt(ClimateKey("meta_index"), metaIndex);
        // A missing meta_index passes this test as 0 and is caught by ReadMetaMaterialIndex below.
        if (metaIndex >= kMetaIndexCount)
        {
            DebugPrintf("Too high meta material index defined in %s (Only 0 - %i is allowed)!", path.c_str(),
                        kMetaIndexCount - 1);
            continue;
        }
        SMetaMaterial record;
        if (!ReadMetaMaterialIndex(entry, "zone_index", record.zoneIndex) ||
            !ReadMetaMaterialIndex(entry, "meta_index", record.metaIndex) ||
            !ReadMetaMaterialIndex(entry, "global_index", record.globalIndex))
        {
            DebugPrintf(
                "CClimateZone: meta material without zone_index, meta_index or global_index skipped\n");
            continue;
        }
        // After these tests the record's numbers serve as indices without further checks in
        // BakeColours and CreateMetaMaterialTextures. The limit of 65536 bounds the size of
        // m_materials.
        if (record.zoneIndex < 0 || size_t(record.zoneIndex) >= m_zones.size() || record.metaIndex < 0 ||
            record.globalIndex < 0 || record.globalIndex >= 65536)
        {
            DebugPrintf(
                "CClimateZone: meta material %d (zone %d, meta index %d) outside the tables skipped\n",
                record.globalIndex, record.zoneIndex, record.metaIndex);
            continue;
        }
        // Zero at first: a short list leaves the remaining slots at zero, and a long one is cut
        // off.
        record.slopes.assign(size_t(slopeSlots) * 4, 0.0f);
        if (entry.Contains(ClimateKey("slope_slots")))
            if (const CPropertyValue::FloatList* list =
                    entry.GetValue(ClimateKey("slope_slots")).GetFloatList())
                std::copy_n(list->begin(), std::min(list->size(), record.slopes.size()),
                            record.slopes.begin());
        record.textureZones = m_zones[size_t(record.zoneIndex)].textureZones;
        record.defined = true;
        // Global indices may have gaps; the entries between stay undefined, which GetMetaIndex
        // tests for.
        if (m_materials.size() < size_t(record.globalIndex) + 1)
            m_materials.resize(size_t(record.globalIndex) + 1);
        // Has to come before the move below, which takes the record's contents. The entries of
        // m_textureZones exist already, since reading the zones grew that table for each number it
        // stored.
        for (int32_t t : record.textureZones)
            m_textureZones[size_t(t)].materials.push_back(record.globalIndex);
        m_materials[size_t(record.globalIndex)] = std::move(record);
    }
}

// Picks the colours for the bake: the texture zone is the map's row, and the second float of a
// slope slot is its column. An absent or unsuitable map leaves colours as it came in, which is
// zeroes from CreateMetaMaterialTextures.
void CClimateZone::BakeColours(std::vector<uint32_t>& colours) const
{
    if (!m_colourPixelMap)
        return;
    const auto* base = dynamic_cast<const NGraphicsEngine::CTextureBase*>(m_colourPixelMap.get());
    const uint32_t format = base ? base->GetFormat() : 0;
    if (format != NPlatform::D3DFMT_A8R8G8B8 && format != NPlatform::D3DFMT_X8R8G8B8)
        return;
    const auto width = static_cast<int32_t>(m_colourPixelMap->GetWidth(0));
    const auto height = static_cast<int32_t>(m_colourPixelMap->GetHeight(0));
    int32_t pitch = 0;
    const auto* bits = static_cast<const uint8_t*>(m_colourPixelMap->Lock(0, pitch));
    if (!bits)
        return;
    for (size_t i = 0; i < m_textureZones.size() && i < size_t(kZoneCount); ++i)
        for (int32_t global : m_textureZones[i].materials)
        {
            const SMetaMaterial& material = m_materials[size_t(global)];
            // A texture zone owns a run of kMetaIndexCount rows; metaIndex is below that count, so
            // the runs don't overlap.
            const size_t row = i * kMetaIndexCount + size_t(material.metaIndex);
            for (size_t s = 0; 4 * s < material.slopes.size() && s < size_t(kBakeWidth); ++s)
            {
                const float column = material.slopes[4 * s + 1];
                // Tested before the cast to an index, and negated so that NaN fails too. The texel
                // of a rejected column keeps its 0.
                if (!(column >= 0.0f && column < float(width)) || int32_t(i) >= height)
                {
                    DebugPrintf("CClimateZone: colour %g of texture zone %d outside the colour map\n",
                                double(column), int(i));
                    continue;
                }
                uint32_t texel = 0;
                // The texel is copied raw, as the map and the baked texture use the same byte
                // order.
                std::memcpy(&texel, bits + size_t(i) * size_t(pitch) + size_t(column) * 4, 4);
                colours[row * kBakeWidth + s] = texel;
            }
        }
    m_colourPixelMap->Unlock(0);
}

// The texel arrays are filled even without a texture manager; then just the two textures are not
// made.
void CClimateZone::CreateMetaMaterialTextures()
{
    m_metaIndexTexels.assign(size_t(kBakeWidth) * kBakeHeight, 0);
    m_metaColourTexels.assign(size_t(kBakeWidth) * kBakeHeight, 0);
    for (size_t i = 0; i < m_textureZones.size() && i < size_t(kZoneCount); ++i)
        for (int32_t global : m_textureZones[i].materials)
        {
            const SMetaMaterial& material = m_materials[size_t(global)];
            const size_t row = i * kMetaIndexCount + size_t(material.metaIndex);
            for (size_t s = 0; 4 * s < material.slopes.size() && s < size_t(kBakeWidth); ++s)
            {
                // The first two floats are stored as whole numbers and the last two as fractions
                // of 255. Slot values 3, 7, 0.5 and 1 give red 3, green 7, blue 127 and alpha 255,
                // or 0xFF03077F. Slots past kBakeWidth are left out.
                const float* f = &material.slopes[4 * s];
                m_metaIndexTexels[row * kBakeWidth + s] =
                    uint32_t(ClimateByte(f[2] * 255.0f)) | uint32_t(ClimateByte(f[1])) << 8 |
                    uint32_t(ClimateByte(f[0])) << 16 | uint32_t(ClimateByte(f[3] * 255.0f)) << 24;
            }
        }
    BakeColours(m_metaColourTexels);
    auto* textures = NGraphicsEngine::CTextureManager::GetInstance();
    if (!textures)
        return;
    // Created without the gamma flag, since the shader must get these numbers back unchanged; the
    // colour texture below does take it.
    m_metaIndexTexture =
        textures->CreateTexture(kBakeWidth, kBakeHeight, NPlatform::D3DFMT_A8R8G8B8,
                                "terrain_meta_material_uv_atlas", 1, 0, m_metaIndexTexels.data());
    m_metaColourTexture = textures->CreateTexture(
        kBakeWidth, kBakeHeight, NPlatform::D3DFMT_A8R8G8B8, "MetaMaterialColors", 1,
        NGraphicsEngine::CTextureManager::kCreateGammaCorrected, m_metaColourTexels.data());
}
