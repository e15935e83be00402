#include "Game/World/LocationStreaming.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Game/World/AreaSetLocationService.h"
#include "Game/World/Location.h"
#include "GameSystem/World/AreaSetsManager.h"
#include "GameSystem/Resources/ResourceFactory.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "GameSystem/Resources/SarcFile.h"
#include "platform/System/AsyncIo.h"

#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

namespace
{
const CVector3f kOrigin(0.0f, 0.0f, 0.0f);

std::string StreamingArchive()
{
    CSarcWriter writer;
    std::string error;
    std::string file;
    EXPECT_TRUE(writer.Add("a.pfs", "collision", error)) << error;
    EXPECT_TRUE(writer.BuildCompressed(file, 6, error)) << error;
    return file;
}

std::string EntryLabel(const SLocationInfo& entry)
{
    static const char* const kKinds[] = {"global", "requested", "far", "near"};
    return *entry.name + " " + kKinds[entry.kind & 3];
}
} // namespace

// A data folder with packed archives and a streamer of the test's own; the
// streaming makes plain locations on it.
class LocationStreamingTest : public testing::Test
{
protected:
    LocationStreamingTest()
    {
        m_paths.SetMasterRoot(m_folder.Path() + "/");
        CPathManager::SetInstance(&m_paths);
        m_factory.RegisterCreators();
        m_streamer.SetDeliveryBudget(CResourceStreamer::kLoadingDeliveryBudgetUs);
    }
    ~LocationStreamingTest() override { CPathManager::SetInstance(nullptr); }

    void Pack(const std::string& archive) { m_folder.Write(archive + "z", StreamingArchive()); }

    // A world location of the given width around the centre, both variants packed.
    void AddWorldLocation(const std::string& name, float size, float padding = 0.0f)
    {
        const float half = size * 0.5f;
        ASSERT_TRUE(m_streaming.AddLocationInfo(name, CVector3f(-half, -5000.0f, -half),
                                                CVector3f(half, 5000.0f, half), false, padding));
        Pack("Locations/" + name + ".fl");
        Pack("Locations/" + name + ".nl");
    }

    // One frame: the streamer, then the streaming step, noting what started.
    void Frame(const CVector3f& position)
    {
        m_streamer.Update();
        NPlatform::SleepEx(1, true);
        const SLocationInfo* loading = m_streaming.GetLoadingEntry();
        const SLocationInfo* unloading = m_streaming.GetUnloadingEntry();
        m_streaming.UpdateStreaming(position);
        int starts = 0;
        if (const SLocationInfo* entry = m_streaming.GetUnloadingEntry(); entry && entry != unloading)
        {
            m_started.push_back("unload " + EntryLabel(*entry));
            ++starts;
        }
        if (const SLocationInfo* entry = m_streaming.GetLoadingEntry(); entry && entry != loading)
        {
            m_started.push_back("load " + EntryLabel(*entry));
            ++starts;
            CheckLoadStart(*entry, position);
        }
        EXPECT_LE(starts, 1) << "one start a frame";
    }

    // Unloads come first and a near variant needs its far twin.
    void CheckLoadStart(const SLocationInfo& entry, const CVector3f& position)
    {
        for (const SLocationInfo* active : m_streaming.GetActiveList())
            EXPECT_TRUE(active->minimum.x < position.x && position.x < active->maximum.x &&
                        active->minimum.z < position.z && position.z < active->maximum.z)
                << EntryLabel(*active) << " should have been unloaded first";
        if (entry.kind != SLocationInfo::KIND_NEAR)
            return;
        bool farActive = false;
        for (const SLocationInfo* active : m_streaming.GetActiveList())
            farActive |= active->kind == SLocationInfo::KIND_FAR && *active->name == *entry.name;
        EXPECT_TRUE(farActive) << EntryLabel(entry);
    }

    // Frames at position until streaming rests.
    bool Settle(const CVector3f& position, int frames = 20000)
    {
        for (int i = 0; i < frames; ++i)
        {
            Frame(position);
            if (!m_streaming.IsBusy() && m_streamer.IsIdle() && !m_streamer.GetDecompressor().HasStream())
            {
                // A rested step starts nothing more.
                Frame(position);
                if (!m_streaming.IsBusy())
                    return true;
            }
        }
        return false;
    }

    // Frames with the area sets' step after each, as the manager's update
    // runs it, until nothing waits in the service and the world rests.
    bool SettleAreaSets(CGameWorldAreaSetLocations& areaSets)
    {
        for (int i = 0; i < 20000; ++i)
        {
            Frame(kOrigin);
            areaSets.Update();
            if (areaSets.GetWaitingReleaseCount() == 0 && areaSets.GetWaitingReloadCount() == 0)
                return Settle(kOrigin);
        }
        return false;
    }

    std::vector<std::string> TakeStarted() { return std::exchange(m_started, {}); }

    NTest::CTempFolder m_folder;
    NTest::CDiagnostics m_diagnostics;
    CPathManager m_paths;
    CResourceFactory m_factory;
    CResourceStreamer m_streamer;
    std::vector<std::string> m_events;
    CLocationStreaming m_streaming{
        [this](bool nearVariant) { return MakeRef<CLocation>(nearVariant, nullptr, m_streamer); },
        [this](const std::string& event) { m_events.push_back(event); }};
    std::vector<std::string> m_started;
};

TEST_F(LocationStreamingTest, WorldEntriesGetAGrownFarBoxAndANearBoxShrunkWhereItFits)
{
    const CVector3f unboundedMin(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    const CVector3f unboundedMax(FLT_MAX, FLT_MAX, FLT_MAX);
    const struct
    {
        const char* name;
        CVector3f minimum, maximum;
        float padding;
        CVector3f farMin, farMax, nearMin, nearMax;
    } rows[] = {
        {"wide",
         {-1500, -5000, -1500},
         {1500, 5000, 1500},
         100,
         {-1600, -5100, -1600},
         {1600, 5100, 1600},
         {-500, -4000, -500},
         {500, 4000, 500}},
        {"small",
         {-750, -5000, -750},
         {750, 5000, 750},
         0,
         {-750, -5000, -750},
         {750, 5000, 750},
         {-750, -5000, -750},
         {750, 5000, 750}},
        {"open", unboundedMin, {10, 10, 10}, 50, unboundedMin, {10, 10, 10}, unboundedMin, {10, 10, 10}},
    };
    m_streaming.ReserveWorldLocations(std::size(rows));
    for (const auto& row : rows)
    {
        ASSERT_TRUE(m_streaming.AddLocationInfo(row.name, row.minimum, row.maximum, false, row.padding));
        SLocationInfo* nearEntry = nullptr;
        SLocationInfo* farEntry = nullptr;
        ASSERT_TRUE(m_streaming.FindWorldLocation(row.name, &nearEntry, &farEntry));
        ASSERT_TRUE(nearEntry && farEntry);
        EXPECT_EQ(farEntry->minimum, row.farMin) << row.name;
        EXPECT_EQ(farEntry->maximum, row.farMax) << row.name;
        EXPECT_EQ(nearEntry->minimum, row.nearMin) << row.name;
        EXPECT_EQ(nearEntry->maximum, row.nearMax) << row.name;
        EXPECT_EQ(nearEntry->name.get(), farEntry->name.get()) << "the twins share their name";
        EXPECT_TRUE(farEntry->loadRequested && nearEntry->loadRequested);
    }
    // Full: reported, nothing added.
    EXPECT_FALSE(m_streaming.AddLocationInfo("more", kOrigin, CVector3f(1, 1, 1), false, 0));
    EXPECT_TRUE(m_diagnostics.Saw("You've reached the maximum number of location infos: 6"));
    EXPECT_FALSE(m_streaming.FindWorldLocation("more", nullptr, nullptr));
}

TEST_F(LocationStreamingTest, WorldFileSkipsEntriesWithoutAFileAndLeavesNonVectorBoxesUnbounded)
{
    CPropertyContainer file;
    const auto key = [](const char* name) { return CPropertyContainer::MakeKey(name); };
    CPropertyContainer& boxed = file.CreateChild(key("boxed"));
    boxed.SetString(key("file"), "boxed");
    boxed.SetVec3(key("MinWorldPos"), CVector3f(-10, -10, -10));
    boxed.SetVec3(key("MaxWorldPos"), CVector3f(10, 10, 10));
    CPropertyContainer& flat = file.CreateChild(key("flat"));
    flat.SetString(key("file"), "flat");
    flat.SetFloat(key("MinWorldPos"), 3.0f);
    flat.SetVec3(key("MaxWorldPos"), CVector3f(10, 10, 10));
    file.CreateChild(key("nameless")).SetVec3(key("MinWorldPos"), CVector3f(1, 1, 1));
    m_streaming.ReadWorldFile(file);

    EXPECT_EQ(m_streaming.GetWorldCapacity(), 4u);
    ASSERT_EQ(m_streaming.GetWorldList().size(), 4u);
    SLocationInfo* farEntry = nullptr;
    ASSERT_TRUE(m_streaming.FindWorldLocation("flat", nullptr, &farEntry));
    EXPECT_EQ(farEntry->minimum, CVector3f(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    EXPECT_EQ(farEntry->maximum, CVector3f(FLT_MAX, FLT_MAX, FLT_MAX));
    ASSERT_TRUE(m_streaming.FindWorldLocation("boxed", nullptr, &farEntry));
    EXPECT_EQ(farEntry->maximum, CVector3f(10, 10, 10));
}

TEST_F(LocationStreamingTest, FarBoxWhoseNearestFaceIsFartherLoadsFirstAndNearBeatsFar)
{
    m_streaming.ReserveWorldLocations(2);
    AddWorldLocation("ridge", 3000.0f, 200.0f);
    AddWorldLocation("lake", 1500.0f, 200.0f);
    // Only far variants: the ridge's faces are farther from the centre.
    m_streaming.SetNearEnabled(false);
    m_streaming.StartLoadAt(kOrigin);
    ASSERT_NE(m_streaming.GetLoadingEntry(), nullptr);
    EXPECT_EQ(EntryLabel(*m_streaming.GetLoadingEntry()), "ridge far");
    m_streaming.CancelLocationLoad(false);
    EXPECT_EQ(m_streaming.GetLoadingEntry(), nullptr);
    // Near enabled: the lake's near box is preferred, so its far twin goes first.
    m_streaming.SetNearEnabled(true);
    m_streaming.StartLoadAt(kOrigin);
    ASSERT_NE(m_streaming.GetLoadingEntry(), nullptr);
    EXPECT_EQ(EntryLabel(*m_streaming.GetLoadingEntry()), "lake far");
}

TEST_F(LocationStreamingTest, CameraPathStreamsOneStepAFrameUnloadsFirstAndIgnoresHeight)
{
    m_streaming.ReserveWorldLocations(2);
    AddWorldLocation("ridge", 3000.0f, 200.0f);
    AddWorldLocation("lake", 1500.0f, 200.0f);

    ASSERT_TRUE(Settle(kOrigin));
    EXPECT_EQ(TakeStarted(), (std::vector<std::string>{"load lake far", "load lake near", "load ridge far",
                                                       "load ridge near"}));
    EXPECT_TRUE(m_streaming.IsLocationLoaded("ridge"));
    // Far above the boxes: the height changes nothing.
    ASSERT_TRUE(Settle(CVector3f(0.0f, 90000.0f, 0.0f)));
    EXPECT_TRUE(TakeStarted().empty());
    EXPECT_EQ(m_streaming.GetActiveList().size(), 4u);
    // Out of all but the ridge's far box: the later entries unload first.
    ASSERT_TRUE(Settle(CVector3f(1000.0f, 0.0f, 0.0f)));
    EXPECT_EQ(TakeStarted(),
              (std::vector<std::string>{"unload ridge near", "unload lake near", "unload lake far"}));
    ASSERT_EQ(m_streaming.GetActiveList().size(), 1u);
    EXPECT_EQ(EntryLabel(*m_streaming.GetActiveList()[0]), "ridge far");
    EXPECT_FALSE(m_streaming.IsLocationLoaded("lake"));
    // Back at the centre the same locations stream in again.
    ASSERT_TRUE(Settle(CVector3f(0.0f, -90000.0f, 0.0f)));
    EXPECT_EQ(TakeStarted(),
              (std::vector<std::string>{"load lake far", "load lake near", "load ridge near"}));
    EXPECT_EQ(m_events, std::vector<std::string>(7, "__LocationFinishedLoading"));
}

TEST_F(LocationStreamingTest, BrokenOrMissingArchiveMarksItsEntryFailedAndStreamingGoesOn)
{
    m_streaming.ReserveWorldLocations(3);
    m_streaming.SetNearEnabled(false);
    AddWorldLocation("ridge", 1000.0f);
    AddWorldLocation("broken", 3000.0f);
    const std::string whole = StreamingArchive();
    m_folder.Write("Locations/broken.flz", whole.substr(0, whole.size() / 2));
    ASSERT_TRUE(m_streaming.AddLocationInfo("missing", CVector3f(-2000, -1, -2000), CVector3f(2000, 1, 2000),
                                            false, 0.0f));

    ASSERT_TRUE(Settle(kOrigin));
    EXPECT_EQ(TakeStarted(), (std::vector<std::string>{"load broken far", "load ridge far"}));
    SLocationInfo* farEntry = nullptr;
    for (const char* name : {"broken", "missing"})
    {
        ASSERT_TRUE(m_streaming.FindWorldLocation(name, nullptr, &farEntry));
        EXPECT_EQ(farEntry->state, SLocationInfo::STATE_FAILED) << name;
        EXPECT_FALSE(farEntry->location) << name;
    }
    EXPECT_TRUE(m_diagnostics.Saw("Failed to load archive Locations/missing"));
    EXPECT_TRUE(m_diagnostics.Saw("location \"broken\" failed to load"));
    EXPECT_TRUE(m_streaming.IsLocationLoaded("ridge"));
    EXPECT_FALSE(m_streaming.IsLocationLoaded("broken"));
}

TEST_F(LocationStreamingTest, RequestedLocationsLoadDynamicFirstSendTheirEventsAndUnloadOnRequest)
{
    for (const char* name : {"camp", "dyn", "particles"})
        Pack(std::string(name) + ".bl");
    ASSERT_TRUE(m_streaming.RequestGlobalLocation("camp"));
    ASSERT_TRUE(m_streaming.RequestGlobalLocation("particles"));
    ASSERT_TRUE(m_streaming.RequestDynamicLocation("dyn"));
    EXPECT_FALSE(m_streaming.RequestLocation("nowhere"));

    ASSERT_TRUE(Settle(kOrigin));
    // The dynamic one first, then the global list from its end.
    EXPECT_EQ(TakeStarted(), (std::vector<std::string>{"load dyn requested", "load particles requested",
                                                       "load camp requested"}));
    EXPECT_EQ(m_events, (std::vector<std::string>{"__LocationFinishedLoading", "dyn.FinishedLoading",
                                                  "__LocationFinishedLoading", "particles.FinishedLoading",
                                                  "__LocationFinishedLoading", "camp.FinishedLoading"}));
    // Particle data is read once: the location goes again at once.
    EXPECT_FALSE(m_streaming.IsLocationLoaded("particles"));
    EXPECT_TRUE(m_streaming.IsLocationLoaded("camp"));

    // A deferred unload: the entry stays loaded until the streaming step.
    EXPECT_TRUE(m_streaming.RequestUnloadLocation("camp"));
    EXPECT_TRUE(m_streaming.IsLocationLoaded("camp"));
    ASSERT_TRUE(Settle(kOrigin));
    EXPECT_EQ(TakeStarted(), std::vector<std::string>{"unload camp requested"});
    EXPECT_FALSE(m_streaming.IsLocationLoaded("camp"));
    // Its global entry was released and is reused by the next request.
    EXPECT_TRUE(m_streaming.RequestGlobalLocation("lodge"));
    EXPECT_EQ(m_streaming.GetGlobalList().size(), 2u);
    EXPECT_FALSE(m_streaming.RequestUnloadLocation("nowhere"));
}

// Area sets load as requested world locations. A set that replaces another
// is loaded first: the old one goes only once the new one is in (or has
// failed), so the world never lacks both.
TEST_F(LocationStreamingTest, AreaSetLocationsSwapThroughTheWorldNewOneFirst)
{
    for (const char* name : {"West", "East"})
        Pack(std::string("Global/AreaSets/") + name + ".bl");
    CGameWorldAreaSetLocations areaSets(m_streaming);
    const std::string west = "Global\\AreaSets\\West";
    const std::string east = "Global\\AreaSets\\East";
    ASSERT_TRUE(areaSets.LoadLocation(west));
    ASSERT_TRUE(Settle(kOrigin));
    EXPECT_TRUE(m_streaming.IsLocationLoaded(west));
    EXPECT_EQ(m_events.back(), west + ".FinishedLoading");
    TakeStarted();

    ASSERT_TRUE(areaSets.LoadLocation(east));
    areaSets.ReleaseLocation(west);
    EXPECT_EQ(areaSets.GetWaitingReleaseCount(), 1u);
    for (int frame = 0; frame < 20000 && !m_streaming.IsLocationLoaded(east); ++frame)
    {
        Frame(kOrigin);
        areaSets.Update();
        ASSERT_TRUE(m_streaming.IsLocationLoaded(west) || m_streaming.IsLocationLoaded(east));
    }
    ASSERT_TRUE(Settle(kOrigin));
    areaSets.Update();
    ASSERT_TRUE(Settle(kOrigin));
    EXPECT_EQ(TakeStarted(), (std::vector<std::string>{"load " + east + " requested", "unload " + west + " requested"}));
    EXPECT_FALSE(m_streaming.IsLocationLoaded(west));
    EXPECT_TRUE(m_streaming.IsLocationLoaded(east));

    // A set without a file fails in the world, which says so; the release
    // behind it is not held up, and a set asked for again after its release
    // comes back afresh once its old location has gone.
    const std::string middle = "Global\\AreaSets\\Middle";
    EXPECT_TRUE(areaSets.LoadLocation(middle));
    areaSets.ReleaseLocation(east);
    areaSets.LoadLocation(east);
    m_events.clear();
    ASSERT_TRUE(SettleAreaSets(areaSets));
    EXPECT_TRUE(m_streaming.IsLocationLoaded(east));
    EXPECT_EQ(std::count(m_events.begin(), m_events.end(), east + ".FinishedLoading"), 1);
    const std::vector<std::string> started = TakeStarted();
    const auto unload = std::find(started.begin(), started.end(), "unload " + east + " requested");
    EXPECT_NE(unload, started.end());
    EXPECT_NE(std::find(unload, started.end(), "load " + east + " requested"), started.end());
    EXPECT_TRUE(m_diagnostics.Saw("Failed to load archive Global\\AreaSets\\Middle"));
}

// ReloadAll through the world: every set's location is released and read
// again, the general one too, each once, the old location gone first. A set
// that was not loaded comes in; one without a file fails in the world and
// changes none of the manager's lists.
TEST_F(LocationStreamingTest, ReloadAllReadsEveryAreaSetAgainThroughTheWorld)
{
    const std::vector<std::string> names = {"General", "West", "East"};
    for (const std::string& name : names)
        Pack("Global/AreaSets/" + name + ".bl");
    std::vector<SAreaSet> sets(4);
    for (size_t i = 0; i < names.size(); ++i)
        sets[i].name = names[i];
    sets[0].isGeneral = 1;
    sets[3].name = "Missing";
    CGameWorldAreaSetLocations areaSets(m_streaming);
    CAreaSetsManager manager;
    manager.SetAreaSets(sets);
    manager.SetLocationService(&areaSets);
    for (const char* name : {"General", "West"})
        ASSERT_TRUE(areaSets.LoadLocation(CAreaSetsManager::GetLocationPath(name)));
    ASSERT_TRUE(SettleAreaSets(areaSets));
    TakeStarted();
    m_events.clear();

    manager.ReloadAll();
    ASSERT_TRUE(SettleAreaSets(areaSets));
    const std::vector<std::string> started = TakeStarted();
    for (const std::string& name : names)
    {
        const std::string path = CAreaSetsManager::GetLocationPath(name);
        EXPECT_TRUE(m_streaming.IsLocationLoaded(path)) << name;
        EXPECT_EQ(std::count(m_events.begin(), m_events.end(), path + ".FinishedLoading"), 1) << name;
        EXPECT_EQ(std::count(started.begin(), started.end(), "load " + path + " requested"), 1) << name;
        if (name == "East")
            continue;
        const auto unload = std::find(started.begin(), started.end(), "unload " + path + " requested");
        EXPECT_LT(unload - started.begin(),
                  std::find(started.begin(), started.end(), "load " + path + " requested") - started.begin())
            << name;
    }
    EXPECT_TRUE(m_diagnostics.Saw("Failed to load archive Global\\AreaSets\\Missing"));
    ASSERT_EQ(manager.GetAreaSets().size(), 4u);
    EXPECT_EQ(manager.GetAreaSets()[3].name, "Missing");
    EXPECT_TRUE(manager.GetLoadedAreaSets().empty());
}

// A reload in the middle of a swap: a set still loading is not loaded a
// second time beside itself, and a release still waiting is not lost: the
// old location goes before the set is read again.
TEST_F(LocationStreamingTest, AReloadDuringASwapReadsEverySetOnce)
{
    for (const char* name : {"General", "West", "East", "North"})
        Pack(std::string("Global/AreaSets/") + name + ".bl");
    const std::string general = CAreaSetsManager::GetLocationPath("General");
    const std::string west = CAreaSetsManager::GetLocationPath("West");
    const std::string east = CAreaSetsManager::GetLocationPath("East");
    const std::string north = CAreaSetsManager::GetLocationPath("North");
    CGameWorldAreaSetLocations areaSets(m_streaming);
    CAreaSetsManager manager;
    std::vector<SAreaSet> sets(3);
    sets[0].name = "General";
    sets[0].isGeneral = 1;
    sets[1].name = "West";
    sets[2].name = "East";
    manager.SetAreaSets(sets);
    manager.SetLocationService(&areaSets);
    ASSERT_TRUE(areaSets.LoadLocation(general));
    ASSERT_TRUE(SettleAreaSets(areaSets));

    // West's load has started when the first reload comes.
    ASSERT_TRUE(areaSets.LoadLocation(west));
    for (int frame = 0; frame < 100 && !m_streaming.GetLoadingEntry(); ++frame)
        Frame(kOrigin);
    ASSERT_NE(m_streaming.GetLoadingEntry(), nullptr);
    ASSERT_EQ(*m_streaming.GetLoadingEntry()->name, west);
    m_events.clear();
    manager.ReloadAll();
    ASSERT_TRUE(SettleAreaSets(areaSets));
    // West's release waits for North's load when the second one comes.
    ASSERT_TRUE(areaSets.LoadLocation(north));
    areaSets.ReleaseLocation(west);
    ASSERT_EQ(areaSets.GetWaitingReleaseCount(), 1u);
    manager.ReloadAll();
    ASSERT_TRUE(SettleAreaSets(areaSets));

    for (const std::string& path : {general, west, east, north})
    {
        EXPECT_TRUE(m_streaming.IsLocationLoaded(path)) << path;
        const std::deque<SLocationInfo>& global = m_streaming.GetGlobalList();
        EXPECT_EQ(std::count_if(global.begin(), global.end(),
                                [&path](const SLocationInfo& entry) { return entry.HasName(path); }),
                  1)
            << path;
    }
    // Each set read once for each reload.
    for (const std::string& path : {general, west, east})
        EXPECT_EQ(std::count(m_events.begin(), m_events.end(), path + ".FinishedLoading"), 2) << path;
}
