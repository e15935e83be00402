#pragma once
#include "Base/AppSystem.h"
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSaveContainer;
class CSaveObjectInfo;
class CRestartPointBase;
namespace Input
{
class IStorageDevice;
}

// The part of a game object the save manager reaches: its save settings and
// its state records.
class ISaveObject
{
public:
    virtual ~ISaveObject() = default;
    // Null when the object is not saved.
    virtual const CSaveObjectInfo* GetSaveObjectInfo() const = 0;
    virtual void SaveState(CSaveContainer& container) = 0;
    virtual void LoadState(CSaveContainer& container) = 0;
};

// What the save manager reaches in the world above the framework, handed to
// its constructor; without one only the framework's own records (the world
// time) are written and read, and there is no player.
class ISaveWorld
{
public:
    virtual ~ISaveWorld() = default;
    // Player, world time, weather and difficulty records.
    virtual void SaveGlobalState(CSaveContainer& container);
    virtual void LoadGlobalState(CSaveContainer& container);
    // The further record group written with full saves and checkpoints.
    virtual void SaveExtraState(CSaveContainer& container) { (void)container; }
    virtual void LoadExtraState(CSaveContainer& container) { (void)container; }
    // Every registered object's own state.
    virtual void SaveObjectStates(CSaveContainer& container) { (void)container; }
    virtual void LoadObjectStates(CSaveContainer& container) { (void)container; }
    // Walks the registered objects through CSaveManagerBase::SaveObject.
    virtual void SaveGlobalObjects(CSaveContainer& container) { (void)container; }
    // False without a player.
    virtual bool GetPlayerHealth(float& health)
    {
        (void)health;
        return false;
    }
    virtual bool SetPlayerTransform(const float (&matrix)[16])
    {
        (void)matrix;
        return false;
    }
    // The game's LOAD state is running.
    virtual bool IsInLoadState() const;
};

// Saving and loading through a storage device, one step per frame. Requests
// only change the state; Update performs it and polls the device.
class CSaveManagerBase : public CSingle<CSaveManagerBase>
{
public:
    // Class-scoped: the state names are common words other enums use too.
    enum ESaveState : int32_t
    {
        E_IDLE = 0,
        E_SELECTING_DEVICE = 1,
        E_MOUNTING_DEVICE = 2,
        E_SAVING = 3,
        E_LOADING = 4,
        E_DELETING = 5,
        E_RESERVED_6 = 6,
        E_LOADING_META_DATA = 7,
        E_SAVING_SETTINGS = 8,
        E_LOADING_SETTINGS = 9,
        E_RESERVED_10 = 10,
        E_LOADING_CHECKPOINT = 11,
    };
    static constexpr int32_t kSaveStateCount = 12;

    static constexpr int kSlotCount = 12;
    static constexpr uint32_t kMetaSize = 40;
    static constexpr uint32_t kImageSize = 0x36000;    // one container image
    static constexpr uint32_t kSaveDataSize = 0x6c000; // level and global images
    static constexpr uint32_t kBootSpaceReserve = 0xd8000;
    static constexpr int64_t kHoldMicroseconds = 3000000;

    using TMetaRecord = std::array<uint8_t, kMetaSize>;

    // Not owned; null for the framework's own records only.
    explicit CSaveManagerBase(ISaveWorld* world = nullptr);
    ~CSaveManagerBase() override;
    CSaveManagerBase(const CSaveManagerBase&) = delete;
    CSaveManagerBase& operator=(const CSaveManagerBase&) = delete;

    virtual void StartSavingSettings() = 0;
    virtual void StartLoadingSettings(bool onlyWhenIdle) = 0;
    virtual void Unused(int value) = 0;
    // Values 1 to 3, the play time "hh:mm:ss", the time of saving and the
    // settings value of a slot; false for a slot outside 0..11.
    virtual bool GetSlotMetaData(int slot, int32_t& value1, int32_t& value2, int32_t& value3,
                                 std::string& playTime, std::string& savedAt,
                                 int32_t& settingsValue) const = 0;
    virtual void ClearMetaData() = 0;
    virtual void EnterState(int32_t state);
    virtual void ExitState(int32_t state);
    virtual void OnStorageLost() = 0;
    virtual void OnStorageWarning() = 0;
    virtual void OnFileDeleted() = 0;
    virtual void OnSaveFailed(int code) = 0;
    virtual void OnSaveSucceeded() = 0;
    virtual void OnLoadFailed() = 0;
    virtual void OnDeleteFailed() = 0;
    virtual void OnNotEnoughSpaceAtBoot() = 0;
    virtual void OnCheckpointSaved() = 0;
    virtual void OnCheckpointLoaded() = 0;
    virtual void OnNoSettingsFile() = 0;
    virtual void ScanSaveSlots() = 0;
    virtual bool IsStorageCheckAllowed() const = 0;
    virtual bool ShouldSaveObject(const CSaveObjectInfo& info) const = 0;
    virtual void ApplyLoadedSettings() = 0;
    virtual void OnSaveGameLoaded() = 0;
    // Null outside slots 0..11.
    virtual uint8_t* GetMetaRecord(int slot) = 0;
    virtual uint32_t GetMetaSize() const = 0;

    void Update();
    void SaveToContainer();
    bool SaveCheckpoint();
    bool LoadCheckpoint();
    void DiscardCheckpoint();
    void ApplyLoadedData();
    void SaveObject(ISaveObject& object);
    void LoadObject(ISaveObject& object);
    void SetState(int32_t state);
    int64_t GetElapsedMicroseconds() const;

    int32_t GetState() const { return m_state; }
    int GetSlot() const { return m_slot; }
    void SetSlot(int slot) { m_slot = slot; }
    // Not owned; null restores the framework's own.
    ISaveWorld& GetWorld() const { return *m_world; }
    Input::IStorageDevice* GetDevice() const { return m_device; }

    CSaveContainer& GetLevelContainer() { return *m_levelContainer; }
    CSaveContainer& GetGlobalContainer() { return *m_globalContainer; }
    const CSaveContainer* GetCurrentContainer() const { return m_currentContainer; }

    bool IsBusyApplying() const { return m_busyApplying; }
    // Asks the loading state to go back to the state it came from.
    bool IsReturnToPreviousState() const { return m_returnToPreviousState; }
    void SetReturnToPreviousState(bool on) { m_returnToPreviousState = on; }
    bool HasCheckpoint() const { return m_checkpointPresent; }
    bool HasLoadFailed() const { return m_loadFailed; }
    bool IsAllMetaDataLoaded() const { return m_allMetaDataLoaded; }
    void SetFullSave(bool fullSave) { m_fullSave = fullSave; }
    void SetStorageLost(bool lost) { m_storageLostPending = lost; }

    // "theTervokSave%.2d.sav".
    static std::string GetSaveName(int slot);

protected:
    void RestartTiming();
    bool IsHoldOver() const { return GetElapsedMicroseconds() >= kHoldMicroseconds; }
    void SetPendingEvent(const char* name) { m_pendingEvent = name; }
    const std::string& GetPendingEvent() const { return m_pendingEvent; }
    void ClearPendingEvent() { m_pendingEvent.clear(); }
    static void SendEvent(const char* name);

    void StepSelectingDevice();
    void StepMountingDevice();
    void StepSaving();
    void StepLoading();
    void StepDeleting();
    void StepLoadingMetaData();
    void StepSavingSettings();
    void StepLoadingSettings();
    void StepIdle();
    void RequestAutoSaveMetaData();
    void CheckBootSpace();

    int32_t m_state = E_IDLE;
    int64_t m_frequency = 1;
    int64_t m_timingStart = 0;
    const CSaveContainer* m_currentContainer = nullptr;
    std::unique_ptr<CSaveContainer> m_settingsContainer;
    int m_slot = 0;
    Input::IStorageDevice* m_device = nullptr;
    std::vector<Input::IStorageDevice*> m_devices;
    std::string m_pendingEvent;
    std::unique_ptr<CSaveContainer> m_levelContainer;
    std::unique_ptr<CSaveContainer> m_globalContainer;
    std::string m_fileName;
    std::vector<uint8_t> m_request;
    ISaveWorld* m_world;

    bool m_busyApplying = false;
    bool m_returnToPreviousState = false;
    bool m_fullSave = false;
    bool m_checkpointPresent = false;
    bool m_writeFinished = false;
    bool m_deleteFinished = false;
    bool m_allMetaDataLoaded = false;
    bool m_autoSaveMetaOnly = false;
    bool m_loadFailed = false;
    bool m_deviceStatus = false;
    bool m_storageLostPending = false;
    bool m_deviceChosen = false;
    bool m_bootSpaceChecked = false;
};

// The game's save manager: the slots' meta data, the GUI events and the
// hooks into the world and the settings manager.
class CSaveManager : public CSaveManagerBase,
                     public IAppSystem,
                     public NEvent::CEventHandler,
                     public CSingle<CSaveManager>
{
public:
    // The request handles, in the order the handler tests them.
    enum ERequest
    {
        E_REQUEST_AUTO_SAVE = 0,
        E_REQUEST_LOAD_AUTO_SAVE,
        E_REQUEST_CHECKPOINT_SAVE,
        E_REQUEST_LOAD_CHECKPOINT,
        E_REQUEST_SAVE_SETTINGS,
        E_REQUEST_LOAD_SETTINGS,
        E_REQUEST_MISSION_COMPLETED,
        E_REQUEST_COUNT
    };

    using CSingle<CSaveManager>::GetInstance;
    using CSingle<CSaveManager>::SetInstance;

    explicit CSaveManager(ISaveWorld* world = nullptr);
    ~CSaveManager() override;

    const char* GetName() const override { return "CSaveManager"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;
    void HandleEvent(CEventChannel* channel, void* data) override;
    // The request names other than the mission's are subscribed by the game.
    void SubscribeRequest(ERequest request, const char* names);

    // The automatic save; the checkpoint variant first saves a checkpoint and
    // does nothing while the player is dead.
    void AutoSave(bool withCheckpoint);
    void LoadAutoSave();

    void StartSavingSettings() override;
    void StartLoadingSettings(bool onlyWhenIdle) override;
    void Unused(int value) override { (void)value; }
    bool GetSlotMetaData(int slot, int32_t& value1, int32_t& value2, int32_t& value3, std::string& playTime,
                         std::string& savedAt, int32_t& settingsValue) const override;
    void ClearMetaData() override;
    void EnterState(int32_t state) override;
    void ExitState(int32_t state) override;
    void OnStorageLost() override;
    void OnStorageWarning() override;
    void OnFileDeleted() override;
    void OnSaveFailed(int code) override;
    void OnSaveSucceeded() override;
    void OnLoadFailed() override;
    void OnDeleteFailed() override;
    void OnNotEnoughSpaceAtBoot() override;
    void OnCheckpointSaved() override;
    void OnCheckpointLoaded() override;
    void OnNoSettingsFile() override {}
    void ScanSaveSlots() override;
    bool IsStorageCheckAllowed() const override;
    bool ShouldSaveObject(const CSaveObjectInfo& info) const override;
    void ApplyLoadedSettings() override;
    void OnSaveGameLoaded() override;
    uint8_t* GetMetaRecord(int slot) override;
    uint32_t GetMetaSize() const override { return kMetaSize; }

    CRestartPointBase* GetCurrentRestartPoint() const { return m_restartPoint; }
    void SetCurrentRestartPoint(CRestartPointBase* point) { m_restartPoint = point; }

private:
    CSendEvent m_requests[E_REQUEST_COUNT];
    CRestartPointBase* m_restartPoint = nullptr;
    std::array<TMetaRecord, kSlotCount> m_meta{};
    TMetaRecord m_metaBackup{};
    bool m_hasMetaBackup = false;
};
