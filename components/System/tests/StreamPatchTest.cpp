#include "LandscapeTestSupport.h"
#include "TerrainTool.h"

#include "Base/Vector.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "System/Landscape/Patch.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "platform/System/AsyncIo.h"
#include "platform/System/Time.h"
#include "platform/Window/Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <unistd.h>
#include <utility>

namespace
{
using Cell = std::pair<int, int>;

// A graphics engine on the software rasteriser and a texture manager.
struct SGraphicsForTextures
{
    SGraphicsForTextures()
    {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        NPlatform::ResetWindows();
        NGraphicsEngine::g_displaySettings = NGraphicsEngine::SDisplaySettings();
        NGraphicsEngine::g_displaySettings.fullscreen = 0;
        NGraphicsEngine::g_displaySettings.windowedWidth = 32;
        NGraphicsEngine::g_displaySettings.windowedHeight = 32;
        NGraphicsEngine::CCameraManager::SetInstance(cameras.get());
        started = engine->InitializeSystem(nullptr);
        NGraphicsEngine::CTextureManager::SetInstance(textures.get());
    }
    ~SGraphicsForTextures()
    {
        textures.reset();
        engine.reset();
        NGraphicsEngine::CCameraManager::SetInstance(nullptr);
        cameras.reset();
        NPlatform::ResetWindows();
    }
    std::unique_ptr<NGraphicsEngine::CCameraManager> cameras =
        std::make_unique<NGraphicsEngine::CCameraManager>();
    std::unique_ptr<NGraphicsEngine::CGraphicsEnginePC_D3D> engine =
        std::make_unique<NGraphicsEngine::CGraphicsEnginePC_D3D>();
    bool started = false;
    std::unique_ptr<NGraphicsEngine::CTextureManager> textures =
        std::make_unique<NGraphicsEngine::CTextureManager>();
};

class StreamPatchTest : public testing::Test
{
protected:
    ~StreamPatchTest() override { SLandscapeParts::FlushStreamer(); }

    std::set<Cell> Pending() const
    {
        std::set<Cell> cells;
        for (int s = 0; s < NPatchGrid::kRingSlots; ++s)
        {
            const CStreamTerrainPatch& slot = m_parts.manager->GetSlotAt(s);
            if (slot.pending)
                cells.insert({slot.pendingX, slot.pendingZ});
        }
        return cells;
    }
    // Every pending request arrives (as if the files had been read).
    void Arrive()
    {
        for (int s = 0; s < NPatchGrid::kRingSlots; ++s)
        {
            CStreamTerrainPatch& slot = m_parts.manager->GetSlotAt(s);
            if (!slot.pending)
                continue;
            slot.x = slot.pendingX;
            slot.z = slot.pendingZ;
            slot.pending = false;
        }
    }
    static std::set<Cell> Square(int x0, int z0)
    {
        std::set<Cell> cells;
        for (int z = z0; z < z0 + 8; ++z)
            for (int x = x0; x < x0 + 8; ++x)
                cells.insert({x, z});
        return cells;
    }

    CLandscapeDiagnostics m_diagnostics;
    SLandscapeParts m_parts;
};

TEST_F(StreamPatchTest, WindowFollowsTheCameraClampedIntoTheWorld)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        CVector3f camera;
        int x0, z0;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, 28, 28},            // the world's centre
        {{-16384.0f, 0.0f, 0.0f}, 0, 28},        // the low edge: never negative
        {{1e9f, 0.0f, -1e9f}, 56, 0},            // far outside
        {{nan, 0.0f, 16383.9f}, 0, 56},          // NaN goes to an edge, not to garbage
        {{-15872.0f + 1.0f, 0.0f, 0.0f}, 0, 28}, // patch 1: still clamped to 4
    };
    for (const auto& c : cases)
    {
        SLandscapeParts parts;
        parts.manager->Update(c.camera);
        std::set<Cell> pending;
        for (int s = 0; s < NPatchGrid::kRingSlots; ++s)
            pending.insert({parts.manager->GetSlotAt(s).pendingX, parts.manager->GetSlotAt(s).pendingZ});
        EXPECT_EQ(pending, Square(c.x0, c.z0)) << c.camera.x << ", " << c.camera.z;
        EXPECT_EQ(parts.manager->GetWindowX(), c.x0);
    }
}

TEST_F(StreamPatchTest, MovingOnePatchAsksForTheEightPatchesOfTheNewColumnOnly)
{
    m_parts.manager->Update({256.0f, 0.0f, 0.0f});
    EXPECT_EQ(Pending().size(), 64u);
    // Asked again while pending: nothing new.
    m_parts.manager->Update({256.0f, 0.0f, 0.0f});
    EXPECT_EQ(Pending().size(), 64u);
    Arrive();
    EXPECT_TRUE(m_parts.manager->IsWindowResident());

    m_parts.manager->Update({768.0f, 0.0f, 0.0f});
    std::set<Cell> column;
    for (int z = 28; z < 36; ++z)
        column.insert({36, z});
    EXPECT_EQ(Pending(), column);
    EXPECT_FALSE(m_parts.manager->IsWindowResident());
    // The slots being refilled still hold the patches that left, but no longer count as resident.
    EXPECT_EQ(m_parts.manager->GetSlot(36, 30).x, 28);
    EXPECT_FALSE(m_parts.manager->IsPatchResident(28, 30));
}

TEST_F(StreamPatchTest, WindowStaysWhileTheViewSwaysAcrossABorder)
{
    // The world's centre is a patch corner: x = 0 starts patch 32.
    const float margin = CStreamPatchManager::kWindowMargin;
    const struct
    {
        float x;
        int x0;        // window after the move
        size_t asked;  // patches asked for by it
    } steps[] = {
        {0.01f, 28, 64},             // first placement: the view's own patch
        {-0.5f * margin, 28, 0},     // a sway back over the border: nothing read
        {-1.5f * margin, 27, 8},     // past the margin: the column moves
        {0.5f * margin, 27, 0},      // and stays on the way back too
        {1.5f * margin, 28, 8},
        {768.0f, 29, 8},             // into the next patch: the window follows at once
    };
    for (const auto& step : steps)
    {
        m_parts.manager->Update({step.x, 0.0f, 0.0f});
        EXPECT_EQ(m_parts.manager->GetWindowX(), step.x0) << step.x;
        EXPECT_EQ(m_parts.manager->GetWindowZ(), 28) << step.x;
        EXPECT_EQ(Pending().size(), step.asked) << step.x;
        Arrive();
    }
    // At the world's edge the clamped window does not move either way.
    SLandscapeParts edge;
    edge.manager->Update({-16384.0f + 4.0f * 512.0f - 0.5f * margin, 0.0f, 0.0f});
    EXPECT_EQ(edge.manager->GetWindowX(), 0);
    edge.manager->Update({-16384.0f + 5.0f * 512.0f + 1.5f * margin, 0.0f, 0.0f});
    EXPECT_EQ(edge.manager->GetWindowX(), 1);
}

// While the window waits past a border, the render ring of patch-sized cells
// waits with it: centred on the view's own patch it would ask for a column
// that is never streamed in, and the ring would never complete.
TEST_F(StreamPatchTest, RenderPatchesKeepToTheWindowWhileItWaits)
{
    m_parts.manager->Update({0.01f, 0.0f, 0.01f});
    Arrive();
    const CVector3f view(-0.5f * CStreamPatchManager::kWindowMargin, 2.0f, 0.01f);
    m_parts.manager->Update(view);
    ASSERT_TRUE(Pending().empty());
    NGraphicsEngine::CCamera camera;
    CMatrix4f world;
    world.SetTranslation(view);
    camera.SetAspect(1.0f);
    camera.SetWorld(world);
    camera.Update();
    CPatchManager patches;
    for (int frame = 0; frame < 200 && !patches.IsIdle(); ++frame)
    {
        patches.Update(camera);
        patches.FinishUpdate();
    }
    EXPECT_TRUE(patches.IsIdle());
    EXPECT_EQ(patches.GetStoredCellX(9), 32);
    EXPECT_EQ(patches.GetStoredCellX(8), CPatchManager::CameraCell(8, view.x));
}

// Records the order in which Update visits the window's cells.
class CVisitOrder final : public CStreamPatchManager
{
public:
    CVisitOrder() : CStreamPatchManager("") {}
    CStreamTerrainPatch& GetSlot(int px, int pz) override
    {
        visits.push_back({px, pz});
        // Resident already: nothing is asked of the streamer.
        m_slot.x = px;
        m_slot.z = pz;
        return m_slot;
    }
    bool ReadGlobalData() override { return true; }

    std::vector<Cell> visits;

private:
    CStreamTerrainPatch m_slot;
};

TEST(StreamPatchOrder, WindowIsVisitedInRingsNearestFirst)
{
    CVisitOrder order;
    order.Update({0.0f, 0.0f, 0.0f});
    ASSERT_EQ(order.visits.size(), 64u);
    const std::vector<Cell> ring1(order.visits.begin(), order.visits.begin() + 4);
    EXPECT_EQ(ring1, (std::vector<Cell>{{32, 31}, {32, 32}, {31, 32}, {31, 31}}));
    EXPECT_EQ(std::set<Cell>(order.visits.begin(), order.visits.end()).size(), 64u);
    // Ring k holds the cells whose offset from the corner point reaches k.
    int previousRing = 1;
    for (const Cell& c : order.visits)
    {
        const int dx = c.first - 32;
        const int dz = c.second - 32;
        const int ring = std::max({dx + 1, -dx, dz + 1, -dz});
        EXPECT_GE(ring, previousRing);
        previousRing = ring;
    }
}

TEST_F(StreamPatchTest, RequestNamesAndResidency)
{
    int px = -1;
    int pz = -1;
    ASSERT_TRUE(NPatchFile::ParseRequestName("0731", px, pz));
    EXPECT_EQ(Cell(px, pz), Cell(7, 31));
    EXPECT_EQ(NPatchFile::GetRequestName(7, 31), "0731");
    EXPECT_FALSE(NPatchFile::ParseRequestName("07x1", px, pz));
    EXPECT_FALSE(NPatchFile::ParseRequestName("07311", px, pz));
    EXPECT_EQ(NPatchFile::GetFileName("Data\\Terrain\\", 7, 31), "Data\\Terrain\\terrain_win32_07_31.dat");

    // Outside the world counts as loaded; inside, only what the slot holds.
    EXPECT_TRUE(IsPatchLoaded({-17000.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(IsPatchLoaded({0.0f, 0.0f, 16384.0f}));
    EXPECT_TRUE(IsPatchLoaded({std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f}));
    EXPECT_FALSE(IsPatchLoaded({0.0f, 0.0f, 0.0f}));
    m_parts.manager->GetSlot(32, 32).x = 32;
    m_parts.manager->GetSlot(32, 32).z = 32;
    EXPECT_TRUE(IsPatchLoaded({10.0f, 0.0f, 10.0f}));
}

TEST_F(StreamPatchTest, ArrivedPatchFillsEveryHandlerOfItsSlot)
{
    CStreamTerrainPatch& slot = m_parts.manager->GetSlot(30, 33);
    slot.LoadASync(30, 33);
    const std::vector<uint8_t> file = NTerrainTool::BuildPatchFile(30, 33);
    ASSERT_TRUE(slot.ResourceCreated("3033", file.data(), static_cast<uint32_t>(file.size())));
    EXPECT_FALSE(slot.pending);
    EXPECT_TRUE(m_parts.manager->IsPatchResident(30, 33));

    const int s = NPatchGrid::RingSlot(30, 33);
    const CTerrainMapStreamPatchGame& record = m_parts.map->GetPatch(s);
    EXPECT_EQ(Cell(record.x, record.z), Cell(30, 33));
    const float x0 = -16384.0f + 512.0f * 30;
    const float z0 = -16384.0f + 512.0f * 33;
    EXPECT_EQ(record.Height(2, 2), NTerrainTool::HeightCodeAt(x0, z0));
    EXPECT_EQ(record.Height(0, 131), NTerrainTool::HeightCodeAt(x0 - 8.0f, z0 + 516.0f));
    EXPECT_EQ(m_parts.zones->GetPatch(s).zone[5 + 64 * 9], NTerrainTool::ZoneByte(30, 33, 5, 9));
    EXPECT_EQ(m_parts.mapTexture->GetTexture(30, 33), nullptr) << "no texture manager, no map texture";
    EXPECT_FALSE(m_parts.data->GetPatch(s).GetNode(8, 3).IsEmpty());
}

// The map texture arrives through the texture manager.
TEST(MapTextureTest, PatchTextureComesFromTheTextureManager)
{
    SGraphicsForTextures graphics;
    ASSERT_TRUE(graphics.started);
    {
        SLandscapeParts parts;
        CStreamTerrainPatch& slot = parts.manager->GetSlot(30, 33);
        slot.LoadASync(30, 33);
        const std::vector<uint8_t> file = NTerrainTool::BuildPatchFile(30, 33);
        ASSERT_TRUE(slot.ResourceCreated("3033", file.data(), static_cast<uint32_t>(file.size())));
        const std::shared_ptr<NGraphicsEngine::ITextureBase> texture = parts.mapTexture->GetTexture(30, 33);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetWidth(), 32u);
        EXPECT_EQ(texture->GetName(), "CMapTexture::CMapTextureStreamPatch::m_Texture");
    }
}

TEST_F(StreamPatchTest, DamagedPatchIsReportedOnceAndLeavesTheSlotAsItWas)
{
    const std::vector<uint8_t> good = NTerrainTool::BuildPatchFile(30, 33);
    const int s = NPatchGrid::RingSlot(30, 33);
    std::vector<std::vector<uint8_t>> damaged;
    damaged.emplace_back(good.begin(), good.begin() + 3);     // not even the first word
    damaged.emplace_back(good.begin(), good.begin() + 60000); // cut inside the textures
    damaged.emplace_back(good.begin(), good.end() - 1);       // cut in the last word
    std::vector<uint8_t> hostile = good;
    hostile[52284] = 0xFF; // the first texture's byte count: far beyond the file
    hostile[52287] = 0x7F;
    damaged.push_back(hostile);
    std::vector<uint8_t> hugeTree = good;
    const uint32_t meshStart = 4 + 52276 + 4 + 12684 + 4 + 4228 + 4 + 4228 + 4 + 4;
    hugeTree[meshStart + 1] = 0x40; // a node of 16384 + bits
    damaged.push_back(hugeTree);

    for (const std::vector<uint8_t>& bytes : damaged)
    {
        CStreamTerrainPatch& slot = m_parts.manager->GetSlot(30, 33);
        slot.LoadASync(30, 33);
        EXPECT_TRUE(slot.ResourceCreated("3033", bytes.data(), static_cast<uint32_t>(bytes.size())));
        EXPECT_FALSE(slot.pending) << "asked again on the next update";
        EXPECT_EQ(slot.x, -1);
        EXPECT_EQ(m_parts.map->GetPatch(s).x, -1);
        EXPECT_EQ(m_parts.zones->GetPatch(s).x, -1);
    }
    EXPECT_EQ(m_diagnostics.Count("terrain_win32_30_33.dat': "), 1u);
}

TEST_F(StreamPatchTest, EveryCutIsRefusedAndNoCorruptionReadsPastTheFile)
{
    const std::vector<uint8_t> good = NTerrainTool::BuildPatchFile(29, 30);
    SPatchFileLayout layout;
    std::string reason;
    ASSERT_TRUE(NPatchFile::Split(good.data(), static_cast<uint32_t>(good.size()), layout, reason)) << reason;
    for (uint32_t size = 0; size < good.size(); ++size)
        ASSERT_FALSE(NPatchFile::Split(good.data(), size, layout, reason)) << size;

    // Every byte count and bit count the file holds, bit by bit corrupted:
    // refused, or read within the file (the sanitizer builds check the second).
    std::vector<uint32_t> counts;
    uint32_t at = layout.sections[E_SECTION_TERRAIN_TEXTURE].offset;
    for (int t = 0; t < 5; ++t)
    {
        counts.push_back(at);
        at += 4 + (good[at] | good[at + 1] << 8 | good[at + 2] << 16) + (t == 2 || t == 3 ? 4 : 0);
    }
    at = layout.sections[E_SECTION_TERRAIN_DATA].offset;
    for (int n = 0; n < NPatchFile::kMeshNodesPerPatch; ++n)
    {
        counts.push_back(at);
        ASSERT_TRUE(STerrainMeshData::Measure(good.data(), static_cast<uint32_t>(good.size()), at, false));
    }
    CStreamTerrainPatch& slot = m_parts.manager->GetSlot(29, 30);
    for (size_t f = 0; f < counts.size(); ++f)
        // A bit count's low five bits do not change its word count, so not its length.
        for (uint32_t bit = f < 5 ? 0 : 5; bit < 32; ++bit)
        {
            const uint32_t field = counts[f];
            std::vector<uint8_t> bytes = good;
            bytes[field + bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            EXPECT_FALSE(slot.OnPatchData(29, 30, bytes.data(), static_cast<uint32_t>(bytes.size())))
                << field << " bit " << bit;
        }
}

TEST_F(StreamPatchTest, PatchOfAnotherRequestIsNotTaken)
{
    CStreamTerrainPatch& slot = m_parts.manager->GetSlot(30, 33);
    slot.LoadASync(30, 33);
    const std::vector<uint8_t> file = NTerrainTool::BuildPatchFile(30, 33);
    EXPECT_TRUE(slot.ResourceCreated("xx33", file.data(), static_cast<uint32_t>(file.size())));
    EXPECT_EQ(slot.x, -1);
    slot.LoadASync(30, 33);
    EXPECT_TRUE(slot.ResourceCreated("3034", file.data(), static_cast<uint32_t>(file.size())));
    EXPECT_EQ(slot.x, -1);
}

// Patch files on disk, read through the resource streamer.
class StreamPatchFilesTest : public testing::Test
{
protected:
    StreamPatchFilesTest()
    {
        m_root = std::filesystem::temp_directory_path() / ("tervok-patches-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "Terrain");
        m_manager = std::make_unique<CStreamPatchManagerInstance>(m_root.string() + "/");
        m_map = std::make_unique<CTerrainMap>(m_manager.get(), nullptr);
    }
    ~StreamPatchFilesTest() override
    {
        SLandscapeParts::FlushStreamer();
        std::filesystem::remove_all(m_root);
    }
    void WritePatch(int px, int pz)
    {
        const std::vector<uint8_t> bytes = NTerrainTool::BuildPatchFile(px, pz);
        std::ofstream(m_root / "Terrain" / NPatchFile::GetFileName("", px, pz), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path m_root;
    std::unique_ptr<CStreamPatchManagerInstance> m_manager;
    std::unique_ptr<CTerrainMap> m_map;
};

TEST_F(StreamPatchFilesTest, StreamedPatchBecomesResidentAndAClearedQueueAsksAgain)
{
    WritePatch(30, 33);
    CStreamTerrainPatch& slot = m_manager->GetSlot(30, 33);
    slot.LoadASync(30, 33);
    // The loading state clears the streamer's queues: the slot must not wait forever.
    CResourceStreamer::GetInstance()->ClearQueues();
    EXPECT_FALSE(slot.pending);

    slot.LoadASync(30, 33);
    CResourceStreamer& streamer = *CResourceStreamer::GetInstance();
    streamer.SetDeliveryBudget(CResourceStreamer::kLoadingDeliveryBudgetUs);
    for (int i = 0; i < 2000 && slot.pending; ++i)
    {
        streamer.Update();
        NPlatform::SleepEx(1, true);
    }
    EXPECT_TRUE(m_manager->IsPatchResident(30, 33));
    const float x = -16384.0f + 512.0f * 30 + 100.0f;
    const float z = -16384.0f + 512.0f * 33 + 36.0f;
    EXPECT_FLOAT_EQ(m_map->GetTerrainGridHeight({x, 0.0f, z}),
                    NTerrainTool::HeightCodeAt(x, z) * NTerrainMap::kHeightUnit);
}

TEST_F(StreamPatchFilesTest, WorldFileWithAndWithoutVersionTag)
{
    CTerrainData data(m_manager.get());
    std::vector<uint8_t> world = NTerrainTool::BuildWorldFile();
    world[4] = 9; // version 9
    const auto write = [&](const std::vector<uint8_t>& bytes) {
        std::ofstream(m_root / "Terrain" / "Terrain_Win32.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    write(world);
    ASSERT_TRUE(m_manager->ReadGlobalData());
    EXPECT_EQ(m_manager->GetVersion(), 9);
    EXPECT_TRUE(data.IsGlobalDataLoaded());
    EXPECT_EQ(m_map->GetGlobalHeight(3, 5),
              NTerrainTool::HeightCodeAt(-16384.0f + 3 * 64.0f, -16384.0f + 5 * 64.0f));

    // Without the tag the file is read from byte 0 and the version stays.
    CStreamPatchManagerInstance plain(m_root.string() + "/");
    CTerrainMap plainMap(&plain, nullptr);
    write(std::vector<uint8_t>(world.begin() + 8, world.end()));
    ASSERT_TRUE(plain.ReadGlobalData());
    EXPECT_EQ(plain.GetVersion(), CStreamPatchManager::kDefaultVersion);
    EXPECT_EQ(plainMap.GetGlobalHeight(3, 5), m_map->GetGlobalHeight(3, 5));

    // A short file keeps the heights that arrived; its meshes are not loaded.
    write(std::vector<uint8_t>(world.begin(), world.begin() + 8 + 1000));
    EXPECT_FALSE(m_manager->ReadGlobalData());
    EXPECT_FALSE(data.IsGlobalDataLoaded());
}

} // namespace
