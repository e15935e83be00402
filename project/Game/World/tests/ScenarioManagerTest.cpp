#include "Game/World/Scenario/ScenarioManager.h"

#include "Base/EventSystem.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioObject.h"
#include "Game/World/Scenario/ScenarioPackage.h"
#include "ScnPack.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/WaitUntil.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace scenario_manager_test
{
// A service whose downloads copy a prepared package on a thread of their own.
class CFakeScenarioService final : public NScenario::IScenarioService
{
public:
    ~CFakeScenarioService() override { Join(); }
    bool GetScenarios(std::vector<NScenario::SScenarioEntry>& out, int32_t& index) const override
    {
        if (!online)
            return false;
        out = entries;
        index = current;
        return true;
    }
    // The call is counted before it can be refused, so a count of 0 means that the manager did not
    // ask at all.
    bool DownloadFile(const std::string& url, const std::string& path, const DownloadCallback& done) override
    {
        ++downloads;
        if (refuse)
            return false;
        // A worker from an earlier download has to be joined first: assigning to a std::thread
        // that is still joinable terminates the program.
        Join();
        // The strings and the callback are copied, because this call returns before the thread is
        // through. The file is written before done is called, so the package is on disk when the
        // manager hears of it. The thread reads served without a lock; tests set it before they
        // start a download.
        m_worker = std::thread([this, url, path, done] {
            while (hold)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            NScnPack::WriteFile(path, served);
            done(url);
        });
        return true;
    }
    // While hold is true this does not return for a running worker, so a test that sets hold has
    // to clear it before the fixture or the next download joins.
    void Join()
    {
        if (m_worker.joinable())
            m_worker.join();
    }

    bool online = true;
    bool refuse = false;
    std::atomic<bool> hold{false};
    std::vector<NScenario::SScenarioEntry> entries;
    int32_t current = 0;
    std::string served;
    int downloads = 0;

private:
    std::thread m_worker;
};

class CFakeScenarioHost final : public NScenario::IScenarioHost
{
public:
    bool RequestLocation(const std::string& name) override
    {
        requested.push_back(name);
        return true;
    }
    // The answer is true for the most recently requested name alone, so a question before a
    // request or about another location gets false.
    bool IsLocationLoaded(const std::string& name) const override
    {
        return !requested.empty() && requested.back() == name && loaded;
    }
    void UnloadLocation(const std::string& name) override { unloaded.push_back(name); }
    void PostUiEvent(const char* name) override { ui.emplace_back(name); }
    // Goes into the same list as the plain UI events, with the slot in front as in
    // "1:gui_scenario_show_objective", so a test can compare the order of both kinds.
    void SendPresentationEvent(int32_t slot, const char* name) override
    {
        ui.push_back(std::to_string(slot) + ":" + name);
    }
    int32_t GetRunFadeState() const override { return fadeState; }
    void StartScenarioLoad() override { ++loadStarts; }
    void TeleportPlayer(const CVector3f& position) override { teleports.push_back(position); }
    void RespawnPopulations() override { ++respawns; }
    void SetWeatherSeverity(float value) override { severity = value; }

    std::vector<std::string> requested;
    std::vector<std::string> unloaded;
    std::vector<std::string> ui;
    std::vector<CVector3f> teleports;
    bool loaded = false;
    int32_t fadeState = 2;
    int loadStarts = 0;
    int respawns = 0;
    float severity = -1.0f;
};

// A scenario object that counts its starts and stops.
class CCountingScenarioObject final : public CGameObject, public NScenario::IScenarioObject
{
public:
    void OnScenarioStart() override { ++starts; }
    void OnScenarioStop() override { ++stops; }
    int starts = 0;
    int stops = 0;
};

class CPlayerSpawnStandIn final : public CGameObject, public NScenario::IScenarioObject
{
public:
    // The manager tells a player spawn by this class id: once such an object is registered,
    // GetPlayerSpawn returns it.
    const CRtti::TClassId* GetClassId() const override { return &NScenario::ScnPlayerSpawnClassId(); }
    void OnScenarioStart() override {}
    void OnScenarioStop() override {}
};

template <class T> std::shared_ptr<T> MakeScenarioTestObject()
{
    auto object = std::make_shared<T>();
    object->SetSelfPointer(object);
    return object;
}

// A package with the scenario's location and its settings file.
std::string SamplePackage(const std::string& name)
{
    CPropertyContainer root;
    root.CreateChild(CPropertyContainer::MakeKey("settings"))
        .SetFloat(CPropertyContainer::MakeKey("severity"), 0.75f);
    std::string package, error;
    NScnPack::BuildPackage({{"web_" + name + ".blz", "location bytes"}, {"web_" + name + "_inventory.bin", "items"}},
                           package, error);
    return package;
}

int CountUiEvents(const std::vector<std::string>& list, const std::string& item)
{
    return int(std::count(list.begin(), list.end(), item));
}
} // namespace scenario_manager_test
using namespace scenario_manager_test;

class ScenarioManagerTest : public testing::Test
{
protected:
    ScenarioManagerTest()
    {
        CEventSystem::SetInstance(&m_events);
        CPathManager::SetInstance(&m_paths);
        m_paths.SetDirectory(CPathManager::KeyOf("ScenarioDownloadDirectory"), m_root.Path() + "\\Scenarios\\");
        m_loadedEvent.Resubscribe(&m_listener, "scenario.loaded");
        m_startEvent.Resubscribe(&m_listener, "scenario.start");
    }
    ~ScenarioManagerTest() override
    {
        // The worker is joined first, since it writes into the temporary folder and reads the
        // service, and both go away with the fixture. After that the earlier manager and paths are
        // put back.
        m_service.Join();
        NScenario::CScenarioManager::SetInstance(m_previousManager);
        CPathManager::SetInstance(m_previousPaths);
        CEventSystem::SetInstance(nullptr);
    }

    // The checksum is taken from the package passed in, so the entry fits a download when served
    // holds the same bytes. The x of the start position lets a test tell teleport targets apart.
    NScenario::SScenarioEntry Entry(const std::string& name, const std::string& package, float x)
    {
        NScenario::SScenarioEntry entry;
        entry.name = name;
        entry.url = "https://service/files/" + name + ".scn";
        entry.checksum = NScnPack::Crc32(package);
        entry.start = CVector3f(x, 0.0f, 0.0f);
        return entry;
    }

    // The service's entries have to be filled in before this call, since the manager already knows
    // its scenario when it comes back. The caller owns the manager; the instance is a plain
    // pointer to it.
    std::unique_ptr<NScenario::CScenarioManager> MakeManager()
    {
        auto manager = std::make_unique<NScenario::CScenarioManager>(&m_service, &m_host);
        NScenario::CScenarioManager::SetInstance(manager.get());
        EXPECT_TRUE(manager->InitializeSystem(nullptr));
        return manager;
    }

    // Runs RUN frames until the announcement or the limit; the frames run.
    int RunFramesUntilAnnounced(NScenario::CScenarioManager& manager, int limit)
    {
        for (int frame = 1; frame <= limit; ++frame)
        {
            manager.Update();
            if (m_listener.loaded > 0)
                return frame;
        }
        return -1;
    }

    // The constructor registers this folder with backslashes while the expected names have forward
    // slashes, so comparing them also covers the conversion.
    std::string Folder() const { return m_root.Path() + "/Scenarios/"; }

    struct SListener final : NEvent::CEventHandler
    {
        explicit SListener(ScenarioManagerTest* test) : owner(test) {}
        void HandleEvent(CEventChannel* channel, void*) override
        {
            if (owner->m_loadedEvent.Contains(channel))
                ++loaded;
            if (owner->m_startEvent.Contains(channel))
                ++started;
        }
        ScenarioManagerTest* owner = nullptr;
        int loaded = 0;
        int started = 0;
    };

    CEventSystem m_events;
    CPathManager m_paths;
    // Member initializers run before the constructor body, so this and the next member hold the
    // instances from before the fixture put in its own.
    CPathManager* m_previousPaths = CPathManager::GetInstance();
    NScenario::CScenarioManager* m_previousManager = NScenario::CScenarioManager::GetInstance();
    NTest::CTempFolder m_root;
    CFakeScenarioService m_service;
    CFakeScenarioHost m_host;
    CSendEvent m_loadedEvent;
    CSendEvent m_startEvent;
    SListener m_listener{this};
};

// Check, download on the service's thread, CRC check, unpack, load; ten RUN
// frames after the location loaded one "scenario.loaded" starts every live
// registered object once, and a destroyed one is skipped.
TEST_F(ScenarioManagerTest, DownloadsUnpacksLoadsAndAnnouncesTheScenarioOnce)
{
    NTest::CDiagnostics diagnostics;
    m_service.served = SamplePackage("hunt");
    m_service.entries = {Entry("hunt", m_service.served, 5.0f)};
    // Holding the worker makes sure that the first poll meets a download still under way, however
    // fast the thread is.
    m_service.hold = true;
    auto manager = MakeManager();
    ASSERT_TRUE(manager->IsScenarioActive());
    std::string inventory;
    ASSERT_TRUE(manager->GetInventoryFile(inventory));
    EXPECT_EQ(inventory, Folder() + "web_hunt_inventory.bin");

    bool needsDownload = false;
    ASSERT_TRUE(manager->CheckAndDownload(needsDownload));
    EXPECT_TRUE(needsDownload);
    // Still running: the poll succeeds and the flag says wait.
    EXPECT_TRUE(manager->PollDownload());
    EXPECT_TRUE(manager->IsDownloadPending());
    m_service.hold = false;
    // The worker finishes at a moment the test cannot know, so it polls with short sleeps until
    // the flag drops. A poll on the way must not report a failure.
    ASSERT_TRUE(NTest::WaitUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); },
                                 [&] {
                                     EXPECT_TRUE(manager->PollDownload());
                                     return !manager->IsDownloadPending();
                                 },
                                 "the download"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CScenarioManager. Extract OK\n"));
    std::string bytes;
    ASSERT_TRUE(NScnPack::ReadFile(inventory, bytes));
    EXPECT_EQ(bytes, "items");

    manager->LoadScenario();
    EXPECT_EQ(m_host.requested, std::vector<std::string>{Folder() + "web_hunt"});
    auto live = MakeScenarioTestObject<CCountingScenarioObject>();
    auto gone = MakeScenarioTestObject<CCountingScenarioObject>();
    manager->RegisterObject(live, live.get());
    manager->RegisterObject(live, live.get());
    manager->RegisterObject(gone, gone.get());
    CCountingScenarioObject* goneObject = gone.get();
    gone.reset();
    // live was registered twice but counts once; gone is destroyed, yet its entry still counts,
    // which makes 2.
    EXPECT_EQ(manager->GetRegisteredCount(), 2u);

    // Nothing before the location has loaded.
    manager->CheckScenarioLoaded();
    // Frames run before the location is loaded do not shorten the delay: after these 20 the
    // announcement still takes the full kAnnounceFrames.
    EXPECT_EQ(RunFramesUntilAnnounced(*manager, 20), -1);
    m_host.loaded = true;
    manager->CheckScenarioLoaded();
    ASSERT_TRUE(manager->IsScenarioLoaded());
    EXPECT_EQ(RunFramesUntilAnnounced(*manager, 30), NScenario::CScenarioManager::kAnnounceFrames);
    for (int frame = 0; frame < 30; ++frame)
        manager->Update();
    EXPECT_EQ(m_listener.loaded, 1);
    EXPECT_EQ(m_listener.started, 1);
    EXPECT_EQ(live->starts, 1);
    (void)goneObject;

    // A second check finds the package current.
    ASSERT_TRUE(manager->CheckAndDownload(needsDownload));
    EXPECT_FALSE(needsDownload);
    EXPECT_EQ(m_service.downloads, 1);
}

// The announcement also waits for the RUN state's fade to leave its first phase.
TEST_F(ScenarioManagerTest, TheAnnouncementWaitsForTheFade)
{
    m_service.entries = {Entry("hunt", "", 0.0f)};
    auto manager = MakeManager();
    manager->LoadScenario();
    m_host.loaded = true;
    manager->CheckScenarioLoaded();
    m_host.fadeState = 1;
    // Unlike frames before loading, these 40 count towards the delay, so the first frame after the
    // fade moves on announces at once.
    EXPECT_EQ(RunFramesUntilAnnounced(*manager, 40), -1);
    m_host.fadeState = 2;
    EXPECT_EQ(RunFramesUntilAnnounced(*manager, 40), 1);
}

// A download that does not match its checksum is not unpacked; a refused
// download is reported and leaves nothing pending.
TEST_F(ScenarioManagerTest, ACorruptedOrRefusedDownloadIsNotUnpacked)
{
    NTest::CDiagnostics diagnostics;
    const std::string package = SamplePackage("hunt");
    m_service.entries = {Entry("hunt", package, 0.0f)};
    m_service.served = package;
    // Flips one bit in the middle. The length stays right, so the checksum is what gives the
    // damage away.
    m_service.served[package.size() / 2] ^= 0x20;
    auto manager = MakeManager();
    bool needsDownload = false;
    ASSERT_TRUE(manager->CheckAndDownload(needsDownload));
    // Once joined, the worker has written the file and called back, so a single poll gives the
    // final answer and no waiting loop is needed.
    m_service.Join();
    EXPECT_FALSE(manager->PollDownload());
    EXPECT_FALSE(manager->IsDownloadPending());
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CScenarioManager. Extract failed!\n"));
    EXPECT_FALSE(std::filesystem::exists(Folder() + "web_hunt_inventory.bin"));

    m_service.refuse = true;
    EXPECT_FALSE(manager->CheckAndDownload(needsDownload));
    EXPECT_FALSE(manager->IsDownloadPending());
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CScenarioManager. StreamFromUrl FAILED!\n"));
}

// A missing package downloads even when the service names the checksum 0.
TEST_F(ScenarioManagerTest, AMissingPackageAlwaysDownloads)
{
    NScenario::SScenarioEntry entry = Entry("hunt", "", 0.0f);
    // If a file that is not there were taken to have the checksum 0, it would match this entry and
    // the scenario would start without its package.
    entry.checksum = 0;
    m_service.entries = {entry};
    auto manager = MakeManager();
    bool needsDownload = false;
    ASSERT_TRUE(manager->CheckAndDownload(needsDownload));
    EXPECT_TRUE(needsDownload);
    EXPECT_EQ(m_service.downloads, 1);
}

// Without a scenario named (or without a service) nothing is active, no
// file is named and nothing is shown.
TEST_F(ScenarioManagerTest, WithoutAScenarioNothingIsActive)
{
    // In the first round the service gives no answer. In the second it answers with an entry, but
    // the index -1 picks none.
    for (const bool online : {false, true})
    {
        m_service.online = online;
        m_service.entries = {Entry("hunt", "", 0.0f)};
        m_service.current = -1;
        auto manager = MakeManager();
        EXPECT_FALSE(manager->IsScenarioActive());
        std::string file = "untouched";
        EXPECT_FALSE(manager->GetPopulationsFile(file));
        EXPECT_FALSE(manager->GetInventoryFile(file));
        EXPECT_EQ(file, "untouched");
        EXPECT_EQ(manager->GetPlayerSpawn(), nullptr);
        EXPECT_TRUE(manager->GetObjective().empty());
        EXPECT_TRUE(manager->LetsClueTimePass());
        manager->LoadScenario();
        EXPECT_TRUE(m_host.requested.empty());
    }
}

// A name that is not plain never reaches a file name.
TEST_F(ScenarioManagerTest, RefusesScenarioNamesThatAreNotPlain)
{
    // Separators, a colon, dots alone and an empty name are refused, while letters, digits,
    // underscore and hyphen pass. 65 letters are too many, though the letter itself is allowed.
    for (const char* name : {"../x", "a/b", "a\\b", "", "c:x", ".."})
        EXPECT_FALSE(NScenario::IsPlainScenarioName(name)) << name;
    EXPECT_TRUE(NScenario::IsPlainScenarioName("Hunt_01-b"));
    EXPECT_FALSE(NScenario::IsPlainScenarioName(std::string(65, 'a')));
    m_service.entries = {Entry("../../evil", "", 0.0f)};
    auto manager = MakeManager();
    bool needsDownload = false;
    EXPECT_FALSE(manager->CheckAndDownload(needsDownload));
    EXPECT_EQ(m_service.downloads, 0);
    manager->LoadScenario();
    EXPECT_TRUE(m_host.requested.empty());
}

// "scenario.next" moves on: stop, unload, teleport, back to LOAD; on the
// last entry it only moves the index past the end.
TEST_F(ScenarioManagerTest, NextScenarioMovesOnAndStopsAfterTheLast)
{
    const std::string first = SamplePackage("first");
    const std::string second = SamplePackage("second");
    m_service.entries = {Entry("first", first, 1.0f), Entry("second", second, 7.0f)};
    std::filesystem::create_directories(Folder());
    NScnPack::WriteFile(Folder() + "first.scn", first);
    NScnPack::WriteFile(Folder() + "second.scn", second);
    auto manager = MakeManager();
    auto object = MakeScenarioTestObject<CCountingScenarioObject>();
    manager->RegisterObject(object, object.get());
    auto spawn = MakeScenarioTestObject<CPlayerSpawnStandIn>();
    manager->RegisterObject(spawn, spawn.get());
    EXPECT_EQ(manager->GetPlayerSpawn(), spawn.get());
    manager->SetObjective("Find the stag");
    // Counts the entries after the current one: 2 - 0 - 1 = 1 here, 0 after the first step, and 2
    // - 2 - 1 = -1 once the index is past the end.
    EXPECT_EQ(manager->GetNumScenariosLeft(), 1);

    // The message is handled within the call, so the results can be checked at once without an
    // Update in between.
    CSendEvent::SendMsg("scenario.next", "", nullptr);
    EXPECT_EQ(object->stops, 1);
    EXPECT_EQ(m_host.unloaded, std::vector<std::string>{Folder() + "web_first"});
    EXPECT_EQ(manager->GetRegisteredCount(), 0u);
    EXPECT_EQ(manager->GetPlayerSpawn(), nullptr);
    ASSERT_EQ(m_host.teleports.size(), 1u);
    EXPECT_FLOAT_EQ(m_host.teleports[0].x, 7.0f);
    EXPECT_EQ(m_host.loadStarts, 1);
    EXPECT_TRUE(manager->GetObjective().empty());
    EXPECT_EQ(CountUiEvents(m_host.ui, "1:gui_scenario_hide_objective"), 1);
    EXPECT_EQ(m_service.downloads, 0);
    EXPECT_EQ(manager->GetNumScenariosLeft(), 0);
    // The second scenario loads with the populations built again.
    manager->LoadScenario();
    EXPECT_EQ(m_host.respawns, 1);

    CSendEvent::SendMsg("scenario.next", "", nullptr);
    EXPECT_EQ(manager->GetNumScenariosLeft(), -1);
    EXPECT_EQ(m_host.loadStarts, 1);
    EXPECT_EQ(m_host.unloaded.size(), 1u);
}

// One objective set twice shows it, then sets it; an empty one hides it.
// A restart stops and starts the objects and hides the notification, which
// the next frame shows again.
TEST_F(ScenarioManagerTest, ObjectivesNotificationsAndRestart)
{
    m_service.entries = {Entry("hunt", "", 0.0f)};
    auto manager = MakeManager();
    manager->SetObjective("Find the stag");
    manager->SetObjective("Find the stag");
    manager->SetObjective("");
    EXPECT_EQ(m_host.ui, (std::vector<std::string>{"1:gui_scenario_show_objective", "1:gui_scenario_set_objective",
                                                   "1:gui_scenario_hide_objective"}));
    m_host.ui.clear();
    manager->SetPersistentNotification("Stay downwind", "guide", "wind.dds");
    manager->Update();
    manager->Update();
    // Two frames post a single show, so a notification that is already up is not sent again on the
    // next frame.
    EXPECT_EQ(m_host.ui, (std::vector<std::string>{"gui_hide_persistent_notification",
                                                   "gui_show_persistent_notification"}));
    auto object = MakeScenarioTestObject<CCountingScenarioObject>();
    manager->RegisterObject(object, object.get());
    CSendEvent::SendMsg("scenario.complete", "", nullptr);
    EXPECT_FALSE(manager->CanResumeScenario());
    CSendEvent::SendMsg("scenario.restart", "", nullptr);
    EXPECT_EQ(object->stops, 1);
    EXPECT_EQ(object->starts, 1);
    EXPECT_EQ(m_listener.started, 1);
    EXPECT_EQ(manager->GetHideIdentifier(), "_all_");
    manager->Update();
    // The list was cleared before the notification was set, so 2 is the show before the restart
    // plus the one after it.
    EXPECT_EQ(CountUiEvents(m_host.ui, "gui_show_persistent_notification"), 2);
}

// The enable switch of the distance trigger, the message and the target
// indicator: the flag from the node, then the events; a stop clears it
// unless the owner keeps it.
TEST_F(ScenarioManagerTest, TheEnableSwitchFollowsItsEvents)
{
    struct SOwner final : NEvent::CEventHandler
    {
        // The switch is not a handler itself: the owner receives the events and passes the channel
        // on, which is why Read and Unsubscribe are given the owner.
        void HandleEvent(CEventChannel* channel, void*) override { handled = sw.HandleEvent(channel); }
        NScenario::CScnEnableSwitch sw;
        bool handled = false;
    } owner;
    CPropertyContainer node;
    node.SetInt(CPropertyContainer::MakeKey("enabled_from_start"), 1);
    // One property holds several event names separated by a space. The test later fires the
    // second, gate.open, to show that the list is split.
    node.SetString(NScenario::CScnEnableSwitch::kEnableEventKey, "door.open gate.open");
    node.SetString(NScenario::CScnEnableSwitch::kDisableEventKey, "door.shut");
    owner.sw.Read(node, &owner);
    // Reading enabled_from_start switches nothing on yet; the flag takes effect at Start.
    EXPECT_FALSE(owner.sw.IsEnabled());
    owner.sw.Start();
    EXPECT_TRUE(owner.sw.IsEnabled());
    CSendEvent::SendMsg("door.shut", "", nullptr);
    EXPECT_FALSE(owner.sw.IsEnabled());
    CSendEvent::SendMsg("gate.open", "", nullptr);
    EXPECT_TRUE(owner.sw.IsEnabled());
    owner.sw.Stop(true);
    EXPECT_TRUE(owner.sw.IsEnabled());
    owner.sw.Stop(false);
    EXPECT_FALSE(owner.sw.IsEnabled());
    // The owner is a local while the event system belongs to the fixture and lives longer, so the
    // subscriptions are removed before the owner goes out of scope.
    owner.sw.Unsubscribe(&owner);
}
