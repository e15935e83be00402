/*
 * Tests the area-set manager on small maps and set files written to a temporary folder. The
 * helpers build a palette bitmap and a property tree byte by byte or node by node, the fixture
 * writes them where the manager looks and points the path manager at the folder, and a logging
 * location service stands in for the world. Expected results are therefore mostly lists of load
 * and release calls in order. InitializeStripes must run before a test that asks for positions,
 * and it empties the log, so the general set's own load is not counted there.
 */
#include "GameSystem/World/AreaSetsManager.h"

#include "Base/File.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "GameSystem/World/AreaSetLocations.h"
#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using CAreaSetsNamedFile =
    TPropertyFile<CPropertyContainerIdString, NullPropertyExtender<CPropertyContainerIdString>>;

// Packed with red in the low byte and blue in the third, so yellow, red plus green, is 0x00ffff.
constexpr uint32_t kRed = 0x0000ff;
constexpr uint32_t kGreen = 0x00ff00;
constexpr uint32_t kBlue = 0xff0000;
constexpr uint32_t kYellow = 0x00ffff;
constexpr uint32_t kMagenta = CAreaSetsManager::kBackgroundColour;
constexpr int kMapSide = CAreaSetsManager::kGridSize;

// Palette index per pixel (x, y) of the 64 x 64 area map.
using MapPainter = std::function<uint8_t(int x, int y)>;

// Binary mode keeps the bytes as they are on disk; a file that can't be opened gives an empty
// string.
std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lowest byte first: the value 40 in 4 bytes is 28 00 00 00 in hex. At most 4 bytes, since a
// 32-bit value can't be shifted by 32 or more.
std::string AreaSetsLe(uint32_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i));
    return out;
}

// An uncompressed 8-bit BMP with the packed colours as its palette; pixel
// (x, y) at index y x 64 + x, as the manager reads it.
std::string AreaMapBytes(const std::vector<uint32_t>& palette, const MapPainter& paint, int bitsPerPixel = 8,
                         int side = kMapSide)
{
    // File header, info header and 4 bytes per palette entry: five colours put the pixels at 14 +
    // 40 + 20 = 74.
    const uint32_t pixelOffset = 14 + 40 + 4 * uint32_t(palette.size());
    // One byte a pixel with no row padding. BMP rows are padded to 4 bytes, so side has to be a
    // multiple of 4, as 64 and 32 are.
    const uint32_t pixelBytes = uint32_t(side * side);
    std::string bytes =
        "BM" + AreaSetsLe(pixelOffset + pixelBytes, 4) + AreaSetsLe(0, 4) + AreaSetsLe(pixelOffset, 4);
    // bitsPerPixel changes just this header field; the pixels below are still written as whole
    // bytes, which lets a test declare a wrong depth.
    bytes += AreaSetsLe(40, 4) + AreaSetsLe(uint32_t(side), 4) + AreaSetsLe(uint32_t(side), 4) + AreaSetsLe(1, 2) +
             AreaSetsLe(uint32_t(bitsPerPixel), 2) + AreaSetsLe(0, 4) + AreaSetsLe(pixelBytes, 4) +
             AreaSetsLe(0, 4) + AreaSetsLe(0, 4) + AreaSetsLe(uint32_t(palette.size()), 4) + AreaSetsLe(0, 4);
    // Swaps the red and blue bytes: red 0x0000ff becomes 0xff0000, which is written lowest byte
    // first as 00 00 ff 00.
    for (uint32_t colour : palette) // blue, green, red, spare
        bytes += AreaSetsLe((colour >> 16 & 0xff) | (colour & 0xff00) | (colour & 0xff) << 16, 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            bytes += static_cast<char>(paint(x, y));
    return bytes;
}

struct SAreaSetSpec
{
    std::string name;
    // Each from 0 to 255. Two sets may share a colour, as the general set and West do.
    int r, g, b;
    int isGeneral = 0;
};

// The area-sets tree as the editor writes it.
CPropertyContainerIdString AreaSetsTree(const std::string& texture, const std::vector<SAreaSetSpec>& sets)
{
    const auto key = [](const std::string& name) {
        return CPropertyContainerIdString::MakeKey(name.c_str());
    };
    CPropertyContainerIdString root;
    CPropertyContainerIdString& list = root.CreateChild(key("Area Sets"));
    // The texture node sits beside the set nodes under the same parent, so a reader of the list
    // has to tell them apart.
    list.CreateChild(key("Texture")).SetString(key("texture_name"), texture.c_str());
    for (const SAreaSetSpec& spec : sets)
    {
        // The prefix is part of the node's key; the damage test finds West again as "set_West".
        CPropertyContainerIdString& node = list.CreateChild(key("set_" + spec.name));
        node.SetString(key("name"), spec.name.c_str());
        node.SetString(key("folder"), ("Sets\\" + spec.name).c_str());
        node.SetInt(key("color_R"), spec.r);
        node.SetInt(key("color_G"), spec.g);
        node.SetInt(key("color_B"), spec.b);
        node.SetInt(key("is_general"), spec.isGeneral);
    }
    return root;
}

// Stands in for the game world: records every location request.
class CAreaSetLocationLog final : public IAreaSetLocationService
{
public:
    bool LoadLocation(const std::string& path) override
    {
        // Logged in the order of the calls, since the tests compare whole sequences and not just
        // which locations were asked for.
        calls.push_back("load " + path);
        // Reports success each time, so the tests don't cover what the manager does after a
        // refused load.
        return true;
    }
    void ReleaseLocation(const std::string& path) override { calls.push_back("release " + path); }
    std::vector<std::string> calls;
};

// The general set, three stripes of world x and an unpainted corner:
// A for x < -4096, B up to 4096, C beyond; magenta where z > 12,288.
const std::vector<uint32_t> kStripePalette = {kMagenta, kRed, kGreen, kBlue, kYellow};
// At 512 m a pixel from -16,384, x = 24 is -16,384 + 24 * 512 = -4096, x = 40 is 4096, and column
// 56 is 12,288. The returned number is an index into kStripePalette.
uint8_t PaintStripes(int x, int y)
{
    // Pixel x is world row x; pixel y is world column 63 - y.
    const int column = kMapSide - 1 - y;
    // Tested before the stripes, so the unpainted band runs across all three of them.
    if (column >= 56)
        return 0;
    return x < 24 ? 1 : x < 40 ? 2 : 3;
}
// Everywhere and West are both red on purpose: a lookup by colour has to pass over the general
// set, although it comes first in the list.
const std::vector<SAreaSetSpec> kStripeSets = {
    {"Everywhere", 255, 0, 0, 1}, {"West", 255, 0, 0}, {"Middle", 0, 255, 0}, {"East", 0, 0, 255}};

class AreaSetsTest : public ::testing::Test
{
protected:
    AreaSetsTest()
    {
        // The path manager is installed before any test body runs, because the manager finds its
        // files through it.
        m_paths.SetMasterRoot(m_folder / "");
        CPathManager::SetInstance(&m_paths);
        m_manager.SetLocationService(&m_locations);
    }
    // m_paths dies with the fixture, so the instance pointer has to be cleared before that.
    ~AreaSetsTest() override { CPathManager::SetInstance(nullptr); }

    std::string WriteFile(const std::string& relative, const std::string& bytes)
    {
        const std::filesystem::path path = m_folder / relative;
        // Relative names may hold a folder, such as AreaSets/stripes.bmp, which has to exist
        // before the file is written.
        std::filesystem::create_directories(path.parent_path());
        return m_folder.Write(relative, bytes);
    }
    void WriteMap(const std::string& name, const std::vector<uint32_t>& palette, const MapPainter& paint)
    {
        // Maps go into the AreaSets folder, while the set files lie directly in the root; the
        // manager looks for each in its own place.
        WriteFile("AreaSets/" + name, AreaMapBytes(palette, paint));
    }
    // "AreaSets.xml" or "AreaSets.bin", by the name's extension.
    void WriteAreaSets(const std::string& name, const CPropertyContainerIdString& root)
    {
        const std::string path = m_folder / name;
        if (name.ends_with(".xml"))
        {
            CAreaSetsNamedFile file;
            // A failed ASSERT leaves just this helper, not the test that called it, so the test
            // runs on and fails again at its own check.
            ASSERT_TRUE(file.Save(path, root));
            return;
        }
        NLibrary::CFile out;
        ASSERT_TRUE(out.Open(path, 1));
        ASSERT_TRUE(CAreaSetsNamedFile::WriteBinaryContainer(out, root));
    }
    bool Initialize(const std::string& fileName)
    {
        CPropertyContainer settings;
        // The settings name the set file alone; the map's name comes from inside that file.
        settings.SetString(CPropertyContainer::MakeKey("area_sets_file_name"), fileName.c_str());
        return m_manager.InitializeSystem(&settings);
    }
    void InitializeStripes(const std::string& fileName = "AreaSets.xml")
    {
        WriteMap("stripes.bmp", kStripePalette, PaintStripes);
        WriteAreaSets(fileName, AreaSetsTree("stripes.bmp", kStripeSets));
        ASSERT_TRUE(Initialize(fileName));
        // Drops the general set's load, so each test starts from an empty log.
        m_locations.calls.clear();
    }
    // Keeps the manager's order, which matters because a new set can take over the place of a
    // released one.
    std::vector<std::string> LoadedNames() const
    {
        std::vector<std::string> names;
        for (const SAreaSet& areaSet : m_manager.GetLoadedAreaSets())
            names.push_back(areaSet.name);
        return names;
    }
    std::string AreaSetAt(float x, float z) const
    {
        SAreaSet found;
        // "-" stands for no area set at that position.
        return m_manager.GetAreaSetAt(CVector3f(x, 0.0f, z), found) ? found.name : "-";
    }

    // Members are destroyed in reverse order, so the manager goes first, while the log it points
    // to still exists, and the folder goes last.
    CStreamTempFolder m_folder;
    CStreamDiagnostics m_diagnostics;
    CPathManager m_paths;
    CAreaSetLocationLog m_locations;
    CAreaSetsManager m_manager;
};

TEST_F(AreaSetsTest, InitialisationReadsBothFormsAndLoadsTheGeneralSet)
{
    for (const std::string name : {"AreaSets.xml", "AreaSets.bin"})
    {
        // A manager and a log of its own for each form, so nothing read from the XML file can make
        // the binary pass succeed.
        CAreaSetsManager manager;
        CAreaSetLocationLog locations;
        manager.SetLocationService(&locations);
        WriteMap("stripes.bmp", kStripePalette, PaintStripes);
        WriteAreaSets(name, AreaSetsTree("stripes.bmp", kStripeSets));
        CPropertyContainer settings;
        settings.SetString(CPropertyContainer::MakeKey("area_sets_file_name"), name.c_str());
        ASSERT_TRUE(manager.InitializeSystem(&settings)) << name;

        EXPECT_EQ(manager.GetFileName(), name);
        EXPECT_EQ(manager.GetTextureName(), "stripes.bmp");
        ASSERT_EQ(manager.GetAreaSets().size(), 4u);
        EXPECT_EQ(manager.GetGeneralAreaSetRecord().name, "Everywhere");
        EXPECT_EQ(manager.GetGeneralAreaSetRecord().folder, "Sets\\Everywhere");
        // Initialisation loads the general set and no other; it is kept apart from the streamed
        // sets, so the loaded list checked below stays empty.
        EXPECT_EQ(locations.calls, std::vector<std::string>{"load Global\\AreaSets\\Everywhere"});
        EXPECT_TRUE(manager.IsLoaded());
        EXPECT_TRUE(manager.GetLoadedAreaSets().empty());
    }
}

// Cells are 2048 wide. 1024 is exactly half a cell and goes up to 2048, -1024 goes down to -2048,
// and -5000 / 2048 = -2.44 rounds to -2, which is -4096.
TEST_F(AreaSetsTest, CameraCellsRoundHalfAwayFromZero)
{
    const std::pair<float, float> cases[] = {{1023.9f, 0.0f},      {1024.0f, 2048.0f}, {-1024.0f, -2048.0f},
                                             {-1023.9f, 0.0f},     {3072.0f, 4096.0f}, {-5000.0f, -4096.0f},
                                             {16384.0f, 16384.0f}, {2047.0f, 2048.0f}};
    for (const auto& [coordinate, cell] : cases)
        EXPECT_EQ(CAreaSetsManager::RoundToCell(coordinate), cell) << coordinate;
}

TEST_F(AreaSetsTest, MapLooksUpFollowWorldRowsAndColumns)
{
    InitializeStripes();
    // Row from x, column from z, each 512 m a pixel from -16,384.
    EXPECT_EQ(AreaSetAt(-16000.0f, 0.0f), "West");
    // One metre apart: (-4097 + 16,384) / 512 = 23.99 is still row 23, the last of West, while
    // -4096 gives exactly 24, the first of Middle.
    EXPECT_EQ(AreaSetAt(-4097.0f, 0.0f), "West");
    EXPECT_EQ(AreaSetAt(-4096.0f, 0.0f), "Middle");
    EXPECT_EQ(AreaSetAt(4096.0f, 0.0f), "East");
    // Column 55.99 cuts to 55, the last painted one; 12,288 gives 56.
    EXPECT_EQ(AreaSetAt(0.0f, 12287.0f), "Middle");
    EXPECT_EQ(AreaSetAt(0.0f, 12288.0f), "-"); // unpainted
    // Only strictly inside the world square.
    EXPECT_EQ(AreaSetAt(-16384.0f, 0.0f), "-");
    EXPECT_EQ(AreaSetAt(0.0f, 16384.0f), "-");
    // The general set shares West's colour but is never the answer.
    EXPECT_NE(AreaSetAt(-8000.0f, 0.0f), "Everywhere");

    // The packed green comes back as components from 0 to 1.
    const CVector3f colour = m_manager.GetColourAt(CVector3f(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(colour.x, 0.0f);
    EXPECT_EQ(colour.y, 1.0f);
    EXPECT_EQ(colour.z, 0.0f);

    // Outside the map the output stays, also where a negative index would
    // truncate; just below the map's edge still truncates to row 0.
    const std::pair<CVector3f, uint32_t> mapCases[] = {
        {{16384.0f, 0.0f, 0.0f}, 7u},
        {{0.0f, 0.0f, -16384.0f - 600.0f}, 7u},
        {{-16384.0f - 100.0f, 0.0f, 0.0f}, kRed},
        {{NAN, 0.0f, 0.0f}, 7u},
        {{0.0f, 0.0f, 1e30f}, 7u},
    };
    for (const auto& [position, expected] : mapCases)
    {
        // 7 is no colour of the palette, so finding it afterwards shows that the output was not
        // written. For x, 100 m below the edge is -0.2 pixels and cuts to row 0, which is red; for
        // z, 600 m below is -1.17 and cuts to -1, outside.
        uint32_t out = 7;
        m_manager.GetMapColourAt(position, out);
        EXPECT_EQ(out, expected) << position.x << " " << position.z;
    }
}

// At 500 m, x = -10,000 stays within West. Around -4200 the far side reaches -3700, which is
// Middle, and z = 12,000 reaches 12,500, which is unpainted, so both fail.
TEST_F(AreaSetsTest, UniformAreaSetNeedsTheSameSetOnAllFourSides)
{
    InitializeStripes();
    SAreaSet found;
    EXPECT_TRUE(m_manager.GetUniformAreaSetAround(CVector3f(-10000.0f, 0.0f, 0.0f), 500.0f, found));
    EXPECT_EQ(found.name, "West");
    EXPECT_FALSE(m_manager.GetUniformAreaSetAround(CVector3f(-4200.0f, 0.0f, 0.0f), 500.0f, found));
    EXPECT_FALSE(m_manager.GetUniformAreaSetAround(CVector3f(0.0f, 0.0f, 12000.0f), 500.0f, found));
}

// One long walk: each step relies on the sets the previous update left loaded, so the steps can't
// be reordered or taken out alone.
TEST_F(AreaSetsTest, SetsFollowTheCameraAcrossTheMap)
{
    InitializeStripes();
    std::vector<std::string> lines;
    m_manager.SetDebugTextRenderer([&lines](const std::string& line) { lines.push_back(line); });

    // West only: the first update always streams.
    m_manager.Update(CVector3f(-8192.0f, 0.0f, 0.0f));
    EXPECT_EQ(m_locations.calls, std::vector<std::string>{"load Global\\AreaSets\\West"});
    EXPECT_EQ(LoadedNames(), std::vector<std::string>{"West"});
    EXPECT_EQ(m_manager.GetLastCameraCell(), CVector3f(-8192.0f, 0.0f, 0.0f));

    // Anywhere in the same cell costs nothing, height included.
    m_locations.calls.clear();
    // -7200 / 2048 = -3.52 and -9200 / 2048 = -4.49 both round to -4, the cell at -8192, and 1023
    // in z still rounds to 0.
    m_manager.Update(CVector3f(-7200.0f, 1000.0f, 1023.0f));
    m_manager.Update(CVector3f(-9200.0f, -1000.0f, -1023.0f));
    EXPECT_TRUE(m_locations.calls.empty());

    // Into East: East is loaded before West goes, and takes West's place.
    m_manager.Update(CVector3f(8192.0f, 0.0f, 0.0f));
    // The order is part of the check: releasing first would leave a moment with neither set
    // loaded.
    const std::vector<std::string> swap = {"load Global\\AreaSets\\East", "release Global\\AreaSets\\West"};
    EXPECT_EQ(m_locations.calls, swap);
    EXPECT_EQ(LoadedNames(), std::vector<std::string>{"East"});

    // On the border the samples find both: Middle is appended.
    m_locations.calls.clear();
    m_manager.Update(CVector3f(4096.0f, 0.0f, 0.0f));
    EXPECT_EQ(m_locations.calls, std::vector<std::string>{"load Global\\AreaSets\\Middle"});
    EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"East", "Middle"}));

    // Back into Middle alone: East is no longer wanted but stays loaded.
    m_locations.calls.clear();
    m_manager.Update(CVector3f(0.0f, 0.0f, 0.0f));
    // Middle is already there, and a set that is no longer wanted goes only when a new one needs
    // its place.
    EXPECT_TRUE(m_locations.calls.empty());
    EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"East", "Middle"}));

    // Nothing painted: nothing loads, nothing goes.
    m_manager.Update(CVector3f(0.0f, 0.0f, 14336.0f));
    // Into West: both loaded sets are free now; West takes the last place.
    m_manager.Update(CVector3f(-10240.0f, 0.0f, 0.0f));
    // The camera was over column 60 in between, which is unpainted, and that step must add no
    // calls here. Of the two free sets the last, Middle, is replaced, and East stays.
    const std::vector<std::string> westBack = {"load Global\\AreaSets\\West",
                                               "release Global\\AreaSets\\Middle"};
    EXPECT_EQ(m_locations.calls, westBack);
    EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"East", "West"}));
    EXPECT_TRUE(lines.empty());

    // Until here nothing was drawn, although a renderer was set from the start.
    m_manager.SetDebugDraw(true);
    // The camera has not moved since the last update, so the lines must be drawn even when no
    // streaming is due.
    m_manager.Update(CVector3f(-10240.0f, 0.0f, 0.0f));
    m_manager.Update(CVector3f(0.0f, 0.0f, 14336.0f));
    // Three lines for each of the two updates: the set under the camera, then the loaded sets in
    // list order. Over unpainted ground the loaded sets are still listed.
    const std::vector<std::string> expectedLines = {"AS under cam: West ( Color: 255 0 0 ) ",
                                                    "Loaded AS   : East",
                                                    "Loaded AS   : West",
                                                    "AS under cam: Not Found",
                                                    "Loaded AS   : East",
                                                    "Loaded AS   : West"};
    EXPECT_EQ(lines, expectedLines);
}

TEST_F(AreaSetsTest, CameraSourceAndReloadAll)
{
    InitializeStripes();
    bool haveCamera = false;
    // Fills in the position even when it returns false, so the first update shows that the manager
    // goes by the result and not by the position.
    m_manager.SetCameraPositionSource([&haveCamera](CVector3f& position) {
        position = CVector3f(-8192.0f, 0.0f, 0.0f);
        return haveCamera;
    });
    m_manager.UpdateFromCamera();
    EXPECT_TRUE(m_locations.calls.empty());
    haveCamera = true;
    m_manager.UpdateFromCamera();
    EXPECT_EQ(LoadedNames(), std::vector<std::string>{"West"});

    m_locations.calls.clear();
    m_manager.ReloadAll();
    // Four sets with a release and a load each. Only Everywhere and West were loaded before, so
    // reloading goes through the whole list from the file, and each set is released before it is
    // loaded again.
    ASSERT_EQ(m_locations.calls.size(), 8u);
    for (size_t i = 0; i < m_manager.GetAreaSets().size(); ++i)
    {
        const std::string path = "Global\\AreaSets\\" + m_manager.GetAreaSets()[i].name;
        EXPECT_EQ(m_locations.calls[2 * i], "release " + path);
        EXPECT_EQ(m_locations.calls[2 * i + 1], "load " + path);
    }
}

// A background pixel with the given neighbours, two pixels away.
struct SFillCase
{
    const char* what;
    int x, y;
    // Pixel position and the palette index painted there; the pixels not listed are background.
    std::vector<std::pair<std::pair<int, int>, uint8_t>> neighbours;
    uint32_t expected;
};

// The left and right pixels are compared first, and if they differ the pixel stays background,
// even when just one of them is painted and the vertical pair agrees. The vertical pair counts
// when both sides are background or one lies off the map, as at x = 1, where the left neighbour
// would be -1. The four diagonals come last and must all agree.
TEST_F(AreaSetsTest, BackgroundPixelsTakeAgreeingNeighbours)
{
    // Palette: 0 magenta, 1 red, 2 green, 3 blue, 4 yellow.
    const SFillCase cases[] = {
        {"left and right agree", 10, 10, {{{8, 10}, 1}, {{12, 10}, 1}}, kRed},
        {"left and right differ",
         10,
         10,
         {{{8, 10}, 1}, {{12, 10}, 3}, {{10, 8}, 2}, {{10, 12}, 2}},
         kMagenta},
        {"one side only", 10, 10, {{{8, 10}, 1}, {{10, 8}, 2}, {{10, 12}, 2}}, kMagenta},
        {"vertical pair", 10, 10, {{{10, 8}, 2}, {{10, 12}, 2}}, kGreen},
        {"vertical pair differs", 10, 10, {{{10, 8}, 2}, {{10, 12}, 1}}, kMagenta},
        {"four diagonals", 10, 10, {{{8, 8}, 4}, {{12, 8}, 4}, {{8, 12}, 4}, {{12, 12}, 4}}, kYellow},
        {"three diagonals", 10, 10, {{{8, 8}, 4}, {{12, 8}, 4}, {{8, 12}, 4}}, kMagenta},
        {"at the left edge, vertical pair", 1, 10, {{{3, 10}, 1}, {{1, 8}, 2}, {{1, 12}, 2}}, kGreen},
        {"in the corner, no pairs", 0, 63, {{{2, 63}, 1}, {{0, 61}, 1}}, kMagenta},
    };
    for (const SFillCase& fill : cases)
    {
        // Builds a map for one case, so a neighbour from an earlier case can't influence the next.
        const MapPainter paint = [&fill](int x, int y) -> uint8_t {
            for (const auto& [at, index] : fill.neighbours)
                if (at.first == x && at.second == y)
                    return index;
            return 0;
        };
        WriteMap("fill.bmp", kStripePalette, paint);
        m_manager.SetTextureName("fill.bmp");
        // Loads the map directly, without a set file; the grid has to be built after it, from the
        // pixels just read.
        ASSERT_TRUE(m_manager.LoadAreaMap()) << fill.what;
        m_manager.BuildColourGrid();
        // Grid row x, column 63 - y.
        EXPECT_EQ(m_manager.GetGridColour(fill.x, kMapSide - 1 - fill.y), fill.expected) << fill.what;
        // Filling must leave painted pixels as they were.
        for (const auto& [at, index] : fill.neighbours)
            EXPECT_EQ(m_manager.GetGridColour(at.first, kMapSide - 1 - at.second), kStripePalette[index])
                << fill.what;
    }
}

// Row 5 holds index 9 except at x = 3, which is green. Read row by row, (4, 5) would follow that
// green pixel; the red expected there shows that the map is read column by column.
TEST_F(AreaSetsTest, PixelsBeyondThePaletteRepeatThePreviousColour)
{
    // Two palette entries; index 9 has none.
    WriteMap("short.bmp", {kRed, kGreen},
             [](int x, int y) -> uint8_t { return y == 5 ? (x == 3 ? 1 : 9) : 0; });
    m_manager.SetTextureName("short.bmp");
    ASSERT_TRUE(m_manager.LoadAreaMap());
    m_manager.BuildColourGrid();
    // Column by column: (3, 4) red, (3, 5) green, (3, 6) red again; (4, 5)
    // follows the red read just before it.
    EXPECT_EQ(m_manager.GetGridColour(3, kMapSide - 1 - 5), kGreen);
    EXPECT_EQ(m_manager.GetGridColour(4, kMapSide - 1 - 5), kRed);
    EXPECT_EQ(m_manager.GetGridColour(2, kMapSide - 1 - 5), kRed);
}

TEST_F(AreaSetsTest, DamagedInputsFailInitialisationWithADiagnostic)
{
    WriteMap("stripes.bmp", kStripePalette, PaintStripes);
    WriteAreaSets("good.bin", AreaSetsTree("stripes.bmp", kStripeSets));
    const std::string good = ReadFileBytes(m_folder / "good.bin");
    // Makes sure that the half file and the cuts below come from a file with real content.
    ASSERT_GT(good.size(), 40u);

    CPropertyContainerIdString noRoot;
    // A readable tree, but without the "Area Sets" node the manager starts from.
    noRoot.CreateChild(CPropertyContainerIdString::MakeKey("Other Sets"));
    CPropertyContainerIdString noColour = AreaSetsTree("stripes.bmp", kStripeSets);
    // The node stays in the list, now without name and colour, while the other three sets are
    // still complete.
    noColour.GetChild(CPropertyContainerIdString::MakeKey("Area Sets"))
        .GetChild(CPropertyContainerIdString::MakeKey("set_West"))
        .Clear();

    struct SDamage
    {
        const char* file;
        // Runs just before its own case. Files for the first two cases are never written, so those
        // names lead to nothing.
        std::function<void()> write;
        std::string diagnostic;
    };
    const SDamage cases[] = {
        {"missing.xml", [] {}, "CAreaSetsManager: Could not load file 'missing.xml'\n"},
        {"", [] {}, "CAreaSetsManager: Could not load file ''\n"},
        {"half.bin", [&] { WriteFile("half.bin", good.substr(0, good.size() / 2)); },
         "CAreaSetsManager: Could not load file 'half.bin'\n"},
        {"noise.bin", [&] { WriteFile("noise.bin", std::string(64, '\xff')); },
         "CAreaSetsManager: Could not load file 'noise.bin'\n"},
        {"cut.xml", [&] { WriteFile("cut.xml", "<object name=\"Area Sets\">\n<object name=\"Texture\">"); },
         "CAreaSetsManager: Could not load file 'cut.xml'\n"},
        {"sets.txt", [&] { WriteFile("sets.txt", good); },
         "CAreaSetsManager: Could not load file 'sets.txt'\n"},
        {"noroot.xml", [&] { WriteAreaSets("noroot.xml", noRoot); },
         "CAreaSetsManager: Could not load file 'noroot.xml'\n"},
        {"nocolour.xml", [&] { WriteAreaSets("nocolour.xml", noColour); },
         "CAreaSetsManager: 'nocolour.xml' holds an area set without a name or a colour\n"},
        {"escape.xml",
         [&] {
             // Joined to Global\AreaSets\, this name would climb out of that folder. Its colour
             // and general mark are in order, so the name alone is what gets refused.
             WriteAreaSets("escape.xml", AreaSetsTree("stripes.bmp", {{"..\\..\\Settings", 1, 2, 3, 1}}));
         },
         "CAreaSetsManager: 'escape.xml' names the area set '..\\..\\Settings', which is not a plain name\n"},
        {"nogeneral.xml",
         [&] {
             // A complete set, but with is_general left at 0.
             WriteAreaSets("nogeneral.xml", AreaSetsTree("stripes.bmp", {{"West", 255, 0, 0}}));
         },
         "CAreaSetsManager: 'nogeneral.xml' names no general area set\n"},
        {"notexture.xml", [&] { WriteAreaSets("notexture.xml", AreaSetsTree("", kStripeSets)); },
         "[ERROR] CAreaSetsManager: Could not load '" + m_paths.GetFullPath("AreaSets\\") + "' from disc"},
        {"nomap.xml", [&] { WriteAreaSets("nomap.xml", AreaSetsTree("gone.bmp", kStripeSets)); },
         "[ERROR] CAreaSetsManager: Could not load '" + m_paths.GetFullPath("AreaSets\\gone.bmp") +
             "' from disc"},
        {"cutmap.xml",
         [&] {
             // The whole file is 74 + 4096 = 4170 bytes, so the headers and the palette survive
             // the cut and less than half of the pixels do.
             WriteFile("AreaSets/cut.bmp", AreaMapBytes(kStripePalette, PaintStripes).substr(0, 2000));
             WriteAreaSets("cutmap.xml", AreaSetsTree("cut.bmp", kStripeSets));
         },
         "[ERROR] CAreaSetsManager: Could not load '" + m_paths.GetFullPath("AreaSets\\cut.bmp") +
             "' from disc"},
        {"smallmap.xml",
         [&] {
             // A complete bitmap in itself, but with 32 x 32 pixels instead of 64 x 64.
             WriteFile("AreaSets/small.bmp", AreaMapBytes(kStripePalette, PaintStripes, 8, 32));
             WriteAreaSets("smallmap.xml", AreaSetsTree("small.bmp", kStripeSets));
         },
         "[ERROR] CAreaSetsManager: Could not load '" + m_paths.GetFullPath("AreaSets\\small.bmp") +
             "' from disc"},
        {"fourbit.xml",
         [&] {
             // The size is right and the file is complete; just the header's depth of 4 is wrong,
             // and so the message differs from the ones above.
             WriteFile("AreaSets/four.bmp", AreaMapBytes({kRed}, PaintStripes, 4));
             WriteAreaSets("fourbit.xml", AreaSetsTree("four.bmp", kStripeSets));
         },
         "[ERROR] CAreaSetsManager: '" + m_paths.GetFullPath("AreaSets\\four.bmp") +
             "' is not an 8-bit palette bitmap\n"},
    };
    for (const SDamage& damage : cases)
    {
        damage.write();
        // Cleared after writing, so a message from making the file or from an earlier case can't
        // pass for the expected one.
        m_diagnostics.Clear();
        // A new manager for each case, so no sets or map from an earlier one remain.
        CAreaSetsManager manager;
        CAreaSetLocationLog locations;
        manager.SetLocationService(&locations);
        CPropertyContainer settings;
        settings.SetString(CPropertyContainer::MakeKey("area_sets_file_name"), damage.file);
        EXPECT_FALSE(manager.InitializeSystem(&settings)) << damage.file;
        EXPECT_TRUE(m_diagnostics.Contains(damage.diagnostic)) << damage.file;
        // A failed start must not have loaded the general set on the way.
        EXPECT_TRUE(locations.calls.empty()) << damage.file;
    }

    // No setting at all, and every cut of a good binary file.
    EXPECT_FALSE(m_manager.InitializeSystem(nullptr));
    // From the empty file up to one byte short; the full length is left out because that file is
    // valid.
    for (size_t length = 0; length < good.size(); ++length)
    {
        WriteFile("cut.bin", good.substr(0, length));
        EXPECT_FALSE(Initialize("cut.bin")) << length;
    }
    EXPECT_TRUE(m_locations.calls.empty());
}

// Without the world's locations the manager says so and loads nothing.
TEST_F(AreaSetsTest, WithoutALocationServiceNothingLoads)
{
    // Takes away the log that the fixture had set.
    m_manager.SetLocationService(nullptr);
    WriteMap("stripes.bmp", kStripePalette, PaintStripes);
    WriteAreaSets("AreaSets.xml", AreaSetsTree("stripes.bmp", kStripeSets));
    // Initialisation still succeeds: a missing service costs a message, not the area sets
    // themselves.
    ASSERT_TRUE(Initialize("AreaSets.xml"));
    m_manager.Update(CVector3f(-8192.0f, 0.0f, 0.0f));
    EXPECT_TRUE(m_diagnostics.Contains("CAreaSetsManager: no world to load 'Global\\AreaSets\\Everywhere'\n"));
    // The update over West must not reach the log that was detached either.
    EXPECT_TRUE(m_locations.calls.empty());
}
} // namespace
