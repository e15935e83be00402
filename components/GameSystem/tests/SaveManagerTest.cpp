// The save manager driven frame by frame against an in-memory device (for
// the result codes a disk seldom gives) and the PC disk in a temporary $HOME.
#include "GameSystem/Saves/SaveManager.h"
#include "Base/EventSystem.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "GameSystem/Game.h"
#include "GameSystem/Input/PCDisk.h"
#include "GameSystem/Input/StorageDevice.h"
#include "GameSystem/Input/StorageDeviceManager.h"
#include "GameSystem/Saves/RestartPoint.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "GameSystem/World/WorldTime.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/FakeTime.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Files in memory; writes answer the code they are told to.
class CSaveTestDevice : public Input::IStorageDevice
{
public:
    // Tests reach into this map from both ends: they plant bytes here for the manager to read and
    // compare what it has written. The keys are the names exactly as the manager passes them.
    std::map<std::string, std::vector<uint8_t>> files;
    // Any value but 0 makes WriteFile return it before the map is touched, so an earlier file
    // keeps its bytes through a failed write.
    int writeResult = 0;
    bool hasRoom = true;

    bool Mount() override { return m_mounted = true; }
    void Unmount() override { m_mounted = false; }
    bool HasRoom(int, uint64_t) const override { return hasRoom; }
    bool IsAvailable() const override { return true; }
    bool IsRemovable() const override { return false; }
    bool IsWriteProtected() const override { return false; }
    bool CanSave() const override { return true; }
    bool CanLoad() const override { return true; }
    bool IsLowOnSpace() const override { return false; }
    uint64_t GetRequiredSpace() const override { return 0; }
    bool NeedsUserSelection() const override { return false; }
    // Reads and clears in one step, so a change is reported once and the next call answers false.
    bool TakeChangedFlag() override { return std::exchange(m_changed, false); }
    uint64_t GetSpaceFigure(uint64_t bytes) const override { return bytes; }
    std::string GetStatusText(int) const override { return {}; }
    int GetStatus(int, int) const override { return 0; }
    void ListFiles(const std::string&, SaveNameList&) override {}
    // Always answers that nothing follows, so a search ends after the one match FindFirst gives.
    int FindNext(std::string&, uint64_t&) override { return 1; }
    void FindClose() override {}

    // A file shorter than the buffer still answers 0, so a caller learns of the cut only from
    // bytesRead: a file of 30000 bytes read into a larger buffer reports 30000. A missing name
    // answers 8 and leaves buffer and bytesRead alone.
    int ReadFile(const std::string& name, void* buffer, size_t size, size_t* bytesRead) override
    {
        const auto found = files.find(name);
        if (found == files.end())
            return 8;
        const size_t count = std::min(size, found->second.size());
        std::copy_n(found->second.begin(), count, static_cast<uint8_t*>(buffer));
        if (bytesRead)
            *bytesRead = count;
        return 0;
    }
    int WriteFile(const std::string& name, const void* header, size_t headerSize, const void* data,
                  size_t dataSize) override
    {
        if (writeResult != 0)
            return writeResult;
        std::vector<uint8_t>& file = files[name];
        const auto* head = static_cast<const uint8_t*>(header);
        const auto* body = static_cast<const uint8_t*>(data);
        // Header and data end up back to back, so the file's size is headerSize + dataSize. The
        // assign drops what an earlier save left under this name.
        file.assign(head, head + headerSize);
        file.insert(file.end(), body, body + dataSize);
        return 0;
    }
    int DeleteFile(const std::string& name) override { return files.erase(name) ? 0 : 1; }
    int FindFirst(const std::string& pattern, std::string& name, uint64_t& size) override
    {
        // Only the text before the first '*' counts. Without a '*' find gives npos and substr
        // keeps the whole pattern, which is then still compared as a prefix, not as a full name.
        const std::string prefix = pattern.substr(0, pattern.find('*'));
        for (const auto& [fileName, bytes] : files)
            if (fileName.compare(0, prefix.size(), prefix) == 0)
            {
                name = fileName;
                size = bytes.size();
                return 0;
            }
        return 1;
    }
};

// A world with one global object and the framework's world time; the player
// lives or not.
class CSaveTestObject : public ISaveObject
{
public:
    int32_t value = 0;
    CSaveObjectInfo info;

    const CSaveObjectInfo* GetSaveObjectInfo() const override { return &info; }
    // The object id pair 77, 0 and the field number 0 have to match those in LoadState, as they
    // are the only link between the two.
    void SaveState(CSaveContainer& container) override
    {
        container.BeginObject(77, 0);
        container.WriteField(0, &value, 4);
        container.EndObject();
    }
    void LoadState(CSaveContainer& container) override
    {
        // When the container has no such object, value keeps what it had, so a test sets it to
        // something else before loading to see the difference.
        if (container.OpenObject(77, 0))
            container.ReadInt32(0, value);
    }
};

// Feeds the save manager what a running game would: the global object, the restart points a test
// has added, and the answers about player and load state that decide whether a save may start.
class CSaveTestWorld : public ISaveWorld
{
public:
    CSaveTestObject global;
    // Not owned. The tests hold the points, so a point destroyed before the world is walked again
    // has to be taken out of this list first.
    std::vector<CRestartPointBase*> points;
    bool hasPlayer = false;
    float health = 100.0f;
    bool inLoad = false;

    void SaveGlobalObjects(CSaveContainer& container) override
    {
        (void)container;
        // The global object is handed to the manager's singleton instead of the container, so this
        // works only while a CSaveManager exists.
        CSaveManager::GetInstance()->SaveObject(global);
    }
    void SaveObjectStates(CSaveContainer& container) override
    {
        for (CRestartPointBase* point : points)
            point->SaveState(container);
    }
    // Restores the global object first and then the points in list order, reading directly from
    // the container without going back through the manager.
    void LoadObjectStates(CSaveContainer& container) override
    {
        global.LoadState(container);
        for (CRestartPointBase* point : points)
            point->LoadState(container);
    }
    // The health is written even without a player; the return value says whether it counts. With
    // hasPlayer false the checkpoint tests still save, while a player with health 0 stops the
    // save.
    bool GetPlayerHealth(float& out) override
    {
        out = health;
        return hasPlayer;
    }
    bool IsInLoadState() const override { return inLoad; }
};

// Puts the manager between fake surroundings: SetUp registers the framework's singletons and
// builds the manager over m_world, Boot lets it find a device, and RunToIdle plays frames until
// its work is done. Results are then read from the device, the diagnostics and the recorded
// events.
class SaveManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The clock counts in microseconds, so every test starts at one second.
        m_clock.Advance(1000000);

        // The four singletons are in place before the manager is built. TearDown destroys the
        // manager and stops the recorder first, while the event system is still registered, and
        // then takes the singletons away in reverse order.
        CEventSystem::SetInstance(&m_events);
        Input::CStorageDeviceManager::SetInstance(&m_storage);
        CWorldTime::SetInstance(&m_time);
        CSettingsManager::SetInstance(&m_settings);
        m_settings.InitializeSystem(nullptr);
        m_manager = std::make_unique<CSaveManager>(&m_world);
        m_world.global.info.flags = CSaveObjectInfo::kGlobal | CSaveObjectInfo::kSaveEnabled;
        // The recorder hears only the events named here. A test that asks Got for another name
        // would find nothing even if the event was sent, so new names have to be added to this
        // list.
        m_recorder.Listen("gui.savemanager.checkpoint.saved gui.savemanager.save.failed "
                          "gui.savemanager.load.failed gui.savemanager.nospaceleft load_game "
                          "gui.storage.notenoughspaceatboot gui.savemanager.storage.lost");
        g_gameState = E_GAME_RUN;
    }
    void TearDown() override
    {
        m_manager.reset();
        m_recorder.Stop();
        CSettingsManager::SetInstance(nullptr);
        CWorldTime::SetInstance(nullptr);
        Input::CStorageDeviceManager::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }

    // Frames until the manager settles in idle (3 seconds pass per frame).
    void RunToIdle()
    {
        // Update comes before the check, so at least one frame runs even if the manager is idle
        // already. The limit of 40 frames is 120 seconds of fake time. FAIL leaves only this
        // function, and the calling test goes on.
        for (int frame = 0; frame < 40; ++frame)
        {
            m_manager->Update();
            m_clock.Advance(3000000);
            if (m_manager->GetState() == CSaveManagerBase::E_IDLE)
                return;
        }
        FAIL() << "still in state " << m_manager->GetState();
    }
    // The device has to be constructed before this call, since the manager looks for one while it
    // starts up. What a test wants seen at boot, such as hasRoom or planted files, must be set by
    // then too.
    void Boot(Input::IStorageDevice& device)
    {
        (void)device; // registered by its construction
        m_manager->InitializeSystem(nullptr);
        RunToIdle();
    }

    // One handle subscribes to the whole list of events, and the incoming channel is turned back
    // into a name by comparing keys, so that tests can ask by plain text.
    struct CRecorder : NEvent::CEventHandler
    {
        CSendEvent handle;
        std::vector<std::string> names;
        std::vector<std::string> all;
        void Listen(const char* text)
        {
            handle.Parse(text);
            handle.Subscribe(this);
            std::string list = text, name;
            // Runs one step past the end so that the last name is stored without a space after it;
            // the end is tested before list[at] is read. For "a b" the names are stored at
            // positions 1 and 3. Empty names from double spaces are skipped.
            for (size_t at = 0; at <= list.size(); ++at)
                if (at == list.size() || list[at] == ' ')
                {
                    if (!name.empty())
                        all.push_back(name);
                    name.clear();
                }
                else
                    name += list[at];
        }
        void Stop() { handle.Unsubscribe(this); }
        void HandleEvent(CEventChannel* channel, void*) override
        {
            for (const std::string& name : all)
                if (channel->GetKey() == CEventChannel::MakeKey(name))
                    names.push_back(name);
        }
        // Names pile up over the whole test, so a test that wants to see only later events clears
        // names first.
        bool Got(const std::string& name) const { return std::count(names.begin(), names.end(), name) > 0; }
    };

    // Members are built in this order and destroyed in reverse, so the temporary home exists
    // before m_root and the managers are made and goes last.
    NTest::CTempHome m_home;
    std::filesystem::path m_root{m_home.Path()};
    NTest::CFakeTime m_clock;
    NTest::CDiagnostics m_diagnostics;
    CEventSystem m_events;
    Input::CStorageDeviceManager m_storage;
    CWorldTime m_time;
    CSettingsManager m_settings;
    CSaveTestWorld m_world;
    CRecorder m_recorder;
    std::unique_ptr<CSaveManager> m_manager;
};

TEST_F(SaveManagerTest, BootSelectsTheDiskReadsTheAutoSlotAndSettles)
{
    CSaveTestDevice device;
    Boot(device);
    EXPECT_EQ(m_manager->GetDevice(), &device);
    EXPECT_TRUE(device.IsMounted());
    // A first run has no settings file: no failure.
    EXPECT_TRUE(m_diagnostics.Saw("Found no settings file"));
    EXPECT_FALSE(m_diagnostics.Saw("FAILED to load settings file"));
    EXPECT_TRUE(m_diagnostics.Saw("Finished parsing meta data from auto save slot"));
    // The figure is twice the 442408 bytes of one slot file.
    EXPECT_TRUE(m_diagnostics.Saw("Checking if there is enough space (884816 bytes)"));
}

TEST_F(SaveManagerTest, NotEnoughSpaceAtBootIsSentWithTheNextStateChange)
{
    CSaveTestDevice device;
    device.hasRoom = false;
    Boot(device);
    EXPECT_TRUE(m_diagnostics.Saw("Not satisfied with free space"));
    // No frame runs between this call and the check, so the event has to be sent by SetState
    // itself, not by a later Update.
    m_manager->SetState(CSaveManagerBase::E_LOADING_CHECKPOINT);
    EXPECT_TRUE(m_recorder.Got("gui.storage.notenoughspaceatboot"));
}

TEST_F(SaveManagerTest, SlotSaveAndLoadRoundTripOnThePcDisk)
{
    Input::CPCDisk disk;
    Boot(disk);
    m_time.timeOfDay = 7.5f;
    m_world.global.value = 4242;
    // The slot number shows up with two digits in the file name: 3 becomes "theTervokSave03.sav".
    m_manager->SetSlot(3);
    m_manager->SaveToContainer();
    RunToIdle();
    ASSERT_TRUE(m_diagnostics.Saw("Saved save game file to device"));
    const std::filesystem::path file = m_root / "Documents" / "theTervok" / "Saves" / "theTervokSave03.sav";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 442408u);

    // Both values are changed after the save, so the checks at the end can pass only if the load
    // brings the old ones back.
    m_time.timeOfDay = 20.0f;
    m_world.global.value = 0;
    m_manager->SetSlot(3);
    m_manager->SetState(CSaveManagerBase::E_LOADING);
    // Set from the moment loading is requested and still set when the manager is idle again; it
    // ends with ApplyLoadedData, which hands the loaded data to the world.
    EXPECT_TRUE(m_manager->IsBusyApplying());
    RunToIdle();
    EXPECT_FALSE(m_manager->HasLoadFailed());
    m_manager->ApplyLoadedData();
    EXPECT_FLOAT_EQ(m_time.timeOfDay, 7.5f);
    EXPECT_EQ(m_world.global.value, 4242);
    EXPECT_FALSE(m_manager->IsBusyApplying());
}

TEST_F(SaveManagerTest, DamagedCutOrMissingSaveIsRefused)
{
    struct SCase
    {
        const char* name;
        size_t size;
        uint32_t tocCount;
        const char* report;
    };
    // A size of 0 means that no file is planted, and a null report that no particular message is
    // expected.
    const SCase cases[] = {
        {"entry count beyond the table", 442408, 5000, "is damaged"},
        {"file cut short", 30000, 0, "is incomplete"},
        // The device says "not found": the load ends instead of waiting on.
        {"file not there", 0, 0, nullptr},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        CSaveTestDevice device;
        // The new manager is built before the assignment destroys the one from SetUp or the
        // previous case, so its constructor runs ahead of the old destructor. Each case thus boots
        // afresh with its own device.
        m_manager = std::make_unique<CSaveManager>(&m_world);
        m_manager->InitializeSystem(nullptr);
        RunToIdle();
        if (test.size > 0)
        {
            std::vector<uint8_t> bytes(test.size, 0);
            // Writes the count as four little-endian bytes right after the 40 bytes of the meta
            // record. 5000 is 0x1388, so byte 40 gets 0x88, byte 41 gets 0x13 and the other two
            // stay 0.
            for (int i = 0; i < 4; ++i)
                bytes[40 + i] = static_cast<uint8_t>(test.tocCount >> (8 * i));
            device.files[CSaveManagerBase::GetSaveName(2)] = bytes;
        }
        // Drops what booting has logged and sent, so the checks below see only this load.
        m_diagnostics.Clear();
        m_recorder.names.clear();
        m_manager->SetSlot(2);
        m_manager->SetState(CSaveManagerBase::E_LOADING);
        RunToIdle();
        EXPECT_TRUE(m_manager->HasLoadFailed());
        if (test.report)
        {
            EXPECT_TRUE(m_diagnostics.Saw(test.report));
        }
        EXPECT_TRUE(m_recorder.Got("gui.savemanager.load.failed"));
        // Unlike a successful load, a failed one leaves nothing waiting to be applied, and calling
        // ApplyLoadedData anyway only gives a message.
        EXPECT_FALSE(m_manager->IsBusyApplying());
        m_manager->ApplyLoadedData();
        EXPECT_TRUE(m_diagnostics.Saw("Trying to apply an uninitialized SaveContainer."));
    }
}

TEST_F(SaveManagerTest, FailedSaveKeepsTheOldFileAndRestoresTheMetaRecord)
{
    CSaveTestDevice device;
    Boot(device);
    m_manager->AutoSave(false);
    RunToIdle();
    const std::vector<uint8_t> saved = device.files[CSaveManagerBase::GetSaveName(0)];
    ASSERT_EQ(saved.size(), 442408u);
    // A copy, because the pointer leads into the manager's live record, which the next save
    // attempt changes.
    std::vector<uint8_t> before(m_manager->GetMetaRecord(0), m_manager->GetMetaRecord(0) + 40);

    struct SCase
    {
        int code;
        const char* event;
    };
    // Code 1 ends in the general failure event and code 5 in the one for a full device.
    for (const SCase& test :
         {SCase{1, "gui.savemanager.save.failed"}, SCase{5, "gui.savemanager.nospaceleft"}})
    {
        device.writeResult = test.code;
        // Without the later time a new record could equal the old one, and the comparison would
        // pass even if nothing had been restored.
        m_clock.Advance(5000000); // a later time of saving
        m_manager->AutoSave(false);
        RunToIdle();
        EXPECT_EQ(std::vector<uint8_t>(m_manager->GetMetaRecord(0), m_manager->GetMetaRecord(0) + 40),
                  before);
        EXPECT_TRUE(m_recorder.Got(test.event)) << test.code;
        EXPECT_EQ(device.files[CSaveManagerBase::GetSaveName(0)], saved);
    }
}

TEST_F(SaveManagerTest, CheckpointSavesRestoresAndSkipsADeadPlayer)
{
    CSaveTestDevice device;
    Boot(device);
    m_time.timeOfDay = 9.0f;
    EXPECT_TRUE(m_manager->SaveCheckpoint());
    EXPECT_TRUE(m_manager->HasCheckpoint());
    m_time.timeOfDay = 15.0f;

    m_manager->HandleEvent(nullptr, nullptr); // no handle of its own: nothing
    // Ties an event name of the test's choice to a load request. Sending it acts at once: the
    // state has changed before any frame runs, and a single Update then completes the load.
    m_manager->SubscribeRequest(CSaveManager::E_REQUEST_LOAD_CHECKPOINT, "test_load_checkpoint");
    CSendEvent::SendMsg("test_load_checkpoint", "", nullptr);
    EXPECT_EQ(m_manager->GetState(), CSaveManagerBase::E_LOADING_CHECKPOINT);
    m_manager->Update();
    EXPECT_EQ(m_manager->GetState(), CSaveManagerBase::E_IDLE);
    EXPECT_TRUE(m_recorder.Got("load_game"));
    EXPECT_TRUE(m_manager->IsBusyApplying());
    m_manager->ApplyLoadedData();
    EXPECT_FLOAT_EQ(m_time.timeOfDay, 9.0f);

    m_world.hasPlayer = true;
    m_world.health = 0.0f;
    // The checkpoint from above has to go, or HasCheckpoint would be true whether or not the dead
    // player's save was skipped.
    m_manager->DiscardCheckpoint();
    m_recorder.names.clear();
    CSendEvent::SendMsg("savemanager_mission_completed", "", nullptr);
    EXPECT_FALSE(m_manager->HasCheckpoint());
    EXPECT_EQ(m_manager->GetState(), CSaveManagerBase::E_IDLE);
    EXPECT_TRUE(m_recorder.names.empty());

    // The same event with a living player both takes the checkpoint and starts writing to the
    // device.
    m_world.health = 50.0f;
    CSendEvent::SendMsg("savemanager_mission_completed", "", nullptr);
    EXPECT_TRUE(m_recorder.Got("gui.savemanager.checkpoint.saved"));
    EXPECT_EQ(m_manager->GetState(), CSaveManagerBase::E_SAVING);
}

TEST_F(SaveManagerTest, SettingsSaveRoundTripsThroughTheSettingsFile)
{
    CSaveTestDevice device;
    Boot(device);
    m_settings.StoreSetting(CSettingsManager::E_SETTING_GAMMA, 77);
    m_manager->StartSavingSettings();
    EXPECT_EQ(m_manager->GetState(), CSaveManagerBase::E_SAVING_SETTINGS);
    RunToIdle();
    // The settings go into a file of their own that has the size of a whole image, however little
    // they fill.
    ASSERT_EQ(device.files["Settings"].size(), size_t{CSaveManagerBase::kImageSize});

    // A different value in between shows that the 77 comes from the file. No ApplyLoadedData is
    // needed here, as a settings load applies itself.
    m_settings.StoreSetting(CSettingsManager::E_SETTING_GAMMA, 10);
    m_manager->StartLoadingSettings(true);
    RunToIdle();
    EXPECT_TRUE(m_diagnostics.Saw("Applied loaded settings."));
    EXPECT_EQ(m_settings.GetSetting(CSettingsManager::E_SETTING_GAMMA), 77);
}

// No frame runs between the calls, so each state seen is the direct answer to a request. A running
// save turns down a settings save and a load asked for with true, while a load with false takes
// over.
TEST_F(SaveManagerTest, SettingsRequestsRespectTheCurrentState)
{
    CSaveTestDevice device;
    Boot(device);
    m_manager->AutoSave(false);
    ASSERT_EQ(m_manager->GetState(), CSaveManagerBase::E_SAVING);
    m_manager->StartSavingSettings();
    EXPECT_EQ(m_manager->GetState(), CSaveManagerBase::E_SAVING);
    m_manager->StartLoadingSettings(true);
    EXPECT_EQ(m_manager->GetState(), CSaveManagerBase::E_SAVING);
    m_manager->StartLoadingSettings(false);
    EXPECT_EQ(m_manager->GetState(), CSaveManagerBase::E_LOADING_SETTINGS);
}

TEST_F(SaveManagerTest, MetaDataPassReadsEverySlotAndFormatsIt)
{
    CSaveTestDevice device;
    std::vector<uint8_t> file(442408, 0);
    // The sum is 7384, or 0x1CD8, stored little-endian from byte 16: 0xD8, then 0x1C, then zeros.
    // It comes back as "02:03:04".
    const uint64_t playSeconds = 2 * 3600 + 3 * 60 + 4;
    for (int i = 0; i < 8; ++i)
        file[16 + i] = static_cast<uint8_t>(playSeconds >> (8 * i));
    // Byte 0 returns as v1 and byte 32 as settingsValue in the checks below.
    file[0] = 5;
    file[32] = 2;
    file[36] = 1;
    device.files[CSaveManagerBase::GetSaveName(4)] = file;
    Boot(device);
    // Slot 7 has no file. Filling its record with nines first shows that the pass clears it, not
    // that it was empty anyway.
    std::fill_n(m_manager->GetMetaRecord(7), 40, uint8_t{9});

    m_manager->SetState(CSaveManagerBase::E_LOADING_META_DATA);
    RunToIdle();
    EXPECT_TRUE(m_manager->IsAllMetaDataLoaded());
    EXPECT_EQ(m_manager->GetMetaRecord(7)[0], 0); // missing file zeroed
    int32_t v1 = 0, v2 = 0, v3 = 0, settingsValue = 0;
    std::string playTime, savedAt;
    ASSERT_TRUE(m_manager->GetSlotMetaData(4, v1, v2, v3, playTime, savedAt, settingsValue));
    EXPECT_EQ(v1, 5);
    EXPECT_EQ(playTime, "02:03:04");
    EXPECT_EQ(settingsValue, 2);
    EXPECT_EQ(savedAt.size(), 19u);
    EXPECT_FALSE(m_manager->GetSlotMetaData(12, v1, v2, v3, playTime, savedAt, settingsValue));
}

// ---------------------------------------------------------------------------

class RestartPointTest : public SaveManagerTest
{
protected:
    // The caller owns the point while the world keeps a plain pointer to it. Points are listed in
    // the order they are made, which the tests use as the load order.
    std::unique_ptr<CRestartPointBase> MakePoint(uint32_t id, bool enabled, const char* events = "")
    {
        CPropertyContainer properties;
        properties.SetInt(MakeKeyFromString("enabled"), enabled ? 1 : 0);
        properties.SetString(MakeKeyFromString("enable_event"), events);
        auto point = std::make_unique<CRestartPointBase>();
        point->SetSaveId(id, 0);
        point->SetProperties(properties);
        m_world.points.push_back(point.get());
        return point;
    }
};

TEST_F(RestartPointTest, LastEnabledPointInLoadOrderIsCurrent)
{
    auto first = MakePoint(1, true);
    auto second = MakePoint(2, true);
    auto third = MakePoint(3, false);
    // Each enabled point makes itself current in PostLoad and disables the one before it, so the
    // second wins; the disabled third changes nothing.
    for (CRestartPointBase* point : m_world.points)
        point->PostLoad();
    EXPECT_EQ(m_manager->GetCurrentRestartPoint(), second.get());
    EXPECT_FALSE(first->IsEnabled());
    EXPECT_TRUE(second->IsEnabled());
    EXPECT_TRUE(m_diagnostics.Saw("hasn't been registered")); // the disabled third
}

TEST_F(RestartPointTest, EnablingEventSavesACheckpointAndTheAutoSlot)
{
    CSaveTestDevice device;
    Boot(device);
    auto first = MakePoint(1, true);
    auto second = MakePoint(2, false, "reached_camp");
    first->PostLoad();

    // The event is handled within this call: the point becomes current, the checkpoint is taken
    // and the auto save is started. Only the writing to slot 0 needs the frames that follow.
    CSendEvent::SendMsg("reached_camp", "", nullptr);
    EXPECT_EQ(m_manager->GetCurrentRestartPoint(), second.get());
    EXPECT_FALSE(first->IsEnabled());
    EXPECT_TRUE(m_recorder.Got("gui.savemanager.checkpoint.saved"));
    ASSERT_EQ(m_manager->GetState(), CSaveManagerBase::E_SAVING);
    RunToIdle();
    ASSERT_EQ(device.files.count(CSaveManagerBase::GetSaveName(0)), 1u);

    // Again while current: saves again, the current point stays.
    device.files.clear();
    CSendEvent::SendMsg("reached_camp", "", nullptr);
    EXPECT_EQ(m_manager->GetCurrentRestartPoint(), second.get());
    RunToIdle();
    EXPECT_EQ(device.files.count(CSaveManagerBase::GetSaveName(0)), 1u);

    // The saved state restores the enabled flags.
    m_manager->SaveCheckpoint();
    // Moves the current point away after the checkpoint was taken, so that the load has something
    // to undo.
    first->SetCurrent(true);
    EXPECT_FALSE(second->IsEnabled());
    m_manager->SetState(CSaveManagerBase::E_LOADING_CHECKPOINT);
    m_manager->Update();
    m_manager->ApplyLoadedData();
    EXPECT_EQ(m_manager->GetCurrentRestartPoint(), second.get());
    EXPECT_FALSE(first->IsEnabled());
}

TEST_F(RestartPointTest, EnablingEventDuringLoadingSavesNothing)
{
    CSaveTestDevice device;
    Boot(device);
    auto point = MakePoint(1, false, "reached_camp");
    // During loading the event still makes the point current, but neither a checkpoint nor an auto
    // save follows.
    m_world.inLoad = true;
    CSendEvent::SendMsg("reached_camp", "", nullptr);
    EXPECT_EQ(m_manager->GetCurrentRestartPoint(), point.get());
    EXPECT_FALSE(m_manager->HasCheckpoint());
    EXPECT_EQ(m_manager->GetState(), CSaveManagerBase::E_IDLE);
}

TEST_F(RestartPointTest, DestroyingPointsLeavesNoDanglingCurrent)
{
    auto disabled = MakePoint(1, false);
    auto enabled = MakePoint(2, true);
    enabled->PostLoad();
    m_diagnostics.Clear();
    // The world's plain pointers are dropped before the points they lead to are destroyed.
    m_world.points.clear();
    disabled.reset();
    EXPECT_TRUE(m_diagnostics.Lines().empty());
    // Destroying the current point has to clear the manager's pointer to it, and without a
    // message.
    enabled.reset();
    EXPECT_EQ(m_manager->GetCurrentRestartPoint(), nullptr);
    EXPECT_TRUE(m_diagnostics.Lines().empty());
}
