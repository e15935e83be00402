/*
 * Streams terrain patches in around the camera and passes their contents to the registered section
 * handlers. Update places a window of cells and visits them nearest first, and a cell that its
 * ring slot neither holds nor awaits is queued with the resource streamer. The answer comes back
 * through ResourceCreated, which matches it to the pending cell, lets Split measure the whole file
 * and then gives each handler a stream over its own section. A slot's x and z name the patch it
 * holds, while pending marks a request under way; residency depends on both.
 */
#include "System/Landscape/StreamPatch.h"

#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/Profiler.h"
#include "Base/Stream.h"
#include "Base/Vector.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "System/Landscape/TerrainData.h"
#include "System/Landscape/TerrainMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// The window is 4 + 1 + 3 = 8 patches wide and not symmetric: around centre 10 it runs from 6 to
// 13.
constexpr int kWindowLow = 4;  // patches before the camera's patch
constexpr int kWindowHigh = 3; // and after it
constexpr int kStreamPriority = 1;
// Ring k has 4 * (2k - 1) cells, so four rings give 4 + 12 + 20 + 28 = 64, the whole window.
constexpr int kRingCount = 4;

// Put together byte by byte because texture lengths can leave a field at an offset that is no
// multiple of 4; the host's byte order does not matter either.
uint32_t ReadLittle32At(const uint8_t* data)
{
    return uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
}

// A cursor that never steps past the bytes there.
class CPatchLayoutReader
{
public:
    CPatchLayoutReader(const uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}

    bool Skip(uint32_t bytes)
    {
        // Compared with what is left instead of adding first: m_offset never exceeds m_size, so
        // the subtraction cannot wrap, whereas m_offset + bytes could for a huge length.
        if (bytes > m_size - m_offset)
            return false;
        m_offset += bytes;
        return true;
    }
    // Stream-form textures: an int32 byte count and that many bytes each.
    bool SkipTextures(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            if (m_size - m_offset < 4)
                return false;
            // Taken as signed so that a length with the top bit set is refused as negative.
            const int32_t bytes = static_cast<int32_t>(ReadLittle32At(m_data + m_offset));
            if (bytes < 0 || !Skip(4) || !Skip(static_cast<uint32_t>(bytes)))
                return false;
        }
        return true;
    }
    bool SkipMeshNodes(int count)
    {
        // Measure moves m_offset on by itself; false selects the node form without a trailing
        // value list.
        for (int i = 0; i < count; ++i)
            if (!STerrainMeshData::Measure(m_data, m_size, m_offset, false))
                return false;
        return true;
    }
    uint32_t Offset() const { return m_offset; }
    uint32_t Left() const { return m_size - m_offset; }

private:
    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_offset = 0;
};

// Steps over one section's body without decoding it. The size found here is all that OnPatchData
// later lets the handler read, so it has to agree with that handler's reader.
bool SkipSection(CPatchLayoutReader& reader, int section)
{
    switch (section)
    {
    case E_SECTION_TERRAIN_MAP:
        return reader.Skip(NPatchFile::kTerrainMapSectionSize);
    case E_SECTION_TERRAIN_TEXTURE:
        return reader.SkipTextures(3);
    case E_SECTION_WATER_TEXTURE:
        return reader.SkipTextures(1);
    case E_SECTION_MAP_TEXTURE:
        return reader.SkipTextures(1);
    case E_SECTION_VEGETATION_MODEL:
        return true; // no body in these files
    case E_SECTION_TERRAIN_DATA:
        return reader.SkipMeshNodes(NPatchFile::kMeshNodesPerPatch);
    case E_SECTION_GAME_ZONE_MAP:
        return reader.Skip(NPatchFile::kGameZoneSectionSize);
    default:
        return false;
    }
}

// Indexed by EPatchSection, so the order must follow the enum.
const char* const kSectionNames[E_SECTION_COUNT] = {"terrain map",  "terrain textures",  "water texture",
                                                    "map texture",  "vegetation models", "terrain mesh data",
                                                    "game-zone map"};
} // namespace

// --- records and handlers -------------------------------------------------

bool CStreamPatchBase::CreateFromStream(int px, int pz, NLibrary::CStream& stream)
{
    // Set before the body is read, so after a failed Read the record already names the new patch.
    x = px;
    z = pz;
    return Read(stream);
}

bool CStreamPatchBase::Load(int px, int pz, NLibrary::CStream& stream)
{
    x = px;
    z = pz;
    // The three words are read just to move the stream on; the patch comes from px and pz, not
    // from the request words.
    uint32_t word = 0;
    uint32_t request[2] = {};
    if (NLibrary::ReadInt32(stream, word) != 4 || NLibrary::ReadInt32(stream, request[0]) != 4 ||
        NLibrary::ReadInt32(stream, request[1]) != 4)
        return false;
    return Read(stream);
}

// Registering replaces any handler the section already had. The manager is kept as a bare pointer
// and used again by the destructor, so it has to outlive the handler.
CStreamPatchHandlerBase::CStreamPatchHandlerBase(CStreamPatchManagerBase* manager, EPatchSection section)
    : m_manager(manager), m_section(section)
{
    if (m_manager)
        m_manager->SetHandler(m_section, this);
}

CStreamPatchHandlerBase::~CStreamPatchHandlerBase()
{
    // A later handler may have taken over the section; clearing the entry then would unregister
    // that one.
    if (m_manager && m_manager->GetHandler(m_section) == this)
        m_manager->SetHandler(m_section, nullptr);
}

// --- patch files ------------------------------------------------------------

namespace NPatchFile
{
bool ReadExactly(NLibrary::CStream& stream, void* buffer, size_t size)
{
    size_t got = 0;
    stream.Read(buffer, 1, size, &got);
    return got == size;
}

// The file is a leading word, then each section followed by one more word, eight words in all.
// With empty textures and empty mesh nodes it has 32 + 52276 + 20 + 21 * 12 + 4096 = 56676 bytes,
// the least that passes. After a failure the layout may hold the extents found before the damage,
// so use it only when the result is true.
bool Split(const uint8_t* data, uint32_t size, SPatchFileLayout& layout, std::string& reason)
{
    CPatchLayoutReader reader(data, size);
    if (!reader.Skip(4))
    {
        reason = "no leading word";
        return false;
    }
    for (int section = 0; section < E_SECTION_COUNT; ++section)
    {
        const uint32_t start = reader.Offset();
        if (!SkipSection(reader, section))
        {
            reason = std::string("section ") + kSectionNames[section] + " is damaged or cut short at byte " +
                     std::to_string(start);
            return false;
        }
        // The extent stops before the word that follows, so handlers do not see it. The vegetation
        // section gets a size of 0.
        layout.sections[section] = {start, reader.Offset() - start};
        if (!reader.Skip(4))
        {
            reason = std::string("no word after section ") + kSectionNames[section];
            return false;
        }
    }
    if (reader.Left() != 0)
    {
        reason = std::to_string(reader.Left()) + " bytes left over after the last section";
        return false;
    }
    return true;
}

// The fixed width keeps the numbers apart without a separator: (7, 12) gives "0712" and (71, 2)
// gives "7102".
std::string GetRequestName(int px, int pz)
{
    char name[16];
    std::snprintf(name, sizeof(name), "%02d%02d", px, pz);
    return name;
}

// Leaves px and pz alone on failure. Four digits can still name a cell outside the world, such as
// "9900", which is why ResourceCreated also asks IsInside.
bool ParseRequestName(const std::string& name, int& px, int& pz)
{
    if (name.size() != 4 ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    px = (name[0] - '0') * 10 + (name[1] - '0');
    pz = (name[2] - '0') * 10 + (name[3] - '0');
    return true;
}

// The directory is joined as it stands and must end in its separator. Patch (7, 12) becomes
// "terrain_win32_07_12.dat".
std::string GetFileName(const std::string& directory, int px, int pz)
{
    char name[64];
    std::snprintf(name, sizeof(name), "terrain_%s_%02d_%02d.%s", "win32", px, pz, "dat");
    return directory + name;
}
} // namespace NPatchFile

// --- ring slots -------------------------------------------------------------

void CStreamTerrainPatch::LoadASync(int px, int pz)
{
    PROFILE_SCOPE("CStreamPatch::LoadASync", "LANDSCAPE");
    const std::string file =
        NPatchFile::GetFileName(m_manager ? m_manager->GetDirectory() : std::string(), px, pz);
    // The name carries the cell, so that ResourceCreated can match the answer. The item gets a
    // plain pointer to this slot, which must therefore stay in place until the request is over or
    // cancelled.
    auto item = std::make_shared<CStreamQueueItem>(NPatchFile::GetRequestName(px, pz), file, this, false);
    CResourceStreamer::GetInstance()->Enqueue(kStreamPriority, item);
    // x and z keep naming the old patch until the new file has passed Split.
    pending = true;
    pendingX = px;
    pendingZ = pz;
}

void CStreamTerrainPatch::CancelLoad()
{
    if (!pending)
        return;
    // The request is found by a name rebuilt from the pending cell, so pendingX and pendingZ must
    // still be the ones LoadASync stored.
    CResourceStreamer::GetInstance()->CancelRequestsByName(NPatchFile::GetRequestName(pendingX, pendingZ));
    pending = false;
}

void CStreamTerrainPatch::Create(int px, int pz)
{
    PROFILE_SCOPE("CStreamPatch::Create", "LANDSCAPE");
    x = px;
    z = pz;
}

bool CStreamTerrainPatch::OnPatchData(int px, int pz, const uint8_t* data, uint32_t size)
{
    SPatchFileLayout layout;
    std::string reason;
    // The whole file is checked before the first handler runs, so a damaged one leaves the slot
    // and the handlers' records at their previous patch.
    if (!NPatchFile::Split(data, size, layout, reason))
    {
        if (m_manager)
            m_manager->ReportDamaged(NPatchFile::GetFileName(m_manager->GetDirectory(), px, pz), reason);
        return false;
    }
    Create(px, pz);
    for (int section = 0; section < E_SECTION_COUNT; ++section)
    {
        // A section without a handler is passed over; the extents let the next one start at the
        // right byte all the same.
        CStreamPatchHandlerBase* handler = m_manager ? m_manager->GetHandler(section) : nullptr;
        if (!handler)
            continue;
        // Each handler sees exactly its own bytes.
        const SPatchFileLayout::SExtent& extent = layout.sections[section];
        NLibrary::CRamStream stream(data + extent.offset, extent.size);
        // The stream ends with this loop pass, so a handler has to take what it needs before it
        // returns.
        handler->Create(px, pz, stream);
    }
    return true;
}

bool CStreamTerrainPatch::ResourceCreated(const std::string& name, const void* data, uint32_t size)
{
    PROFILE_SCOPE("CStreamPatch::ResourceCreated", "LANDSCAPE");
    int px = -1;
    int pz = -1;
    // An answer for a cell other than the pending one is dropped, as it would fill the slot with a
    // patch it is no longer waiting for.
    if (NPatchFile::ParseRequestName(name, px, pz) && NPatchGrid::IsInside(px, pz) && pending &&
        px == pendingX && pz == pendingZ)
        OnPatchData(px, pz, static_cast<const uint8_t*>(data), size);
    // Cleared whatever the outcome. After a damaged file x and z still name the old patch, so the
    // next visit to the cell queues it again.
    pending = false;
    return true;
}

// --- the manager --------------------------------------------------------------

CStreamPatchManager::CStreamPatchManager(std::string directory) : m_directory(std::move(directory))
{
    PROFILE_SCOPE("CStreamPatchManager::CStreamPatchManager", "LANDSCAPE");
    SetInstance(this);
}

void CStreamPatchManager::Update(const CVector3f& cameraPosition)
{
    PROFILE_SCOPE("CStreamPatchManager::Update", "LANDSCAPE");
    // A centre is at least 4, so a placed window starts at 0 or higher and -1 is free to mean "not
    // placed yet".
    const bool placed = m_windowX >= 0;
    const int cx = WindowCentre(cameraPosition.x, placed ? m_windowX + kWindowLow : -1);
    const int cz = WindowCentre(cameraPosition.z, placed ? m_windowZ + kWindowLow : -1);
    m_windowX = cx - kWindowLow;
    m_windowZ = cz - kWindowLow;
    // Rings around the corner point, nearest first, one cell per side per step.
    for (int k = 1; k <= kRingCount; ++k)
        for (int j = 0; j <= 2 * k - 2; ++j)
        {
            // The four calls walk the sides of a square 2k cells wide, each stopping short of the
            // corner that another side covers, so no cell comes up twice. For k = 1 they give (cx,
            // cz - 1), (cx, cz), (cx - 1, cz) and (cx - 1, cz - 1).
            VisitCell(cx + k - 1 - j, cz - k);
            VisitCell(cx + k - 1, cz + k - 1 - j);
            VisitCell(cx - k + j, cz + k - 1);
            VisitCell(cx - k, cz - k + j);
        }
}

int CStreamPatchManager::WindowCentre(float coordinate, int previousCentre)
{
    // Measured in patches from the low edge of the world, so the whole part is the patch index.
    const float patches = (NPatchGrid::ClampToWorld(coordinate) + NPatchGrid::kHalfWorld) * NPatchGrid::kInvPatchSize;
    // Clamped so that the whole window stays inside the world.
    constexpr int kHighestCentre = NPatchGrid::kPatchesPerSide - 1 - kWindowHigh;
    // With 64 patches per side the centre stays within 4 to 60, which makes 0 to 7 and 56 to 63
    // the outermost windows.
    const int centre = std::clamp(static_cast<int>(patches), kWindowLow, kHighestCentre);
    if (previousCentre < 0 || centre == previousCentre)
        return centre;
    // A view swaying across a patch border would otherwise move the window to
    // and fro, reading a column of eight patches each time: the window stays
    // until the view is a little past the border.
    constexpr float kMargin = kWindowMargin * NPatchGrid::kInvPatchSize;
    const float low = float(previousCentre) - kMargin;
    const float high = float(previousCentre + 1) + kMargin;
    // A previous centre of 10 is kept while patches lies in [10 - kMargin, 11 + kMargin). Beyond
    // that the window jumps straight to the view's patch, however far away it is.
    return patches >= low && patches < high ? previousCentre : centre;
}

void CStreamPatchManager::VisitCell(int px, int pz)
{
    if (!NPatchGrid::IsInside(px, pz))
        return;
    CStreamTerrainPatch& slot = GetSlot(px, pz);
    if (slot.x == px && slot.z == pz && !slot.pending)
        return;
    if (slot.pending && slot.pendingX == px && slot.pendingZ == pz)
        return;
    if (slot.x == px && slot.z == pz)
        return; // holds this cell, pending for another one
    // Must come before LoadASync, which overwrites the pending cell that CancelLoad needs to find
    // the old request.
    slot.CancelLoad();
    slot.LoadASync(px, pz);
}

bool CStreamPatchManager::IsPatchResident(int px, int pz)
{
    // VisitCell requests nothing outside the world, so answering false here would keep a caller
    // waiting for good.
    if (!NPatchGrid::IsInside(px, pz))
        return true;
    const CStreamTerrainPatch& slot = GetSlot(px, pz);
    return slot.x == px && slot.z == pz && !slot.pending;
}

bool CStreamPatchManager::IsWindowResident()
{
    if (m_windowX < 0)
        return false;
    for (int pz = m_windowZ; pz < m_windowZ + NPatchGrid::kRingSide; ++pz)
        for (int px = m_windowX; px < m_windowX + NPatchGrid::kRingSide; ++px)
            if (!IsPatchResident(px, pz))
                return false;
    return true;
}

void CStreamPatchManager::ReportDamaged(const std::string& file, const std::string& reason)
{
    // The insert succeeds for a new name only. The same file can come back many times, since a
    // cell with a damaged file is queued again.
    if (m_reported.insert(file).second)
        DebugPrintf("CStreamPatchManager: damaged patch file '%s': %s\n", file.c_str(), reason.c_str());
}

// The trailing backslash is what GetFileName relies on. Slots are bound here because they reach
// the directory and the handlers through the manager.
CStreamPatchManagerInstance::CStreamPatchManagerInstance(const std::string& masterRoot)
    : CStreamPatchManager(masterRoot + "Terrain\\"), m_masterRoot(masterRoot)
{
    for (CStreamTerrainPatch& slot : m_slots)
        slot.Bind(this);
}

CStreamPatchManagerInstance::~CStreamPatchManagerInstance()
{
    // Queued requests must not reach slots that are gone.
    for (CStreamTerrainPatch& slot : m_slots)
        if (slot.pending && CResourceStreamer::GetInstance())
            slot.CancelLoad();
}

bool CStreamPatchManagerInstance::ReadVersionHeader(NLibrary::CStream& stream, int& version)
{
    uint8_t tag[4] = {};
    // Four bytes are compared, the last being the zero that ends "VER".
    if (NPatchFile::ReadExactly(stream, tag, 4) && std::memcmp(tag, "VER", 4) == 0)
    {
        int32_t value = 0;
        if (NLibrary::ReadInt32(stream, value) == 4)
        {
            version = value;
            return true;
        }
    }
    // Without a complete header the stream goes back to the start, so that the height map is read
    // from the first byte, and version keeps its former value.
    stream.Seek(0);
    return false;
}

bool CStreamPatchManagerInstance::ReadGlobalData()
{
    PROFILE_SCOPE("CStreamPatchManagerInstance::ReadGlobalData", "LANDSCAPE");
    const std::string path = m_masterRoot + "Terrain\\Terrain_Win32.dat";
    NLibrary::CFile file(path);
    if (!file.IsOpen())
    {
        DebugPrintf("CStreamPatchManager: no world file '%s'\n", path.c_str());
        return false;
    }
    ReadVersionHeader(file, m_version);
    // After a short height map the mesh read fails too and marks the meshes
    // as not loaded.
    bool whole = true;
    // Both readers share one file position, so the height map has to come before the meshes. Each
    // call stands left of "&& whole" so that an earlier failure does not skip it.
    if (CTerrainMap* map = CTerrainMap::GetInstance())
        whole = map->ReadGlobal(file) && whole;
    if (CTerrainData* data = CTerrainData::GetInstance())
        whole = data->ReadGlobal(file) && whole;
    if (!whole)
        DebugPrintf("CStreamPatchManager: world file '%s' is cut short\n", path.c_str());
    return whole;
}

bool IsPatchLoaded(const CVector3f& position)
{
    // Truncation toward zero: a position less than a patch left of the world
    // (or NaN) counts as outside, like the huge unsigned index it would give.
    const float X = (position.x + NPatchGrid::kHalfWorld) * NPatchGrid::kInvPatchSize;
    const float Z = (position.z + NPatchGrid::kHalfWorld) * NPatchGrid::kInvPatchSize;
    const float kEnd = static_cast<float>(NPatchGrid::kPatchesPerSide);
    // Tested before the casts because converting a float outside int's range is undefined. An X of
    // -0.5 passes and truncates to patch 0, while NaN fails the comparisons and yields true.
    if (!(X > -1.0f && X < kEnd && Z > -1.0f && Z < kEnd))
        return true;
    CStreamPatchManager* manager = CStreamPatchManager::GetInstance();
    // Inside the world, having no manager counts as not loaded.
    return manager && manager->IsPatchResident(static_cast<int>(X), static_cast<int>(Z));
}
