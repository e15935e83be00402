/*
 * Runs saving and loading as a state machine that Update moves on by one step per call. SetState
 * calls ExitState, which frees the file buffer, and EnterState, which sizes or fills the next one;
 * a step then repeats its device call until the result is final. Game state travels through the
 * level and global containers, whose images are copied to and from that buffer. At startup the
 * chain is device selection, mounting, settings, the meta data of slot 0, then idle.
 * m_busyApplying holds back SaveObject and LoadObject from the start of a load until
 * ApplyLoadedData.
 */
#include "GameSystem/Saves/SaveManager.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/Matrix.h"
#include "Base/Profiler.h"
#include "GameSystem/Game.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "GameSystem/Input/StorageDevice.h"
#include "GameSystem/Input/StorageDeviceManager.h"
#include "GameSystem/Saves/RestartPoint.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "GameSystem/World/WorldTime.h"
#include "platform/System/Time.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
const char* const kSavePrefix = "theTervokSave";
const char* const kSettingsName = "Settings";
const int kDifficultyIndex = CSettingsManager::E_SETTING_DIFFICULTY;
// A file result that a step does not handle means "not finished": the step returns and makes the
// same call on the next Update.
const uint32_t kStatusReady = 0, kStatusFailed = 1, kStatusNoSpace = 5, kStatusNotFound = 8;
const int kDeviceIdle = 1, kDeviceWarning = 9;

// Meta record fields.
const size_t kMetaValue1 = 0, kMetaCleared = 4, kMetaValue2 = 8, kMetaValue3 = 12;
// Play time and save time take 8 bytes each, the other values 4, and the used mark is the single
// byte at 36.
const size_t kMetaPlayTime = 16, kMetaSavedAt = 24, kMetaSettings = 32, kMetaUsed = 36;

int32_t GetMetaInt32(const uint8_t* record, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(record[at + i]) << (8 * i);
    return static_cast<int32_t>(value);
}

uint64_t GetMetaUInt64(const uint8_t* record, size_t at)
{
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(record[at + i]) << (8 * i);
    return value;
}

void PutMetaBytes(uint8_t* record, size_t at, uint64_t value, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        record[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

double ToSeconds(int64_t microseconds) { return static_cast<double>(microseconds) / 1000000.0; }

// The image is the table block followed by the data block.
void CopySaveImage(const CSaveContainer& container, uint8_t* out)
{
    std::memcpy(out, container.GetTocBuffer(), CSaveContainer::kTocCapacity);
    std::memcpy(out + CSaveContainer::kTocCapacity, container.GetDataBuffer(), CSaveContainer::kDataCapacity);
}

// The settings record's 4-byte fields in the order written: the further
// values repeat ids of the table, so the order matters.
bool ReadSettingsRecord(const CSaveContainer& container, std::vector<CSettingsManager::SSaveField>& fields)
{
    const uint64_t key = CSettingsManager::GetSaveKey();
    const CSaveContainer::STocEntry* entry = nullptr;
    // The loop does not stop at a match, so with several entries of this key the last one counts.
    for (const CSaveContainer::STocEntry& candidate : container.GetEntries())
        if (candidate.keyLow == static_cast<uint32_t>(key) &&
            candidate.keyHigh == static_cast<uint32_t>(key >> 32))
            entry = &candidate;
    if (!entry)
        return false;
    const uint8_t* data = container.GetDataBuffer();
    const size_t end = std::min<size_t>(size_t{entry->offset} + entry->size, CSaveContainer::kDataCapacity);
    size_t at = entry->offset;
    // The raw records are walked because FindField gives only one field per id and would lose the
    // repeated ones. Each record moves the position on by 6 plus its length, so a 4-byte field
    // takes 10 bytes. Fields of other lengths are stepped over.
    while (at + CSaveContainer::kFieldHeaderSize <= end)
    {
        const uint32_t id = static_cast<uint32_t>(GetMetaInt32(data + at, 0) & 0xffff);
        const uint32_t length = static_cast<uint32_t>(GetMetaInt32(data + at + 2, 0));
        at += CSaveContainer::kFieldHeaderSize;
        if (length > end - at)
            break;
        if (length == 4)
            fields.push_back({id, GetMetaInt32(data + at, 0)});
        at += length;
    }
    return true;
}

// Takes the place of a world when the constructor is given none, so m_world can be used without a
// null check.
ISaveWorld g_frameworkWorld;
} // namespace

// ---------------------------------------------------------------------------
// The framework's own world: the world time is the only record it owns.

void ISaveWorld::SaveGlobalState(CSaveContainer& container)
{
    if (const CWorldTime* time = CWorldTime::GetInstance())
        time->Save(container);
}

void ISaveWorld::LoadGlobalState(CSaveContainer& container)
{
    if (CWorldTime* time = CWorldTime::GetInstance())
        time->Load(container);
}

bool ISaveWorld::IsInLoadState() const { return g_gameState == E_GAME_LOAD; }

// ---------------------------------------------------------------------------

CSaveManagerBase::CSaveManagerBase(ISaveWorld* world)
    : m_frequency(NPlatform::QueryPerformanceFrequency()),
      m_timingStart(NPlatform::QueryPerformanceCounter()),
      m_levelContainer(std::make_unique<CSaveContainer>()),
      m_globalContainer(std::make_unique<CSaveContainer>()), m_world(world ? world : &g_frameworkWorld)
{
    // The frequency is a divisor in GetElapsedMicroseconds, so it must not be zero.
    if (m_frequency <= 0)
        m_frequency = 1;
}

CSaveManagerBase::~CSaveManagerBase() = default;

std::string CSaveManagerBase::GetSaveName(int slot)
{
    char name[64];
    // The slot is padded to two digits: slot 3 gives theTervokSave03.sav. ScanSaveSlots builds its
    // search pattern from the same prefix and padding, so the two must change together.
    std::snprintf(name, sizeof(name), "%s%.2d.sav", kSavePrefix, slot);
    return name;
}

void CSaveManagerBase::RestartTiming() { m_timingStart = NPlatform::QueryPerformanceCounter(); }

int64_t CSaveManagerBase::GetElapsedMicroseconds() const
{
    const int64_t now = NPlatform::QueryPerformanceCounter();
    // A counter that has gone backwards is reported as a very long time, about 4,295 seconds,
    // rather than as a negative one.
    if (now < m_timingStart)
        return 0xffffffff;
    // Multiplying before dividing keeps the fraction: 5,000,000 ticks at 10,000,000 per second
    // give 500,000 microseconds.
    return (now - m_timingStart) * 1000000 / m_frequency;
}

void CSaveManagerBase::SendEvent(const char* name) { CSendEvent::SendMsg(name, "", nullptr); }

void CSaveManagerBase::SetState(int32_t state)
{
    // Setting the state already held does nothing: no exit or entry work runs and no buffer is
    // made anew.
    if (state == m_state)
        return;
    if (state < 0 || state >= kSaveStateCount)
    {
        DebugPrintf("SaveManager: Trying to set a state that isn't recognized.");
        return;
    }
    // The old state's buffer is released while m_state still holds the old value. m_state is then
    // changed before EnterState, so event handlers run from there see the new state.
    ExitState(m_state);
    m_state = state;
    EnterState(state);
}

void CSaveManagerBase::EnterState(int32_t state)
{
    switch (state)
    {
    case E_IDLE:
        CheckBootSpace();
        break;
    case E_SAVING:
        // The buffer is a snapshot, level image first and global image behind it. Both tables must
        // have been written with WriteTOC beforehand, since the copy takes the table bytes and not
        // the entry list.
        m_request.assign(kSaveDataSize, 0);
        CopySaveImage(*m_levelContainer, m_request.data());
        CopySaveImage(*m_globalContainer, m_request.data() + kImageSize);
        m_fileName = GetSaveName(m_slot);
        m_writeFinished = false;
        break;
    case E_LOADING:
        // From here SaveObject and LoadObject do nothing, so objects do not exchange state with
        // containers that are about to be replaced. A failed read clears the flag, a good one
        // leaves that to ApplyLoadedData.
        m_busyApplying = true;
        DiscardCheckpoint();
        RestartTiming();
        // Unlike the buffer for saving, this one has room for the meta record, which stands in
        // front of the two images in the file.
        m_request.assign(GetMetaSize() + kSaveDataSize, 0);
        m_fileName = GetSaveName(m_slot);
        break;
    case E_DELETING:
        m_fileName = GetSaveName(m_slot);
        m_deleteFinished = false;
        break;
    case E_LOADING_META_DATA:
        m_request.assign(GetMetaSize(), 0);
        // Reading starts at slot 0, the automatic slot, so a read of that slot alone can stop
        // after the first file.
        m_slot = 0;
        m_fileName = GetSaveName(0);
        RestartTiming();
        break;
    case E_SAVING_SETTINGS:
        m_fileName = kSettingsName;
        m_request.assign(kImageSize, 0);
        // The settings container must be filled and its table written before this state is set;
        // without a container the image stays all zero.
        if (m_settingsContainer)
            CopySaveImage(*m_settingsContainer, m_request.data());
        m_writeFinished = false;
        break;
    case E_LOADING_SETTINGS:
        DiscardCheckpoint();
        RestartTiming();
        m_fileName = kSettingsName;
        m_request.assign(GetMetaSize() + kImageSize, 0);
        break;
    default:
        break;
    }
}

void CSaveManagerBase::ExitState(int32_t state)
{
    switch (state)
    {
    case E_SAVING:
    case E_LOADING:
    case E_LOADING_META_DATA:
    case E_SAVING_SETTINGS:
    case E_LOADING_SETTINGS:
        // clear alone would keep the memory, so shrink_to_fit asks for it to be given back. A step
        // must be done with m_request before it calls SetState.
        m_request.clear();
        m_request.shrink_to_fit();
        break;
    default:
        if (state >= kSaveStateCount)
            DebugPrintf("SaveManager: Trying to exit a state that isn't recognized.");
        break;
    }
}

void CSaveManagerBase::CheckBootSpace()
{
    // Entering idle happens often, but the check is made once, on the first entry with a device
    // chosen. The flag is set before the check, so a shortage is reported one time only.
    if (m_bootSpaceChecked || !m_device)
        return;
    m_bootSpaceChecked = true;
    const uint64_t required = 2 * GetMetaSize() + kBootSpaceReserve;
    DebugPrintf(
        "SaveManager: Checking if there is enough space (%i bytes) on storage device to run this title.\n",
        static_cast<int>(m_device->GetSpaceFigure(required)));
    if (m_device->HasRoom(0, required))
        return;
    DebugPrintf(
        "SaveManager: Not satisfied with free space on storage device. Asking user to reboot and free up "
        "some space.\n");
    OnNotEnoughSpaceAtBoot();
}

void CSaveManagerBase::Update()
{
    PROFILE_SCOPE("CSaveManagerBase::Update", "GAME");
    switch (m_state)
    {
    case E_IDLE:
        StepIdle();
        break;
    case E_SELECTING_DEVICE:
        StepSelectingDevice();
        break;
    case E_MOUNTING_DEVICE:
        StepMountingDevice();
        break;
    case E_SAVING:
        StepSaving();
        break;
    case E_LOADING:
        StepLoading();
        break;
    case E_DELETING:
        StepDeleting();
        break;
    case E_LOADING_META_DATA:
        StepLoadingMetaData();
        break;
    case E_SAVING_SETTINGS:
        StepSavingSettings();
        break;
    case E_LOADING_SETTINGS:
        StepLoadingSettings();
        break;
    case E_LOADING_CHECKPOINT:
        // The event goes out after LoadCheckpoint has already put the manager back to idle.
        if (LoadCheckpoint())
            OnCheckpointLoaded();
        break;
    default:
        break;
    }
}

void CSaveManagerBase::StepIdle()
{
    // The loss stays pending until the check is allowed, which CSaveManager refuses while the
    // world is loading.
    if (!m_storageLostPending || !IsStorageCheckAllowed())
        return;
    m_storageLostPending = false;
    OnStorageLost();
}

void CSaveManagerBase::StepSelectingDevice()
{
    if (!m_device)
    {
        if (Input::CInputDeviceManager* input = Input::CInputDeviceManager::GetInstance())
            input->CreateDevices();
        if (Input::CStorageDeviceManager* storage = Input::CStorageDeviceManager::GetInstance())
            m_devices = storage->GetDevices();
        if (m_devices.empty())
        {
            SetState(E_IDLE);
            return;
        }
        // The first device in the list is taken without asking; later visits to this state keep it
        // and only look at its status.
        m_device = m_devices.front();
        m_deviceChosen = true;
        m_device->TakeChangedFlag();
    }
    switch (m_device->GetStatus(0, 0))
    {
    case kStatusReady:
        m_deviceStatus = false;
        SetState(E_MOUNTING_DEVICE);
        break;
    case kDeviceIdle:
        SetState(E_IDLE);
        break;
    case kDeviceWarning:
        SetState(E_IDLE);
        OnStorageWarning();
        break;
    default:
        // Another status leaves the state unchanged, so the device is asked again on the next
        // Update.
        break;
    }
}

void CSaveManagerBase::StepMountingDevice()
{
    if (!m_device)
    {
        SetState(E_SELECTING_DEVICE);
        return;
    }
    if (!m_device->IsMounted())
        m_device->Mount();
    // If the device is not mounted at once, the step stays here and tries again on the next
    // Update.
    if (!m_device->IsMounted())
        return;
    ScanSaveSlots();
    // The state is still E_MOUNTING_DEVICE, so the idle check has to be switched off with false.
    StartLoadingSettings(false);
}

void CSaveManagerBase::StepSaving()
{
    if (!m_device)
    {
        SetState(E_IDLE);
        return;
    }
    // m_writeFinished keeps the file from being written again on each Update while the state waits
    // for IsHoldOver.
    if (!m_writeFinished && !m_request.empty())
    {
        const int result = m_device->WriteFile(m_fileName, GetMetaRecord(m_slot), GetMetaSize(),
                                               m_request.data(), kSaveDataSize);
        if (result == kStatusReady)
        {
            OnSaveSucceeded();
            DebugPrintf("SaveManager: Saved save game file to device, took %f secs.\n",
                        ToSeconds(GetElapsedMicroseconds()));
        }
        else if (result == kStatusFailed || result == kStatusNoSpace)
        {
            // This runs before the change to idle, so an event that it leaves pending is sent when
            // idle is entered.
            OnSaveFailed(result);
            DebugPrintf("SaveManager: FAILED to save save game file to device!\n");
        }
        else
            return;
        m_writeFinished = true;
    }
    if (IsHoldOver())
        SetState(E_IDLE);
}

void CSaveManagerBase::StepLoading()
{
    if (!m_device || m_request.empty())
    {
        DebugPrintf("SaveManager: Trying to load without a device or buffer.");
        SetState(E_IDLE);
        return;
    }
    size_t bytesRead = 0;
    const int result =
        m_device->ReadFile(m_fileName, m_request.data(), GetMetaSize() + kSaveDataSize, &bytesRead);
    if (result != kStatusReady && result != kStatusFailed && result != kStatusNotFound)
        return;
    const uint8_t* images = m_request.data() + GetMetaSize();
    // LoadImage would accept a zeroed table as a good one with no objects, so a short file has to
    // be caught by its length here.
    bool loaded = result == kStatusReady;
    // A cut-off file would be read partly from the empty buffer.
    if (loaded && bytesRead < GetMetaSize() + kSaveDataSize)
    {
        DebugPrintf("SaveManager: Save game file \"%s\" is incomplete; refused.\n", m_fileName.c_str());
        loaded = false;
    }
    // If either image is refused, both containers are cleared, so that level state from this file
    // is not combined with older or missing global state.
    if (loaded && (!m_levelContainer->LoadImage(images, kImageSize) ||
                   !m_globalContainer->LoadImage(images + kImageSize, kImageSize)))
    {
        DebugPrintf("SaveManager: Save game file \"%s\" is damaged; refused.\n", m_fileName.c_str());
        m_levelContainer->Clear();
        m_globalContainer->Clear();
        loaded = false;
    }
    if (!loaded)
    {
        m_loadFailed = true;
        // Nothing will be applied after a failure, so the block on SaveObject and LoadObject is
        // lifted here.
        m_busyApplying = false;
        OnLoadFailed();
        SetState(E_IDLE);
        return;
    }
    m_loadFailed = false;
    DebugPrintf("SaveManager: Loaded save game file from device, took %f secs.\n",
                ToSeconds(GetElapsedMicroseconds()));
    // OnSaveGameLoaded and ApplyLoadedData both give up without a current container, so it is set
    // before the call. m_busyApplying stays set, since the objects get their state only in
    // ApplyLoadedData.
    m_currentContainer = m_levelContainer.get();
    OnSaveGameLoaded();
    SetState(E_IDLE);
}

void CSaveManagerBase::StepDeleting()
{
    if (!m_device)
    {
        SetState(E_IDLE);
        return;
    }
    if (!m_deleteFinished)
    {
        const int result = m_device->DeleteFile(m_fileName);
        if (result == kStatusFailed)
        {
            OnDeleteFailed();
            DebugPrintf("SaveManager: FAILED to delete file from device!\n");
            SetState(E_IDLE);
            return;
        }
        if (result != kStatusReady)
            return;
        DebugPrintf("SaveManager: Deleted file from device, took %f secs.\n",
                    ToSeconds(GetElapsedMicroseconds()));
        // The slot's meta record is wiped only now that the device has confirmed the deletion.
        // m_deleteFinished then stops a second delete while the state waits for IsHoldOver.
        OnFileDeleted();
        m_deleteFinished = true;
    }
    if (IsHoldOver())
        SetState(E_IDLE);
}

void CSaveManagerBase::StepLoadingMetaData()
{
    if (!m_device || m_request.size() < GetMetaSize())
    {
        SetState(E_IDLE);
        return;
    }
    const int result = m_device->ReadFile(m_fileName, m_request.data(), GetMetaSize());
    // The record is fetched by m_slot, which moves on by one for each file read. A missing or
    // unreadable file zeroes the record, so the slot shows as unused.
    uint8_t* record = GetMetaRecord(m_slot);
    if (result == kStatusReady)
        std::memcpy(record, m_request.data(), GetMetaSize());
    else if (result == kStatusFailed || result == kStatusNotFound)
        std::memset(record, 0, GetMetaSize());
    else
        return;

    // The startup chain needs slot 0 only, so it ends here with m_allMetaDataLoaded still false
    // and the other slots unread.
    if (m_autoSaveMetaOnly)
    {
        DebugPrintf("SaveManager: Finished parsing meta data from auto save slot, took %f secs.\n",
                    ToSeconds(GetElapsedMicroseconds()));
        m_autoSaveMetaOnly = false;
        SetState(E_IDLE);
        return;
    }
    if (++m_slot < kSlotCount)
    {
        m_fileName = GetSaveName(m_slot);
        // Emptied so that nothing of the previous slot's record is left in the buffer for the next
        // file.
        std::fill(m_request.begin(), m_request.end(), uint8_t{0});
        return;
    }
    DebugPrintf("SaveManager: Finished parsing meta data from save files, took %f secs.\n",
                ToSeconds(GetElapsedMicroseconds()));
    m_allMetaDataLoaded = true;
    SetState(E_IDLE);
}

void CSaveManagerBase::StepSavingSettings()
{
    if (!m_device)
    {
        m_settingsContainer.reset();
        SetState(E_IDLE);
        return;
    }
    if (!m_writeFinished && !m_request.empty())
    {
        // The settings file has no meta record: null and 0 are passed, and the image starts at the
        // file's first byte.
        const int result = m_device->WriteFile(kSettingsName, nullptr, 0, m_request.data(), kImageSize);
        if (result == kStatusReady)
            DebugPrintf("SaveManager: Saved settings file to device, took %f secs.\n",
                        ToSeconds(GetElapsedMicroseconds()));
        else if (result == kStatusFailed)
            DebugPrintf("SaveManager: FAILED to save settings file to device!\n");
        else
            return;
        // The write is settled, well or badly, and the container is no longer needed. While the
        // device is still busy the return above keeps it.
        m_settingsContainer.reset();
        m_writeFinished = true;
    }
    if (IsHoldOver())
        SetState(E_IDLE);
}

void CSaveManagerBase::StepLoadingSettings()
{
    if (!m_device || m_request.empty())
    {
        DebugPrintf("SaveManager: Trying to load without a device or buffer.");
        m_settingsContainer.reset();
        SetState(E_IDLE);
        return;
    }
    size_t bytesRead = 0;
    const int result =
        m_device->ReadFile(kSettingsName, m_request.data(), GetMetaSize() + kImageSize, &bytesRead);
    if (result == kStatusReady)
    {
        DebugPrintf("SaveManager: Loaded settings file from device, took %f secs.\n",
                    ToSeconds(GetElapsedMicroseconds()));
        // The read asks for room beyond the image, but a settings file holds only the image, so
        // kImageSize bytes are enough. LoadImage then checks the table before a value is applied.
        if (m_settingsContainer && bytesRead >= kImageSize &&
            m_settingsContainer->LoadImage(m_request.data(), kImageSize))
            ApplyLoadedSettings();
        else
            DebugPrintf("SaveManager: Settings file is damaged; the current settings stay.\n");
    }
    else if (result == kStatusNotFound)
    {
        OnNoSettingsFile();
        DebugPrintf("SaveManager: Found no settings file\n");
    }
    else if (result == kStatusFailed)
        DebugPrintf("SaveManager: FAILED to load settings file from device!\n");
    else
        return;
    m_settingsContainer.reset();
    // Reached after a good, damaged, missing or failed read alike, so the startup chain goes on
    // without settings. The call needs the state to be E_LOADING_SETTINGS still, which is why
    // there is no SetState before it.
    RequestAutoSaveMetaData();
}

void CSaveManagerBase::RequestAutoSaveMetaData()
{
    if (m_state != E_LOADING_SETTINGS)
    {
        DebugPrintf(
            "SaveManager: Attempted to load auto-save meta data while not in E_LOADING_SETTINGS state. "
            "Bailing out.\n");
        return;
    }
    if (m_allMetaDataLoaded)
    {
        DebugPrintf("SaveManager: Attempted to load meta data though it is already loaded.\n");
        // Nothing left to read: settle rather than read the settings again.
        SetState(E_IDLE);
        return;
    }
    // Set before the state change, so the step already knows that it has to stop after slot 0.
    m_autoSaveMetaOnly = true;
    SetState(E_LOADING_META_DATA);
}

void CSaveManagerBase::SaveToContainer()
{
    // A full save builds the level container anew. Otherwise its objects stay, and writing one
    // again patches its matching fields in place. The global container is not cleared here in
    // either case.
    if (m_fullSave)
        m_levelContainer->Clear();
    m_checkpointPresent = false;
    RestartTiming();
    m_world->SaveGlobalObjects(*m_globalContainer);
    m_world->SaveGlobalState(*m_levelContainer);
    if (m_fullSave)
        m_world->SaveExtraState(*m_levelContainer);
    // Both tables must be written before E_SAVING is entered, because EnterState copies the
    // buffers at that moment.
    m_levelContainer->WriteTOC();
    m_globalContainer->WriteTOC();
    DebugPrintf("SaveManager: Saved to container, %d bytes used, took %f secs.\n",
                static_cast<int>(m_levelContainer->GetDataUsed() + m_globalContainer->GetDataUsed()),
                ToSeconds(GetElapsedMicroseconds()));
    SetState(E_SAVING);
    // Restarted so that the time reported by StepSaving covers the file write and not the
    // collecting above.
    RestartTiming();
}

bool CSaveManagerBase::SaveCheckpoint()
{
    // A checkpoint lives in the level container alone and replaces what was there. Starting empty
    // makes each object a new entry, so fields may differ in length from those of the last
    // checkpoint.
    m_levelContainer->Clear();
    m_checkpointPresent = false;
    m_world->SaveGlobalState(*m_levelContainer);
    m_world->SaveExtraState(*m_levelContainer);
    m_world->SaveObjectStates(*m_levelContainer);
    m_levelContainer->WriteTOC();
    m_checkpointPresent = true;
    DebugPrintf("Checkpoint Saved.");
    return true;
}

bool CSaveManagerBase::LoadCheckpoint()
{
    m_currentContainer = m_levelContainer.get();
    // The data is already in memory, so no file is read, but objects are held back until
    // ApplyLoadedData just as after a file load.
    m_busyApplying = true;
    OnSaveGameLoaded();
    SetState(E_IDLE);
    DebugPrintf("Checkpoint Loading.");
    return true;
}

void CSaveManagerBase::DiscardCheckpoint()
{
    m_levelContainer->Clear();
    m_checkpointPresent = false;
}

void CSaveManagerBase::ApplyLoadedData()
{
    // Lifted before the world calls below, since LoadObject would otherwise return without loading
    // anything.
    m_busyApplying = false;
    if (!m_currentContainer)
    {
        DebugPrintf("SaveManager: Trying to apply an uninitialized SaveContainer.\n");
        return;
    }
    // The level container is applied first, from the general state to the objects; the objects of
    // the global container come last.
    m_world->LoadGlobalState(*m_levelContainer);
    m_world->LoadExtraState(*m_levelContainer);
    m_world->LoadObjectStates(*m_levelContainer);
    m_world->LoadObjectStates(*m_globalContainer);
    // Each load can be applied once; another call without a new load ends at the check above.
    m_currentContainer = nullptr;
}

void CSaveManagerBase::SaveObject(ISaveObject& object)
{
    if (m_busyApplying)
        return;
    const CSaveObjectInfo* info = object.GetSaveObjectInfo();
    if (!info || !ShouldSaveObject(*info))
        return;
    // ShouldSaveObject has the first word. CSaveManager admits just objects that are both enabled
    // and global, so for it the choice falls on the global container.
    object.SaveState(info->IsGlobal() ? *m_globalContainer : *m_levelContainer);
}

void CSaveManagerBase::LoadObject(ISaveObject& object)
{
    if (m_busyApplying)
        return;
    const CSaveObjectInfo* info = object.GetSaveObjectInfo();
    if (!info || !ShouldSaveObject(*info))
        return;
    object.LoadState(info->IsGlobal() ? *m_globalContainer : *m_levelContainer);
}

// ---------------------------------------------------------------------------

CSaveManager::CSaveManager(ISaveWorld* world) : CSaveManagerBase(world)
{
    // The registry keeps the game's pointer; the base's is for the callers
    // that know only the generic manager.
    CSingle<CSaveManagerBase>::SetInstance(this);
    if (!CSingle<CSaveManager>::GetInstance())
        CSingle<CSaveManager>::SetInstance(this);
    m_requests[E_REQUEST_MISSION_COMPLETED].Parse("savemanager_mission_completed");
    m_requests[E_REQUEST_MISSION_COMPLETED].Subscribe(this);
}

CSaveManager::~CSaveManager()
{
    // Cleared only while it still points here, so another manager registered since then stays in
    // place.
    if (CSingle<CSaveManagerBase>::GetInstance() == this)
        CSingle<CSaveManagerBase>::SetInstance(nullptr);
}

bool CSaveManager::InitializeSystem(const CPropertyContainer* settings)
{
    (void)settings;
    // Created before the event system: subscribe now.
    if (m_requests[E_REQUEST_MISSION_COMPLETED].IsEmpty())
        SubscribeRequest(E_REQUEST_MISSION_COMPLETED, "savemanager_mission_completed");
    // Starts the chain that ends in idle; the work itself is done by later Update calls.
    if (m_state != E_SELECTING_DEVICE)
        SetState(E_SELECTING_DEVICE);
    return true;
}

void CSaveManager::SubscribeRequest(ERequest request, const char* names)
{
    if (request < 0 || request >= E_REQUEST_COUNT)
        return;
    m_requests[request].Resubscribe(this, names);
}

void CSaveManager::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // The first request that contains the channel wins, so a channel named in several of them
    // starts one action only.
    if (m_requests[E_REQUEST_AUTO_SAVE].Contains(channel))
        AutoSave(false);
    else if (m_requests[E_REQUEST_LOAD_AUTO_SAVE].Contains(channel))
        LoadAutoSave();
    else if (m_requests[E_REQUEST_CHECKPOINT_SAVE].Contains(channel))
        AutoSave(true);
    else if (m_requests[E_REQUEST_LOAD_CHECKPOINT].Contains(channel))
    {
        // Only the state changes here; the checkpoint is loaded by the next Update and not inside
        // the event call.
        if (m_state != E_LOADING_CHECKPOINT)
            SetState(E_LOADING_CHECKPOINT);
    }
    else if (m_requests[E_REQUEST_SAVE_SETTINGS].Contains(channel))
        StartSavingSettings();
    else if (m_requests[E_REQUEST_LOAD_SETTINGS].Contains(channel))
        StartLoadingSettings(true);
    else if (m_requests[E_REQUEST_MISSION_COMPLETED].Contains(channel))
        AutoSave(true);
}

void CSaveManager::AutoSave(bool withCheckpoint)
{
    if (withCheckpoint)
    {
        float health = 0.0f;
        // A dead player stops the whole save, file included, so play cannot resume from a point of
        // death. If the world gives no health value, the save goes ahead.
        if (m_world->GetPlayerHealth(health) && health <= 0.0f)
            return;
        if (SaveCheckpoint())
            OnCheckpointSaved();
    }
    // The record is changed before the write has succeeded, so the old one is kept for
    // OnSaveFailed to put back; OnSaveSucceeded drops it.
    m_metaBackup = m_meta[0];
    m_hasMetaBackup = true;
    uint8_t* record = m_meta[0].data();
    PutMetaBytes(record, kMetaCleared, 0, 4);
    PutMetaBytes(record, kMetaSavedAt, static_cast<uint64_t>(std::time(nullptr)), 8);
    const CSettingsManager* settings = CSettingsManager::GetInstance();
    // Without a settings manager the value is stored as 0. The three numbered values and the play
    // time are not touched here and keep what the record held.
    PutMetaBytes(record, kMetaSettings,
                 static_cast<uint32_t>(settings ? settings->GetSetting(kDifficultyIndex) : 0), 4);
    record[kMetaUsed] = 1;
    SaveToContainer();
}

void CSaveManager::LoadAutoSave()
{
    if (m_state != E_IDLE)
        return;
    // The slot must be set first, because entering E_LOADING builds the file name from it.
    m_slot = 0;
    SetState(E_LOADING);
    RestartTiming();
    // This goes out while the file is still unread; the read follows in StepLoading on a later
    // Update.
    SendEvent("load_game");
}

void CSaveManager::StartSavingSettings()
{
    if (m_state != E_IDLE)
        return;
    DebugPrintf("SaveManager: Started saving settings...\n");
    // A new container makes the settings a new object, so repeated ids are appended one after the
    // other. In an object being patched, a repeated id would overwrite the first field instead.
    m_settingsContainer = std::make_unique<CSaveContainer>();
    if (const CSettingsManager* settings = CSettingsManager::GetInstance())
    {
        m_settingsContainer->BeginObject(static_cast<uint32_t>(CSettingsManager::GetSaveKey()),
                                         static_cast<uint32_t>(CSettingsManager::GetSaveKey() >> 32));
        for (const CSettingsManager::SSaveField& field : settings->GetSaveFields())
            m_settingsContainer->WriteField(static_cast<uint16_t>(field.id), &field.value,
                                            sizeof(field.value));
        m_settingsContainer->EndObject();
    }
    // Entering the next state copies the table bytes, so they have to be written now. Without a
    // settings manager the table simply has no objects.
    m_settingsContainer->WriteTOC();
    SetState(E_SAVING_SETTINGS);
    RestartTiming();
}

void CSaveManager::StartLoadingSettings(bool onlyWhenIdle)
{
    if (onlyWhenIdle && m_state != E_IDLE)
        return;
    DebugPrintf("SaveManager: Started loading settings...\n");
    // Made before the state change and kept until the read is settled; StepLoadingSettings loads
    // the file's image into it.
    m_settingsContainer = std::make_unique<CSaveContainer>();
    SetState(E_LOADING_SETTINGS);
    RestartTiming();
}

void CSaveManager::ApplyLoadedSettings()
{
    CSettingsManager* settings = CSettingsManager::GetInstance();
    if (!settings || !m_settingsContainer)
        return;
    std::vector<CSettingsManager::SSaveField> fields;
    // Without a settings record in the image, the current settings stay as they are.
    if (ReadSettingsRecord(*m_settingsContainer, fields))
        settings->LoadSaveFields(fields);
    DebugPrintf("SaveManager: Applied loaded settings.\n");
}

bool CSaveManager::GetSlotMetaData(int slot, int32_t& value1, int32_t& value2, int32_t& value3,
                                   std::string& playTime, std::string& savedAt, int32_t& settingsValue) const
{
    if (slot < 0 || slot >= kSlotCount)
        return false;
    const uint8_t* record = m_meta[static_cast<size_t>(slot)].data();
    // A slot in range gives true even when its record is all zero; the used mark is not looked at.
    // For a slot out of range the outputs are left untouched.
    value1 = GetMetaInt32(record, kMetaValue1);
    value2 = GetMetaInt32(record, kMetaValue2);
    value3 = GetMetaInt32(record, kMetaValue3);
    const uint64_t seconds = GetMetaUInt64(record, kMetaPlayTime);
    char text[64];
    // 3,725 seconds give 01:02:05. Hours do not wrap at a day, so 360,000 seconds give 100:00:00.
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    playTime = text;
    const std::time_t saved = static_cast<std::time_t>(GetMetaUInt64(record, kMetaSavedAt));
    std::tm local{};
    // The saved seconds are shown in the machine's local time zone; AutoSave stores them from
    // std::time.
    localtime_r(&saved, &local);
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    savedAt = text;
    settingsValue = GetMetaInt32(record, kMetaSettings);
    return true;
}

void CSaveManager::ClearMetaData()
{
    DebugPrintf("SaveManager: Clearing meta data\n");
    for (TMetaRecord& record : m_meta)
        record.fill(0);
}

uint8_t* CSaveManager::GetMetaRecord(int slot)
{
    // Null for a slot out of range, so a caller that cannot be sure of m_slot has to test the
    // result.
    if (slot < 0 || slot >= kSlotCount)
        return nullptr;
    return m_meta[static_cast<size_t>(slot)].data();
}

void CSaveManager::EnterState(int32_t state)
{
    // The base goes first because its entry work may leave a pending event, as the space check
    // does on entering idle, and that event is then sent below.
    CSaveManagerBase::EnterState(state);
    SendEvent("gui.savemanager.state.changed");
    if (GetPendingEvent().empty())
        return;
    // Copied and cleared before sending: if a handler changes the state, this method runs again
    // and would otherwise send the same event twice.
    const std::string pending = GetPendingEvent();
    ClearPendingEvent();
    SendEvent(pending.c_str());
}

void CSaveManager::ExitState(int32_t state) { CSaveManagerBase::ExitState(state); }

void CSaveManager::OnStorageLost() { SendEvent("gui.savemanager.storage.lost"); }
void CSaveManager::OnStorageWarning() { SendEvent("gui.storage.warning"); }
void CSaveManager::OnLoadFailed() { SendEvent("gui.savemanager.load.failed"); }
void CSaveManager::OnDeleteFailed() { SendEvent("gui.savemanager.delete.failed"); }
// Left pending rather than sent, so it follows the state change event of the idle state being
// entered.
void CSaveManager::OnNotEnoughSpaceAtBoot() { SetPendingEvent("gui.storage.notenoughspaceatboot"); }
void CSaveManager::OnCheckpointSaved() { SendEvent("gui.savemanager.checkpoint.saved"); }
void CSaveManager::OnCheckpointLoaded() { SendEvent("load_game"); }

void CSaveManager::OnFileDeleted()
{
    if (uint8_t* record = GetMetaRecord(m_slot))
        std::memset(record, 0, kMetaSize);
}

void CSaveManager::OnSaveFailed(int code)
{
    if (m_hasMetaBackup)
        if (uint8_t* record = GetMetaRecord(m_slot))
            std::memcpy(record, m_metaBackup.data(), kMetaSize);
    m_hasMetaBackup = false;
    if (code == kStatusNoSpace)
    {
        DebugPrintf("SaveManager::OnSaveFailed - Not enough space\n");
        // Lack of space is held back until the next state is entered, while other failures are
        // announced at once.
        SetPendingEvent("gui.savemanager.nospaceleft");
        return;
    }
    DebugPrintf("SaveManager::OnSaveFailed - No special treatment\n");
    SendEvent("gui.savemanager.save.failed");
}

void CSaveManager::OnSaveSucceeded() { m_hasMetaBackup = false; }

void CSaveManager::ScanSaveSlots()
{
    if (!m_device)
        return;
    for (int slot = 1; slot < kSlotCount; ++slot)
    {
        char pattern[64];
        // Slot 2 gives the pattern theTervokSave02*, which matches that slot's file whatever comes
        // after the number.
        std::snprintf(pattern, sizeof(pattern), "%s%.2d*", kSavePrefix, slot);
        std::string name;
        uint64_t size = 0;
        const bool found = m_device->FindFirst(pattern, name, size) == kStatusReady;
        // Closed whether or not a file was found, before the next slot's search begins.
        m_device->FindClose();
        if (found)
            m_meta[static_cast<size_t>(slot - 1)][kMetaUsed] = 1;
    }
}

bool CSaveManager::IsStorageCheckAllowed() const { return !m_world->IsInLoadState(); }

bool CSaveManager::ShouldSaveObject(const CSaveObjectInfo& info) const
{
    return info.IsSaveEnabled() && info.IsGlobal();
}

void CSaveManager::OnSaveGameLoaded()
{
    float health = 0.0f;
    // A world that gives no player health is taken to have no player, so there is nobody to move.
    if (!m_world->GetPlayerHealth(health) || !m_currentContainer)
        return;
    CSaveContainer& container = *m_levelContainer;
    CMatrix4f transform;
    // The player's record is looked up by the hashed name with a high word of 0, and field 1 must
    // hold exactly 64 bytes. If either is missing, the player stays where the world has put it.
    if (!container.OpenObject(MakeKeyFromString("CPlayer"), 0) || !container.ReadMatrix(1, transform))
        return;
    float matrix[16];
    std::memcpy(matrix, transform.m, sizeof(matrix));
    m_world->SetPlayerTransform(matrix);
}
