/*
 * Holds the user's settings as a table of integers, passes changes on to sound, display, video,
 * controls and head tracker through an ISettingsTargets object, and handles key rebinding. Setters
 * and resets write the table and raise a flag per group; ApplySettings runs the step of each
 * raised group, which clears the flag and marks the settings unsaved. Key maps exist as default,
 * applied and edited: a captured key changes the edited map, ConfirmKeyMapping copies it to the
 * applied one, and ApplyControls hands that to the steering and copies it back over the edited
 * map. Edits not confirmed before a controls apply are therefore lost. InitializeSystem must run
 * before rebinding, because it fills the lists of mappable and linked actions.
 */
#include "GameSystem/Settings/SettingsManager.h"

#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "GameSystem/BuildEnvironment.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "GameSystem/Input/TrackIR.h"
#include "GameSystem/Settings/ActionMap.h"
#include "platform/System/Folders.h"
#include "platform/System/Time.h"

#include <algorithm>

namespace
{
// One row per setting index: the value a reset stores and the inclusive range IsValidValue
// accepts.
struct SSettingRule
{
    int defaultValue;
    int minimum;
    int maximum; // minimum > maximum: no value is accepted
};

// The range 1 to 0 is empty, so IsValidValue refuses every number for such an index.
constexpr SSettingRule kNone{-1, 1, 0};

// Position is the setting index, seven rows to a line: the second line starts at index 7, and {2,
// 0, 2} in the fourth line is index 24. Inserting a row in the middle would shift the rules of all
// later settings.
constexpr SSettingRule kRules[CSettingsManager::kSettingCount] = {
    {100, 0, 100}, {100, 0, 100},  {100, 0, 100},  {50, 0, 100}, {100, 0, 100}, {0, 0, 1},  {1, 0, 2},
    {0, 0, 1},     {0, 0, 1},      {2, 0, 2},      {0, 0, 1},    {1, 0, 2},     {1, 0, 2},  {1, 0, 2},
    {1, 0, 1},     {0, 0, 1},      {0, 0, 1},      {1, 0, 1},    {0, 0, 1},     {50, 1, 0}, {50, 1, 0},
    kNone,         kNone,          kNone,          {2, 0, 2},    kNone,         kNone,      kNone,
    {-1, 0, 1},    {5000, 0, 100}, {5000, 0, 100}, {0, 0, 4},    {0, -1, 1},    {1, 0, 2},  {1, 0, 2},
    {2, 0, 2},     {1, 0, 1},      {0, 0, 3},      {-1, 1, 0},
};

// In seconds, one thirtieth: the mixer is advanced by this much along with each volume change.
constexpr float kMixerStep = 0.033333335f;
constexpr int64_t kCaptureDelayMicroseconds = 200000;
constexpr const char* kUnassignedText = "[tvk_gui_frontend_unassigned]";

using CSettingsFile =
    TPropertyFile<CPropertyContainerIdString, NullPropertyExtender<CPropertyContainerIdString>>;

// The property containers are keyed by interned strings, so each plain name passes through here
// before a lookup or a store.
PropertyIdString SettingsKey(const char* name) { return CPropertyContainerIdString::MakeKey(name); }

// The values the settings file holds besides the version and the key map.
struct SFileValue
{
    const char* name;
    int index;
};
// Both loading and saving walk this table. Loading hands the values to SetValue, which ignores
// indices outside its groups, so a new entry here also needs a case there or its saved value is
// dropped.
constexpr SFileValue kFileValues[] = {
    {"theTervok_MasterVolume", CSettingsManager::E_SETTING_MASTER_VOLUME},
    {"theTervok_Gamma", CSettingsManager::E_SETTING_GAMMA},
    {"theTervok_InvertedMouse", CSettingsManager::E_SETTING_INVERTED_MOUSE},
    {"theTervok_LookSpeed", CSettingsManager::E_SETTING_LOOK_SPEED},
    {"theTervok_AimSpeed", CSettingsManager::E_SETTING_AIM_SPEED},
    {"theTervok_TrackIR", CSettingsManager::E_SETTING_HEAD_TRACKER},
};

bool KeyListHas(const std::vector<int32_t>& list, int32_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A single shared object, built on first use. SetTargets falls back to it on null, so m_targets
// can be called without a null check.
ISettingsTargets& FrameworkTargets()
{
    static ISettingsTargets targets;
    return targets;
}
} // namespace

// The framework's own systems: the input devices and the head tracker. The
// top of the program installs targets for the rest.
bool ISettingsTargets::SetMasterVolume(float, float) { return false; }
bool ISettingsTargets::SetGamma(float) { return false; }
bool ISettingsTargets::SendGuiEvent(const char*, int) { return false; }
bool ISettingsTargets::PostGuiEvent(const char*) { return false; }
bool ISettingsTargets::WaitForDrawFinished() { return false; }
void ISettingsTargets::SetAnisotropy(int) {}
void ISettingsTargets::SetLodScale(float) {}
bool ISettingsTargets::SetSceneOptions(bool, bool) { return false; }
void ISettingsTargets::SetMaxTextureSize(int) {}
bool ISettingsTargets::HasPostEffects() { return false; }
bool ISettingsTargets::IsMotionBlurSupported() { return false; }
void ISettingsTargets::SetPostEffects(bool, bool) {}
bool ISettingsTargets::SetAmmunitionOption(bool) { return false; }
bool ISettingsTargets::HasPlayerSteering() { return false; }
void ISettingsTargets::LoadActionMapFromProfile(const TKeyMap&) {}
// Needs no steering: the file's bindings go straight into the caller's map.
void ISettingsTargets::LoadActionMapFromFile(const char* path, TKeyMap& bindings)
{
    NActionMap::LoadKeyMapFile(path, bindings);
}
void ISettingsTargets::ApplySteeringOptions(int, int, bool) {}
bool ISettingsTargets::ApplyActionMap() { return false; }
bool ISettingsTargets::SetLookMultipliers(float, float) { return false; }
bool ISettingsTargets::RefreshCameraController() { return false; }
// Without the input device manager the position is left as the caller set it; with it, -1 means
// that no game pad is in the list.
bool ISettingsTargets::FindFirstGamePad(int& position)
{
    const Input::CInputDeviceManager* input = Input::CInputDeviceManager::GetInstance();
    if (!input)
        return false;
    position = input->FindDeviceIndex(Input::E_DEVICE_GAMEPAD);
    return true;
}
// Codes are appended, so the caller passes an empty list if it wants only the current ones.
bool ISettingsTargets::GetActiveInputs(std::vector<uint32_t>& codes)
{
    const Input::CInputDeviceManager* input = Input::CInputDeviceManager::GetInstance();
    if (!input)
        return false;
    std::vector<Input::SInputRecord> inputs;
    input->GetActiveInputs(inputs);
    for (const Input::SInputRecord& record : inputs)
        codes.push_back(record.code);
    return true;
}
bool ISettingsTargets::LoadDefaultKeyMap(TKeyMap& bindings)
{
    Input::CInputDeviceManager* input = Input::CInputDeviceManager::GetInstance();
    if (!input)
        return false;
    // A map of its own (no name), so that no other holder's bindings mix in.
    Input::CInputActionMap* map = input->AcquireActionMap("", NKeyMap::kActionCount);
    const int bound = NActionMap::LoadActionMapFromFile(NActionMap::kKeyboardKeyMapFile, *map);
    // The bindings are copied out before Release, after which the map may no longer be used here.
    map->ForEachBinding(bindings);
    map->Release();
    DebugPrintf("CSettingsManager: default key map \"%s\": %d bindings for %zu actions\n",
                NActionMap::kKeyboardKeyMapFile, bound, bindings.size());
    return true;
}
// Loading is asked first: -1 means no library, -2 a loaded library without registration, 1 both.
// The menus can tell the two failures apart because the number is stored as the setting's default.
int ISettingsTargets::GetHeadTrackerState()
{
    if (!Input::CTrackIR::IsLibraryLoaded())
        return -1;
    return Input::CTrackIR::IsRegistered() ? 1 : -2;
}
void ISettingsTargets::SetHeadTracking(bool on) { Input::CTrackIR::ApplySetting(on); }

CSettingsManager::CSettingsManager() : m_targets(&FrameworkTargets()), m_unassignedText(kUnassignedText)
{
    std::fill(std::begin(m_values), std::end(m_values), 0);
    // None of the resets touches index 37, and neither the settings file nor the save record
    // carries it, so this 1 stays until StoreSetting replaces it. The other values set here belong
    // to the video group and are overwritten by ResetVideoDefaults during InitializeSystem.
    m_values[37] = 1;
    m_values[24] = 2;
    m_values[35] = 2;
    m_values[33] = 2;
    m_values[31] = 5;
    m_captureFrequency = NPlatform::QueryPerformanceFrequency();
}

CSettingsManager::~CSettingsManager() = default;

// The full reset comes first and marks the settings unsaved; the flag is cleared afterwards, so a
// fresh start does not count as a change by the user.
bool CSettingsManager::InitializeSystem(const CPropertyContainer*)
{
    ResetAllDefaults();
    // Actions in one group share their keys: SetPendingKeyLinked writes a key to the whole group,
    // and CheckBinding asks the user before it does so.
    m_linkedActions = {{NKeyMap::ACTION_RAISE_WEAPON, NKeyMap::ACTION_FIRE_RIGHT, NKeyMap::ACTION_USE_ITEM},
                       {NKeyMap::ACTION_LOWER_WEAPON, NKeyMap::ACTION_ALT_USE_ITEM}};
    // Only these actions take part in conflict checks and in the clearing of a replaced key. The
    // list is built in ascending order, which is also the order GetActionsFromKey reports.
    m_mappableActions = {0, 1, 2, 3, 4, 6, 7};
    for (int32_t action = 10; action <= 14; ++action)
        m_mappableActions.push_back(action);
    for (int32_t action = 16; action <= 37; ++action)
        m_mappableActions.push_back(action);
    m_mappableActions.push_back(73);
    m_mappableActions.push_back(87);
    m_unsavedChanges = false;
    m_capturing = false;
    m_captureAction = -1;
    m_captureSlot = -1;
    return true;
}

void CSettingsManager::HandleEvent(CEventChannel*, void*) {}

void CSettingsManager::SetTargets(ISettingsTargets* targets)
{
    m_targets = targets ? targets : &FrameworkTargets();
}

// Both ends of the range count: index 31 accepts 0 to 4 and refuses 5. Index 38 is left out here
// because its values are tracker states rather than a user's range.
bool CSettingsManager::IsValidValue(int value, int index) const
{
    if (index < 0 || index > 37)
        return false;
    return value >= kRules[index].minimum && value <= kRules[index].maximum;
}

// The head tracker has no fixed default: the targets are asked each time, so the answer can be 1,
// -1 or -2 depending on the library. Unknown indices give 0.
int CSettingsManager::GetDefaultValue(int index) const
{
    if (index == E_SETTING_HEAD_TRACKER)
        return m_targets->GetHeadTrackerState();
    return index >= 0 && index < kSettingCount ? kRules[index].defaultValue : 0;
}

int CSettingsManager::GetSetting(int index) const
{
    return index >= 0 && index < kSettingCount ? m_values[index] : 0;
}

void CSettingsManager::StoreSetting(int index, int value)
{
    if (index >= 0 && index < kSettingCount)
        m_values[index] = value;
}

// Each call applies at once, along with whatever else is pending. An index without a case returns
// before the apply, leaving both the table and the pending flags alone.
void CSettingsManager::SetValue(int value, int index)
{
    switch (index)
    {
    case E_SETTING_MASTER_VOLUME:
        // The first three indices move together: setting the master volume to 40 makes all of them
        // 40. To give them separate values, use StoreSetting.
        m_values[0] = m_values[1] = m_values[2] = value;
        m_volumeChanged = true;
        // ApplySettings holds a volume change back until this is set, so a change made here goes
        // out immediately.
        m_soundReady = true;
        break;
    case E_SETTING_GAMMA:
        m_values[index] = value;
        m_displayChanged = true;
        break;
    case E_SETTING_INVERTED_MOUSE:
    case E_SETTING_LOOK_SPEED:
    case E_SETTING_AIM_SPEED:
        m_values[index] = value;
        m_controlsChanged = true;
        break;
    case E_SETTING_HEAD_TRACKER:
        m_values[index] = value;
        m_headTrackerChanged = true;
        break;
    default:
        return;
    }
    ApplySettings(false);
}

bool CSettingsManager::AnyChangePending() const
{
    return m_volumeChanged || m_soundReady || m_displayChanged || m_videoChanged || m_controlsChanged ||
           m_difficultyChanged || m_headTrackerChanged;
}

// Once the deadline has passed, every call polls the devices until CaptureKey meets a button and
// ends the capture. The remaining flags, such as the one ConfirmKeyMapping raises, are served here
// too.
void CSettingsManager::Update()
{
    if (m_capturing && NPlatform::QueryPerformanceCounter() >= m_captureDeadline)
        CaptureKey();
    if (AnyChangePending())
        ApplySettings(false);
}

void CSettingsManager::ApplySettings(bool all)
{
    // A full apply raises the flags itself, so every group is sent again even when its values did
    // not change.
    if (all)
    {
        m_volumeChanged = m_soundReady = m_displayChanged = m_videoChanged = true;
        m_controlsChanged = m_headTrackerChanged = true;
    }
    // Both flags are needed: a volume change made while m_soundReady is clear stays pending until
    // SetValue, a reset of everything or a full apply sets it.
    if (m_volumeChanged && m_soundReady)
        ApplyVolume();
    if (m_displayChanged)
        ApplyDisplay();
    if (m_videoChanged)
        ApplyVideo();
    if (m_controlsChanged)
        ApplyControls();
    if (m_headTrackerChanged)
        ApplyHeadTracker();
    // Its readers take the difficulty from the table themselves.
    m_difficultyChanged = false;
    // Must stay last, since each step above sets m_unsavedChanges. A full apply thus ends with
    // nothing unsaved, while a partial one leaves the flag raised.
    if (all)
        m_unsavedChanges = false;
}

void CSettingsManager::ApplyVolume()
{
    m_targets->SetMasterVolume(static_cast<float>(m_values[E_SETTING_MASTER_VOLUME]) / 100.0f, kMixerStep);
    m_volumeChanged = false;
    m_unsavedChanges = true;
}

void CSettingsManager::ApplyDisplay()
{
    // The scale runs backwards: 0 gives 1.2, the default 50 gives 1.0 and 100 gives 0.8. The UI
    // event follows, so its receivers find the new gamma already set.
    m_targets->SetGamma(1.2f - static_cast<float>(m_values[E_SETTING_GAMMA]) / 100.0f * 0.4f);
    m_targets->SendGuiEvent("gui_settings_changed", 1);
    m_displayChanged = false;
    m_unsavedChanges = true;
}

void CSettingsManager::ApplyVideo()
{
    // Drawing has to finish before the render options below change under it. The answer is
    // ignored, because the remaining options are written even without a graphics engine.
    m_targets->WaitForDrawFinished();
    // The low five bits, as the shift itself would take them: a negative
    // step must not shift by a negative count.
    m_targets->SetAnisotropy(1 << (static_cast<unsigned>(m_values[E_SETTING_ANISOTROPY]) & 31u));
    const int lod = m_values[E_SETTING_LOD];
    // A lower setting means a larger scale: -1 gives 4.0, 0 gives 1.0 and 1 gives 0.25.
    m_targets->SetLodScale(lod < 0 ? 4.0f : (lod == 0 ? 1.0f : 0.25f));
    const int sceneRender = m_values[E_SETTING_SCENE_RENDER];
    // The levels build on each other: 1 turns on the first option alone, 2 turns on both.
    m_targets->SetSceneOptions(sceneRender >= 1, sceneRender >= 2);
    if (m_targets->HasPostEffects())
    {
        const int postEffects = m_values[E_SETTING_POST_EFFECTS];
        const bool blurWanted = postEffects >= 2;
        // Support is asked only when blur is wanted; without it level 2 falls back to the effects
        // of level 1.
        const bool blur = blurWanted && m_targets->IsMotionBlurSupported();
        if (blurWanted && !blur)
            DebugPrintf("Motion blur is not implemented on this platform! "
                        "(CPostEffectsManager::ActivateMotionBlur)\n");
        m_targets->SetPostEffects(postEffects >= 1, blur);
    }
    const int quality = m_values[E_SETTING_TEXTURE_QUALITY];
    // Setting 2 passes 0, 1 passes 1024 and any other value passes 512.
    m_targets->SetMaxTextureSize(quality == 2 ? 0 : (quality == 1 ? 1024 : 512));
    m_targets->SetAmmunitionOption(m_values[E_SETTING_AMMUNITION] != 0);
    m_videoChanged = false;
    m_unsavedChanges = true;
}

// Both maps are set together, so the menus start from the same bindings that are in force and
// older edits do not survive.
void CSettingsManager::FillAppliedFromBindings(const TKeyMap& bindings)
{
    m_appliedKeyMap = bindings;
    m_editedKeyMap = m_appliedKeyMap;
}

// Without a steering the key map is not sent anywhere, but the look speeds, the game pad check and
// the reset of the edited map still take place. Any change in the controls group, even of the look
// speed, therefore discards unconfirmed key edits.
void CSettingsManager::ApplyControls()
{
    if (m_targets->HasPlayerSteering())
    {
        // An empty applied map means that no bindings were chosen yet. The key-map file is then
        // loaded and its bindings become the applied map, so the next apply takes the first
        // branch.
        if (!m_appliedKeyMap.empty())
            m_targets->LoadActionMapFromProfile(m_appliedKeyMap);
        else
        {
            TKeyMap bindings;
            m_targets->LoadActionMapFromFile(m_values[E_SETTING_GAMEPAD] > 0
                                                 ? NActionMap::kGamePadKeyMapFile
                                                 : NActionMap::kKeyboardKeyMapFile,
                                             bindings);
            FillAppliedFromBindings(bindings);
        }
        m_targets->ApplySteeringOptions(m_values[18], m_values[16], m_values[E_SETTING_INVERTED_MOUSE] != 0);
    }
    // 50 gives a multiplier of 1.0, 100 gives 2.0 and 0 gives 0.
    m_targets->SetLookMultipliers(static_cast<float>(m_values[E_SETTING_LOOK_SPEED]) / 100.0f * 2.0f,
                                  static_cast<float>(m_values[E_SETTING_AIM_SPEED]) / 100.0f * 2.0f);
    m_targets->RefreshCameraController();
    int firstGamePad = -1;
    if (m_targets->FindFirstGamePad(firstGamePad))
    {
        // With the game pad setting at 0 the position counts as -1, as if none were connected.
        // Only a change of position asks for a rebind, so repeated applies with the same pad raise
        // no new request.
        const int position = m_values[E_SETTING_GAMEPAD] != 0 ? firstGamePad : -1;
        if (position != m_gamePadPosition)
        {
            m_gamePadPosition = position;
            m_rebindRequested = true;
        }
    }
    // The menus start again from what is in force.
    m_editedKeyMap = m_appliedKeyMap;
    m_controlsChanged = false;
    m_pendingKey = SPendingKey{};
    m_unsavedChanges = true;
}

// Does not clear m_rebindRequested; that is left to the caller through ClearRebindRequest.
void CSettingsManager::ApplyRebind()
{
    m_targets->ApplyActionMap();
    ApplySettings(true);
}

void CSettingsManager::ApplyHeadTracker()
{
    const int state = m_values[E_SETTING_HEAD_TRACKER];
    // Only 0 and 1 are choices to pass on; -1 and -2 record why the tracker cannot be used. The
    // library is asked again because a stored 1 may come from a machine that had it.
    if ((state == 0 || state == 1) && m_targets->GetHeadTrackerState() != -1)
        m_targets->SetHeadTracking(state == 1);
    m_headTrackerChanged = false;
    m_unsavedChanges = true;
}

// Index 0 also resets 1 and 2, through SetValue. The default key map is copied only after the
// loop's applies, so it reaches the steering and the edited map with the next controls apply.
void CSettingsManager::ResetControlsToDefault()
{
    for (const int index : {0, 3, 10, 19, 20, 38})
        SetValue(GetDefaultValue(index), index);
    LoadDefaultKeyMap();
    m_appliedKeyMap = m_defaultKeyMap;
}

// Writes the table directly and applies once at the end, instead of once per index as SetValue
// would.
void CSettingsManager::ResetDisplayDefaults()
{
    for (int index = 3; index <= 8; ++index)
        m_values[index] = kRules[index].defaultValue;
    m_displayChanged = true;
    ApplySettings(false);
}

void CSettingsManager::ResetVideoDefaults()
{
    for (const int index : {31, 32, 33, 34, 35, 36, 24})
        m_values[index] = kRules[index].defaultValue;
    m_videoChanged = true;
    ApplySettings(false);
}

// The controls flag is the right one because ApplyControls reads indices 10, 16 and 18 of this
// group. Like any controls apply, this drops unconfirmed key edits.
void CSettingsManager::ResetGeneralDefaults()
{
    for (const int index : {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 29, 30})
        m_values[index] = kRules[index].defaultValue;
    m_controlsChanged = true;
    ApplySettings(false);
}

void CSettingsManager::ResetAllDefaults()
{
    ResetControlsToDefault();
    for (int index = 0; index <= 2; ++index)
        m_values[index] = kRules[index].defaultValue;
    m_volumeChanged = true;
    ApplySettings(false);
    ResetDisplayDefaults();
    ResetVideoDefaults();
    ResetGeneralDefaults();
    // Loaded again because the applies above may have filled an empty applied map from a key-map
    // file. If the default map still cannot be loaded, the applied one ends up empty and the full
    // apply below falls back to that file.
    LoadDefaultKeyMap();
    m_appliedKeyMap = m_defaultKeyMap;
    m_soundReady = true;
    ApplySettings(true);
    // Set after the full apply, which clears it: defaults that replaced the user's values still
    // have to be saved.
    m_unsavedChanges = true;
    // From here on a volume change waits until something sets the flag again.
    m_soundReady = false;
}

// The build environment is part of the name, so different environments keep separate settings
// files in one folder.
void CSettingsManager::SetSettingsFileName(const std::string& folder)
{
    m_fileName = NPlatform::PathAppend(folder, std::string("TheTervokSettings_") +
                                                   BuildEnvironmentName(kBuildEnvironment) + ".bin");
}

// The defaults go in first, so a value missing from the file keeps its default and a failed load
// still leaves usable controls. True means that the file's values were taken; a full apply has
// then run and nothing counts as unsaved.
bool CSettingsManager::LoadSettingsFile()
{
    ResetControlsToDefault();
    if (m_fileName.empty())
        return false;
    CPropertyContainerIdString root;
    CSettingsFile file;
    if (!file.Load(m_fileName, root, 0))
    {
        DebugPrintf("CSettingsManager: cannot read \"%s\", the defaults stay\n", m_fileName.c_str());
        return false;
    }
    if (file.GetLastParseResult() == CSimpleXMLParser::PARSE_ERROR)
        DebugPrintf("CSettingsManager: \"%s\" is damaged, taking what was read before the damage\n",
                    m_fileName.c_str());
    int version = -1;
    // A missing version leaves -1 and is treated like a wrong one: nothing is read from the file,
    // and it is overwritten with the values now in the table.
    if (!root.GetInt(SettingsKey("theTervok_SettingsVersion"), version) || version != 0)
    {
        DebugPrintf("CSettingsManager: \"%s\" has version %d, writing a fresh file\n", m_fileName.c_str(),
                    version);
        WriteSettingsFile();
        return false;
    }
    for (const SFileValue& entry : kFileValues)
    {
        int value = 0;
        if (!root.GetInt(SettingsKey(entry.name), value))
            continue;
        if (entry.index != E_SETTING_INVERTED_MOUSE)
        {
            SetValue(value, entry.index);
            continue;
        }
        // Anything but 0 or 1 is skipped, so a stored 2 leaves the default. An accepted value is
        // stored and applied just as SetValue would do it.
        if (value != 0 && value != 1)
            continue;
        m_values[E_SETTING_INVERTED_MOUSE] = value;
        m_controlsChanged = true;
        ApplySettings(false);
    }
    // Has to come before the full apply, which sends the applied map to the steering.
    ReadKeyMap(root);
    ApplySettings(true);
    return true;
}

void CSettingsManager::ReadKeyMap(const CPropertyContainerIdString& root)
{
    // Starting from the defaults matters because only the actions found in the container are
    // replaced; an action the file does not mention keeps its default keys.
    m_appliedKeyMap = m_defaultKeyMap;
    NKeyMap::ReadKeyMapContainer(root.GetChild(SettingsKey("KeyMap_Container")), m_appliedKeyMap);
    m_editedKeyMap = m_appliedKeyMap;
}

// Saves the applied key map, so edits not yet confirmed are not written. Without a file name
// nothing happens and the answer is false.
bool CSettingsManager::WriteSettingsFile()
{
    if (m_fileName.empty())
        return false;
    CPropertyContainerIdString root;
    root.SetInt(SettingsKey("theTervok_SettingsVersion"), 0);
    for (const SFileValue& entry : kFileValues)
    {
        int value = m_values[entry.index];
        // No usable tracker is the menus' business; the file says off.
        if (entry.index == E_SETTING_HEAD_TRACKER && (value == -1 || value == -2))
            value = 0;
        root.SetInt(SettingsKey(entry.name), value);
    }
    NKeyMap::WriteKeyMapContainer(m_appliedKeyMap, root.CreateChild(SettingsKey("KeyMap_Container")));
    CSettingsFile file;
    if (!file.Save(m_fileName, root))
    {
        DebugPrintf("CSettingsManager: cannot write \"%s\"\n", m_fileName.c_str());
        return false;
    }
    return true;
}

// 16 is the length of the hashed name. Changing the text, the length or the seed changes the key,
// and records stored under the former one would no longer be found.
uint64_t CSettingsManager::GetSaveKey() { return HashLittle("CSettingsManager", 16, 0); }

// Gives 44 fields: 37 from the table and 7 further ones, whose ids start again at 30. Indices 37
// and 38 are not part of the record.
std::vector<CSettingsManager::SSaveField> CSettingsManager::GetSaveFields() const
{
    std::vector<SSaveField> fields;
    fields.reserve(37 + kSaveExtraCount);
    for (uint32_t id = 0; id <= 36; ++id)
        fields.push_back({id, m_values[id]});
    for (uint32_t i = 0; i < kSaveExtraCount; ++i)
        fields.push_back({30 + i, m_saveExtra[i]});
    return fields;
}

void CSettingsManager::LoadSaveFields(const std::vector<SSaveField>& fields)
{
    // An id the record lacks leaves its target unchanged, so a shorter record loads without
    // resetting the rest.
    const auto first = [&fields](uint32_t id, int& out) {
        const auto found = std::find_if(fields.begin(), fields.end(),
                                        [id](const SSaveField& field) { return field.id == id; });
        if (found != fields.end())
            out = found->value;
    };
    for (uint32_t id = 0; id <= 36; ++id)
        first(id, m_values[id]);
    // A repeated id is found at its first field both times.
    for (uint32_t i = 0; i < kSaveExtraCount; ++i)
        first(30 + i, m_saveExtra[i]);
    ApplySettings(true);
}

void CSettingsManager::BuildKeyNameTable(const NKeyMap::CKeyNameTable::TTranslate& translate)
{
    m_keyNames.Build(translate);
    m_unassignedText = translate ? translate(kUnassignedText) : kUnassignedText;
}

// Reads into a local map first, so a failed load keeps the default map that was there.
bool CSettingsManager::LoadDefaultKeyMap()
{
    TKeyMap bindings;
    if (!m_targets->LoadDefaultKeyMap(bindings))
        return false;
    m_defaultKeyMap = std::move(bindings);
    return true;
}

bool CSettingsManager::IsActionMappable(int32_t action) const
{
    return KeyListHas(m_mappableActions, action);
}

// For action 6 the group {19, 6, 29} comes back as {6, 19, 29}. Only the first group that holds
// the action counts, and without one the output list is left untouched.
bool CSettingsManager::GetLinkedActions(int32_t action, std::vector<int32_t>& actions) const
{
    for (const std::vector<int32_t>& group : m_linkedActions)
    {
        if (!KeyListHas(group, action))
            continue;
        // The action itself leads; the others follow in group order.
        actions.assign(1, action);
        for (const int32_t other : group)
            if (other != action)
                actions.push_back(other);
        return true;
    }
    return false;
}

void CSettingsManager::StartKeyMapping(int32_t action, int32_t slot)
{
    m_captureAction = action;
    m_captureSlot = slot;
    m_capturing = true;
    // A short pause, so that the click that opened the capture is not taken.
    m_captureDeadline =
        NPlatform::QueryPerformanceCounter() + m_captureFrequency * kCaptureDelayMicroseconds / 1000000;
}

// The first button in the list decides and ends the capture, whether it is accepted or not. With
// only other inputs active, or none, the capture stays open and Update tries again on its next
// call.
void CSettingsManager::CaptureKey()
{
    std::vector<uint32_t> codes;
    m_targets->GetActiveInputs(codes);
    for (const uint32_t code : codes)
    {
        Input::SInputRecord input;
        input.code = code;
        if (input.Class() != Input::E_CLASS_BUTTON)
            continue;
        // Mouse buttons follow the 12 bytes of the axes.
        int element = static_cast<int>(input.Element());
        if (input.Kind() == Input::E_DEVICE_MOUSE)
            element -= 12;
        const int32_t key = NActionMap::FindKeyForInput(static_cast<int>(input.Kind()),
                                                        static_cast<int>(input.Class()), element);
        const int32_t action = m_captureAction;
        // Unknown inputs, Escape and Return are refused before CheckBinding runs, so they neither
        // raise a question nor change m_pendingKey.
        const bool refused = key < 0 || key == NKeyMap::KEY_ESCAPE || key == NKeyMap::KEY_RETURN;
        if (!refused && CheckBinding(action, key))
        {
            // CheckBinding returns true only when there is nothing to ask, so the key goes
            // straight into the edited map. When it has asked, the key waits in m_pendingKey for
            // ApplyPendingKey.
            m_pendingChanges.push_back({action, key, m_captureSlot});
            m_targets->PostGuiEvent("gui_key_mapped_ok");
            ApplyPendingKeys();
        }
        else
            m_targets->PostGuiEvent("gui_key_mapped_failed");
        m_captureAction = -1;
        m_capturing = false;
        return;
    }
}

// True means the key can be bound without asking. A key held by a mappable action outside the
// group raises the duplicate question, which takes precedence over the linked one. For action 6, a
// key held by action 7 asks about the duplicate, one held only by action 19 is refused without a
// question, and a free one asks about the linked actions.
bool CSettingsManager::CheckBinding(int32_t action, int32_t key)
{
    std::vector<int32_t> group;
    const bool linked = GetLinkedActions(action, group);
    bool linkedTaken = false;
    for (const auto& [other, keys] : m_editedKeyMap)
    {
        // The action's own keys do not conflict, and neither do those of actions the user cannot
        // remap.
        if (other == action || !IsActionMappable(other) || !KeyListHas(keys, key))
            continue;
        if (linked && KeyListHas(group, other))
        {
            // The loop goes on, since a later action outside the group may still hold the key and
            // call for the duplicate question.
            linkedTaken = true;
            continue;
        }
        m_targets->PostGuiEvent("gui_show_duplicate_bindings");
        m_pendingKey = {action, key, m_captureSlot};
        return false;
    }
    if (linkedTaken)
        return false;
    if (linked)
    {
        m_targets->PostGuiEvent("gui_show_linked_keys");
        m_pendingKey = {action, key, m_captureSlot};
        return false;
    }
    return true;
}

// Carries out the change CheckBinding stored when it asked. Default fields of -1 mean that nothing
// is waiting.
void CSettingsManager::ApplyPendingKey()
{
    if (m_pendingKey.action < 0 || m_pendingKey.key < 0 || m_pendingKey.slot < 0)
        return;
    for (auto& [action, keys] : m_editedKeyMap)
    {
        if (!IsActionMappable(action))
            continue;
        // The key is replaced by -1 instead of being erased, so the other keys keep their slots:
        // taking 9 from {9, 3} leaves {-1, 3}. This runs before the new binding is set, or it
        // would wipe that as well.
        std::replace(keys.begin(), keys.end(), m_pendingKey.key, NKeyMap::kUnboundKey);
    }
    SetPendingKeyLinked(m_pendingKey);
}

void CSettingsManager::ApplyPendingKeys()
{
    for (const SPendingKey& record : m_pendingChanges)
        SetPendingKeyLinked(record);
    m_pendingChanges.clear();
}

void CSettingsManager::SetPendingKeyLinked(const SPendingKey& record)
{
    std::vector<int32_t> group;
    if (!GetLinkedActions(record.action, group))
    {
        SetActionKey(record.action, record);
        return;
    }
    for (const int32_t action : group)
        SetActionKey(action, record);
}

// Changes only actions already in the edited map and adds none. Slots other than 0 and 1 are
// ignored.
void CSettingsManager::SetActionKey(int32_t action, const SPendingKey& record)
{
    const auto found = m_editedKeyMap.find(action);
    if (found == m_editedKeyMap.end())
        return;
    std::vector<int32_t>& keys = found->second;
    if (record.slot == 0)
    {
        if (keys.empty())
            keys.push_back(record.key);
        else
            keys[0] = record.key;
    }
    else if (record.slot == 1)
    {
        // A list with one key grows: {3} with key 9 becomes {3, 9}, while {3, 4} becomes {3, 9}.
        if (keys.size() >= 2)
            keys[1] = record.key;
        else
            keys.push_back(record.key);
    }
}

// Restores this action alone; actions linked to it keep their edited keys. The default map is
// loaded here if that has not succeeded before.
void CSettingsManager::ResetActionToDefaultKeys(int32_t action)
{
    if (m_defaultKeyMap.empty())
        LoadDefaultKeyMap();
    const auto defaults = m_defaultKeyMap.find(action);
    if (defaults == m_defaultKeyMap.end())
        return;
    // An edit like any other: confirming keeps it, cancelling drops it.
    if (const auto edited = m_editedKeyMap.find(action); edited != m_editedKeyMap.end())
        edited->second = defaults->second;
}

// The copy has to be made before the controls apply, which overwrites the edited map with the
// applied one. The steering gets the new keys at the next Update or ApplySettings.
void CSettingsManager::ConfirmKeyMapping()
{
    m_appliedKeyMap = m_editedKeyMap;
    m_controlsChanged = true;
}

// The applied map was never touched by the edits, so copying it back is enough. The controls apply
// that follows also clears m_pendingKey.
void CSettingsManager::CancelKeyMapping()
{
    m_pendingChanges.clear();
    m_editedKeyMap = m_appliedKeyMap;
    m_controlsChanged = true;
}

// Ends only the capture and the waiting question; keys already placed in the edited map remain
// until they are confirmed or cancelled.
void CSettingsManager::CancelCurrentKeyMapping()
{
    m_capturing = false;
    m_pendingKey = SPendingKey{};
    m_captureAction = -1;
    m_captureSlot = -1;
    m_pendingChanges.clear();
}

std::string CSettingsManager::GetKeyFromAction(const std::string& actionName, int slot,
                                               bool fromDefault) const
{
    const TKeyMap& map = fromDefault ? m_defaultKeyMap : m_editedKeyMap;
    // An unknown display name gives -1, which is no action id, so the search fails and the
    // unassigned text is returned.
    const auto found = map.find(NKeyMap::FindActionByDisplayName(actionName));
    if (found == map.end() || slot < 0 || static_cast<size_t>(slot) >= found->second.size())
        return m_unassignedText;
    const int32_t key = found->second[static_cast<size_t>(slot)];
    if (key == NKeyMap::kUnboundKey || !m_keyNames.HasKeyName(key))
        return m_unassignedText;
    return m_keyNames.GetKeyName(key);
}

// With nothing pending the key is -1, which has no name, so the unassigned text comes back.
std::string CSettingsManager::GetPendingKeyName() const
{
    if (!m_keyNames.HasKeyName(m_pendingKey.key))
        return m_unassignedText;
    return m_keyNames.GetKeyName(m_pendingKey.key);
}

std::vector<std::string> CSettingsManager::GetActionsFromKey(const std::string& keyName,
                                                             const std::string& actionName) const
{
    constexpr size_t kMaxActions = 6;
    std::vector<std::string> names;
    const int32_t key = m_keyNames.FindKey(keyName);
    if (key < 0)
        return names;
    const auto own = m_editedKeyMap.find(NKeyMap::FindActionByDisplayName(actionName));
    // The action already holding the key means there is no conflict to show. An unknown action
    // name skips this test, and all holders are listed up to the limit.
    if (own != m_editedKeyMap.end() && KeyListHas(own->second, key))
        return names;
    for (const int32_t action : m_mappableActions)
    {
        const auto found = m_editedKeyMap.find(action);
        if (found == m_editedKeyMap.end() || !KeyListHas(found->second, key))
            continue;
        names.emplace_back(NKeyMap::GetActionDisplayName(action));
        if (names.size() == kMaxActions)
            break;
    }
    return names;
}

// Works on the applied map, not the edited one, and keeps the slot's place by writing -1. An
// unknown action or key returns early and leaves the edits alone. The steering sees the change at
// the next controls apply.
void CSettingsManager::UnmapAction(const std::string& actionName, const std::string& keyName)
{
    const auto found = m_appliedKeyMap.find(NKeyMap::FindActionByDisplayName(actionName));
    const int32_t key = m_keyNames.FindKey(keyName);
    if (found == m_appliedKeyMap.end() || key < 0)
        return;
    // Only the first slot holding the key; unconfirmed edits are dropped.
    const auto slot = std::find(found->second.begin(), found->second.end(), key);
    if (slot != found->second.end())
        *slot = NKeyMap::kUnboundKey;
    m_editedKeyMap = m_appliedKeyMap;
}
