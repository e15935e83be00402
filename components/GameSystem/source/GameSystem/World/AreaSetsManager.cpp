/*
 * Turns a painted map into a choice of area sets to keep loaded around the camera. Initialisation
 * reads the list of sets, then the map that list names, and bakes the map into m_colourGrid in
 * world orientation. A position lookup goes from world coordinates to a grid colour and from there
 * to the set with that colour. Update rounds the camera to a cell and, when the cell changes,
 * samples four points and brings m_loadedSets into line through the location service. The general
 * set is loaded once at the start and kept out of that list.
 */
#include "GameSystem/World/AreaSetsManager.h"

#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "GameSystem/World/AreaSetLocations.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <utility>

namespace
{
using CAreaSetsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t AreaSetsKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Below the data folder when there is a path manager.
std::string AreaSetsDataPath(const std::string& relativePath)
{
    const CPathManager* paths = CPathManager::GetInstance();
    return paths ? paths->GetFullPath(relativePath) : relativePath;
}

// A palette entry as the packed colour red + green x 256 + blue x 65,536.
uint32_t PackPaletteColour(const SBitmap::SPaletteEntry& entry)
{
    return uint32_t(entry.red) | uint32_t(entry.green) << 8 | uint32_t(entry.blue) << 16;
}

// Names become part of a file path; one that leaves the area-set folder is refused.
bool IsPlainAreaSetName(const std::string& name)
{
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name != "." && name != "..";
}

// Name and all three colour parts are required. The results for folder and is_general are ignored,
// so a record without them is still accepted.
bool ReadAreaSetRecord(const CPropertyContainer& node, SAreaSet& areaSet, const std::string& fileName)
{
    int32_t rgb[3] = {0, 0, 0};
    if (!node.GetString(AreaSetsKey("name"), areaSet.name) || !node.GetInt(AreaSetsKey("color_R"), rgb[0]) ||
        !node.GetInt(AreaSetsKey("color_G"), rgb[1]) || !node.GetInt(AreaSetsKey("color_B"), rgb[2]))
    {
        DebugPrintf("CAreaSetsManager: '%s' holds an area set without a name or a colour\n",
                    fileName.c_str());
        return false;
    }
    if (!IsPlainAreaSetName(areaSet.name))
    {
        DebugPrintf("CAreaSetsManager: '%s' names the area set '%s', which is not a plain name\n",
                    fileName.c_str(), areaSet.name.c_str());
        return false;
    }
    // The values are not clamped. A part outside 0 to 255 can never match, because the grid lookup
    // yields only byte values.
    for (int i = 0; i < 3; ++i)
        areaSet.color[i] = float(rgb[i]);
    node.GetString(AreaSetsKey("folder"), areaSet.folder);
    node.GetInt(AreaSetsKey("is_general"), areaSet.isGeneral);
    return true;
}

// The whole file into root; false when it does not open or is damaged.
bool ReadAreaSetsTree(const std::string& path, CPropertyContainer& root)
{
    CAreaSetsFile file;
    // Format 2 goes through the binary reader and format 0 through the text reader; every other
    // value is refused.
    const int format = CAreaSetsFile::GetFormatFromExtension(path);
    if (format == 2)
    {
        NLibrary::CFile stream;
        return stream.Open(path, 0, true) && file.LoadBinary(stream, root);
    }
    if (format != 0 || !file.Load(path, root, 0))
        return false;
    // For text, a successful Load is not enough: the parser must also have reached the end state,
    // or the tree is rejected.
    return file.GetLastParseResult() == CSimpleXMLParser::PARSE_FINISHED;
}
} // namespace

// Until BuildColourGrid has run, every lookup inside the map gives the background colour.
CAreaSetsManager::CAreaSetsManager() { m_colourGrid.fill(kBackgroundColour); }

// The locations stay with the game world; CSingle clears the global pointer.
CAreaSetsManager::~CAreaSetsManager() = default;

// The order matters: the list supplies the texture name for the map, and the map supplies the
// pixels for the grid. The location service should be set before this call, since without one the
// general set is only reported as not loaded and initialisation still succeeds.
bool CAreaSetsManager::InitializeSystem(const CPropertyContainer* settings)
{
    // With null settings the name stays empty, which LoadAreaSetsFile refuses.
    m_fileName.clear();
    if (settings)
        settings->GetString(AreaSetsKey("area_sets_file_name"), m_fileName);
    if (!LoadAreaSetsFile(m_fileName) || !LoadAreaMap())
        return false;
    if (!GetGeneralAreaSet(m_generalAreaSet))
    {
        DebugPrintf("CAreaSetsManager: '%s' names no general area set\n", m_fileName.c_str());
        return false;
    }
    // Not entered in m_loadedSets, so StreamAreaSets never picks it for replacement.
    LoadLocation(m_generalAreaSet);
    BuildColourGrid();
    return true;
}

// The records are gathered in local variables and stored only at the end, so one bad record or an
// unreadable file leaves the previous list and texture name untouched.
bool CAreaSetsManager::LoadAreaSetsFile(const std::string& path)
{
    CPropertyContainer root;
    if (path.empty() || !ReadAreaSetsTree(AreaSetsDataPath(path), root) ||
        std::as_const(root).GetEntryKind(AreaSetsKey("Area Sets")) != CPropertyContainer::kEntryChild)
    {
        DebugPrintf("CAreaSetsManager: Could not load file '%s'\n", path.c_str());
        return false;
    }
    const CPropertyContainer& list = std::as_const(root).GetChild(AreaSetsKey("Area Sets"));
    const uint32_t textureKey = AreaSetsKey("Texture");
    std::vector<SAreaSet> areaSets;
    std::string textureName;
    for (auto position = list.FirstChild(); position != list.End(); position = list.NextChild(position))
    {
        const CPropertyContainer& node = list.ChildAt(position);
        // The list mixes two kinds of children: the one keyed "Texture" names the map, and all
        // others are read as area sets.
        if (CPropertyContainer::KeyAt(position) == textureKey)
        {
            node.GetString(AreaSetsKey("texture_name"), textureName);
            continue;
        }
        SAreaSet areaSet;
        if (!ReadAreaSetRecord(node, areaSet, path))
            return false;
        areaSets.push_back(std::move(areaSet));
    }
    m_areaSets = std::move(areaSets);
    m_textureName = std::move(textureName);
    return true;
}

bool CAreaSetsManager::LoadAreaMap()
{
    // Cleared before anything can fail. While it is false PixelColour reads no pixels and only
    // repeats the previous colour.
    m_isLoaded = false;
    m_bitmap = SBitmap();
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string folder =
        paths ? paths->GetDirectory(CPathManager::KeyOf("AreaSetsDirectory")) : std::string();
    const std::string path = AreaSetsDataPath(folder + m_textureName);
    m_bitmap.name = path;
    // The map must cover the whole grid.
    if (m_textureName.empty() || !LoadBitmap(m_bitmap, path) || m_bitmap.infoHeader.width < kGridSize ||
        std::abs(m_bitmap.infoHeader.height) < kGridSize ||
        m_bitmap.pixels.size() < size_t(kGridSize) * kGridSize)
    {
        DebugPrintf("[ERROR] CAreaSetsManager: Could not load '%s' from disc", path.c_str());
        return false;
    }
    // PixelColour takes each byte as a palette index, which holds only for 8 bits per pixel with a
    // palette present.
    if (m_bitmap.infoHeader.bitsPerPixel != 8 || m_bitmap.palette.empty())
    {
        DebugPrintf("[ERROR] CAreaSetsManager: '%s' is not an 8-bit palette bitmap\n", path.c_str());
        return false;
    }
    m_isLoaded = true;
    return true;
}

// An index outside the map, a pixel beyond what the file held, or a palette
// index beyond its palette repeats the previous colour read.
uint32_t CAreaSetsManager::PixelColour(int x, int y, uint32_t& previous) const
{
    // Rows are 64 pixels apart, so x 3, y 2 gives 2 * 64 + 3 = 131. The range test works on the
    // index alone: x -1, y 1 would give 63, a valid pixel of the row above. Callers therefore keep
    // x within 0 to 63 themselves.
    const int index = y * kGridSize + x;
    if (!m_isLoaded || index < 0 || index >= kGridSize * kGridSize || size_t(index) >= m_bitmap.pixels.size())
        return previous;
    const uint8_t paletteIndex = m_bitmap.pixels[size_t(index)];
    if (paletteIndex >= m_bitmap.palette.size())
        return previous;
    previous = PackPaletteColour(m_bitmap.palette[paletteIndex]);
    return previous;
}

// A background pixel takes the colour of the pixels two away from it when
// they agree: first the horizontal pair, then the vertical pair, then the four
// diagonal ones. Reads happen in that order, which the previous-colour rule sees.
uint32_t CAreaSetsManager::FillBackground(int x, int y, uint32_t& previous) const
{
    constexpr int N = kGridSize;
    // Pixels two away exist only for coordinates 2 to 61. Nearer the edge that direction is
    // skipped, which also keeps x from wrapping into another row.
    const bool inX = x >= 2 && x < N - 2;
    const bool inY = y >= 2 && y < N - 2;
    if (inX)
    {
        const uint32_t left = PixelColour(x - 2, y, previous);
        const uint32_t right = PixelColour(x + 2, y, previous);
        // One painted pixel in the pair settles the matter. If the left is painted and the right
        // is background, or they differ, the pixel stays background and the vertical pair is not
        // tried.
        if (left != kBackgroundColour || right != kBackgroundColour)
            return left == right ? left : kBackgroundColour;
    }
    // Reached only when the horizontal pair is all background or lies too near the edge.
    if (inY)
    {
        const uint32_t up = PixelColour(x, y - 2, previous);
        const uint32_t down = PixelColour(x, y + 2, previous);
        if (up != kBackgroundColour || down != kBackgroundColour)
            return up == down ? up : kBackgroundColour;
    }
    if (!inX || !inY)
        return kBackgroundColour;
    // All four corners must share one painted colour. The reads stop at the first mismatch, so
    // previous then holds the last corner actually read.
    const uint32_t corner = PixelColour(x - 2, y - 2, previous);
    if (corner == kBackgroundColour || corner != PixelColour(x + 2, y - 2, previous) ||
        corner != PixelColour(x - 2, y + 2, previous) || corner != PixelColour(x + 2, y + 2, previous))
        return kBackgroundColour;
    return corner;
}

// Rows follow world x and columns world z: the map turned a quarter.
void CAreaSetsManager::BuildColourGrid()
{
    constexpr int N = kGridSize;
    // One value runs through the whole walk, so an unreadable pixel repeats whatever was read just
    // before it, including a neighbour read by FillBackground. With no map loaded the entire grid
    // becomes background.
    uint32_t previous = kBackgroundColour;
    for (int x = 0; x < N; ++x)
    {
        for (int y = 0; y < N; ++y)
        {
            uint32_t c = PixelColour(x, y, previous);
            // The neighbours come from the bitmap and not from the grid, so a filled colour does
            // not spread into later pixels.
            if (c == kBackgroundColour)
                c = FillBackground(x, y, previous);
            // Bitmap x becomes the row and y the column, mirrored: x 10, y 5 goes to row 10,
            // column 58, index 10 * 64 + 58 = 698. GetMapColourAt relies on this layout.
            m_colourGrid[size_t(x) * N + size_t(N - 1 - y)] = c;
        }
    }
}

// Leaves colour as it was for a position off the map, so the caller must give it a starting value.
// For x 1000 and z -3000 the row is 17384 / 512 = 33.95, cut to 33, and the column 13384 / 512 =
// 26.14, cut to 26.
void CAreaSetsManager::GetMapColourAt(const CVector3f& position, uint32_t& colour) const
{
    // Compared before truncation: a NaN or a far position must not reach an
    // integer conversion. Anything above -1 truncates to 0 or more.
    const float column = (position.z + kWorldHalfSize) / kMapPixelSize;
    const float row = (position.x + kWorldHalfSize) / kMapPixelSize;
    if (!(column > -1.0f && column < float(kGridSize) && row > -1.0f && row < float(kGridSize)))
        return;
    colour = GetGridColour(int(row), int(column));
}

// Off the map the result is the background colour, (1, 0, 1). Red sits in the lowest byte, as
// PackPaletteColour stored it.
CVector3f CAreaSetsManager::GetColourAt(const CVector3f& position) const
{
    uint32_t colour = kBackgroundColour;
    GetMapColourAt(position, colour);
    return {float(colour & 0xff) / 255.0f, float(colour >> 8 & 0xff) / 255.0f,
            float(colour >> 16 & 0xff) / 255.0f};
}

// Finds the first set in list order whose colour matches, so of two sets with the same colour the
// later one is never returned. out is written only on success.
bool CAreaSetsManager::GetAreaSetAt(const CVector3f& position, SAreaSet& out) const
{
    // Stricter than the test in GetMapColourAt, which also lets in a strip just under one pixel
    // wide below the map's lower edges. Written as a negation so that a NaN coordinate is refused
    // too.
    if (!(position.x > -kWorldHalfSize && position.x < kWorldHalfSize && position.z > -kWorldHalfSize &&
          position.z < kWorldHalfSize))
        return false;
    const CVector3f colour = GetColourAt(position);
    const int rgb[3] = {int(colour.x * 255.0f), int(colour.y * 255.0f), int(colour.z * 255.0f)};
    for (const SAreaSet& areaSet : m_areaSets)
    {
        // General sets are never found by position, even where the map shows their colour.
        if (areaSet.isGeneral != 0)
            continue;
        if (int(areaSet.color[0]) == rgb[0] && int(areaSet.color[1]) == rgb[1] &&
            int(areaSet.color[2]) == rgb[2])
        {
            out = areaSet;
            return true;
        }
    }
    return false;
}

// Samples four points at the given distance along x and z; the centre itself is not tested. A
// point outside the world or without a set makes the whole answer false. Sets are compared by
// name, and out changes only on success.
bool CAreaSetsManager::GetUniformAreaSetAround(const CVector3f& position, float distance, SAreaSet& out) const
{
    const CVector3f points[4] = {{position.x + distance, position.y, position.z},
                                 {position.x - distance, position.y, position.z},
                                 {position.x, position.y, position.z + distance},
                                 {position.x, position.y, position.z - distance}};
    SAreaSet first;
    if (!GetAreaSetAt(points[0], first))
        return false;
    for (int i = 1; i < 4; ++i)
    {
        SAreaSet other;
        if (!GetAreaSetAt(points[i], other) || other.name != first.name)
            return false;
    }
    out = std::move(first);
    return true;
}

// With several general sets flagged, the first in the list is the one returned.
bool CAreaSetsManager::GetGeneralAreaSet(SAreaSet& out) const
{
    const auto it = std::find_if(m_areaSets.begin(), m_areaSets.end(),
                                 [](const SAreaSet& areaSet) { return areaSet.isGeneral != 0; });
    if (it == m_areaSets.end())
        return false;
    out = *it;
    return true;
}

// Loading and releasing both build the path here, so a release addresses the same location as the
// load before it.
std::string CAreaSetsManager::GetLocationPath(const std::string& areaSetName)
{
    return "Global\\AreaSets\\" + areaSetName;
}

void CAreaSetsManager::LoadLocation(const SAreaSet& areaSet)
{
    const std::string path = GetLocationPath(areaSet.name);
    if (!m_locations)
    {
        DebugPrintf("CAreaSetsManager: no world to load '%s'\n", path.c_str());
        return;
    }
    // The answer is not passed on: m_loadedSets records which sets were asked for, not which have
    // finished loading.
    m_locations->LoadLocation(path);
}

void CAreaSetsManager::ReleaseLocation(const SAreaSet& areaSet)
{
    if (m_locations)
        m_locations->ReleaseLocation(GetLocationPath(areaSet.name));
}

// Goes through the complete list, including the general set and sets not near the camera, and
// leaves m_loadedSets unchanged. The release comes first because CAreaSetLocationStreamer, for
// one, accepts a path it still holds without reading it again.
void CAreaSetsManager::ReloadAll()
{
    DebugPrintf("CAreaSetsManager: reloading the locations of %zu area sets\n", m_areaSets.size());
    for (const SAreaSet& areaSet : m_areaSets)
    {
        ReleaseLocation(areaSet);
        LoadLocation(areaSet);
    }
}

// With cells of 2048, 1000 rounds to 0, 1500 to 2048, and the halfway values 1024 and -1024 to
// 2048 and -2048.
float CAreaSetsManager::RoundToCell(float coordinate)
{
    return std::round(coordinate / kCellSize) * kCellSize;
}

void CAreaSetsManager::UpdateFromCamera()
{
    CVector3f position;
    // An unset source is tested first, because calling an empty std::function throws.
    if (m_cameraSource && m_cameraSource(position))
        Update(position);
}

// Debug text and the location step come before the cell test, since loading must go on while the
// camera stands still. The text therefore shows the loaded sets as they were before this call's
// streaming.
void CAreaSetsManager::Update(const CVector3f& cameraPosition)
{
    PROFILE_SCOPE("CAreaSetsManager::Update", "GAME");
    if (m_debugDraw)
        DrawDebugText(cameraPosition);
    if (m_locations)
        m_locations->Update();
    const CVector3f cell(RoundToCell(cameraPosition.x), RoundToCell(cameraPosition.y),
                         RoundToCell(cameraPosition.z));
    // Exact comparison works because both sides come from the same rounding. Replacing the list
    // with SetAreaSets has no effect on streaming until the camera enters another cell.
    if (cell.x == m_lastCameraCell.x && cell.y == m_lastCameraCell.y && cell.z == m_lastCameraCell.z)
        return;
    StreamAreaSets(cell);
    m_lastCameraCell = cell;
}

// Samples the four corners around the cell centre. For the cell at x 2048, z 0 these are x 1048
// and 3048, each with z -1000 and 1000. At most four different sets can be wanted, and
// m_loadedSets never grows beyond four entries.
void CAreaSetsManager::StreamAreaSets(const CVector3f& cell)
{
    const float offsets[4][2] = {{-kSampleOffset, -kSampleOffset},
                                 {-kSampleOffset, kSampleOffset},
                                 {kSampleOffset, -kSampleOffset},
                                 {kSampleOffset, kSampleOffset}};
    std::vector<SAreaSet> wanted;
    for (const auto& offset : offsets)
    {
        SAreaSet found;
        if (!GetAreaSetAt(CVector3f(cell.x + offset[0], cell.y, cell.z + offset[1]), found))
            continue;
        const auto named = [&found](const SAreaSet& areaSet) { return areaSet.name == found.name; };
        // Corners often fall in the same set; each name is kept once so that it is loaded once.
        if (std::none_of(wanted.begin(), wanted.end(), named))
            wanted.push_back(std::move(found));
    }

    // Positions whose set is no longer wanted. They are only candidates: a set is released when a
    // newcomer takes its place, and otherwise stays loaded. With A and B loaded and B and C
    // wanted, C replaces A at position 0; with only B wanted, A remains.
    std::vector<size_t> freePositions;
    for (size_t i = 0; i < m_loadedSets.size(); ++i)
    {
        const auto named = [this, i](const SAreaSet& areaSet) {
            return areaSet.name == m_loadedSets[i].name;
        };
        if (std::none_of(wanted.begin(), wanted.end(), named))
            freePositions.push_back(i);
    }

    for (SAreaSet& areaSet : wanted)
    {
        const auto named = [&areaSet](const SAreaSet& loaded) { return loaded.name == areaSet.name; };
        // A wanted set that is already loaded keeps its position, which is never among the free
        // ones.
        if (std::any_of(m_loadedSets.begin(), m_loadedSets.end(), named))
            continue;
        // Loaded before the set it replaces goes, so that shared content stays.
        LoadLocation(areaSet);
        if (freePositions.empty())
        {
            DebugPrintf("CAreaSetsManager: area set \"%s\" loaded at list position %zu\n", areaSet.name.c_str(),
                        m_loadedSets.size());
            m_loadedSets.push_back(std::move(areaSet));
            continue;
        }
        const size_t position = freePositions.back();
        freePositions.pop_back();
        // Must precede the overwrite below, because the old entry's name is needed to find its
        // location and to print the message.
        ReleaseLocation(m_loadedSets[position]);
        DebugPrintf("CAreaSetsManager: area set \"%s\" takes list position %zu from \"%s\"\n",
                    areaSet.name.c_str(), position, m_loadedSets[position].name.c_str());
        m_loadedSets[position] = std::move(areaSet);
    }
}

void CAreaSetsManager::DrawDebugText(const CVector3f& cameraPosition) const
{
    // Without a renderer there is nothing to call, and the lookup is spared as well.
    if (!m_debugText)
        return;
    char line[512];
    SAreaSet underCamera;
    // Uses the exact camera position, not the rounded cell, so the set named here can be missing
    // from the loaded ones listed after it.
    if (GetAreaSetAt(cameraPosition, underCamera))
        std::snprintf(line, sizeof line, "%s: %s ( Color: %d %d %d ) ", "AS under cam",
                      underCamera.name.c_str(), int(underCamera.color[0]), int(underCamera.color[1]),
                      int(underCamera.color[2]));
    else
        std::snprintf(line, sizeof line, "%s: %s", "AS under cam", "Not Found");
    m_debugText(line);
    for (const SAreaSet& loaded : m_loadedSets)
    {
        // A name too long for the buffer is cut off; snprintf still terminates the line.
        std::snprintf(line, sizeof line, "%s: %s", "Loaded AS   ", loaded.name.c_str());
        m_debugText(line);
    }
}
