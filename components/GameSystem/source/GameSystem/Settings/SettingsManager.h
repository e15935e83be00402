#pragma once
#include "Base/AppSystem.h"
#include "Base/EventHandler.h"
#include "GameSystem/Settings/KeyMap.h"

#include <cstdint>
#include <string>
#include <vector>

// What the apply step reaches in the systems above the framework. The top of
// the program installs one that knows them; every operation answers false
// (or does nothing) while its system does not exist, and the step skips it.
// Without one installed only what the framework itself owns is reached.
class ISettingsTargets
{
public:
    virtual ~ISettingsTargets() = default;

    // Sound: master mixer volume 0..1, then the mixer advanced by step seconds.
    virtual bool SetMasterVolume(float volume, float step);

    // Display: the graphics engine's gamma; UI events to a presentation slot
    // (sent now) or to the UI queue (taken at the next UI update).
    virtual bool SetGamma(float gamma);
    virtual bool SendGuiEvent(const char* name, int slot);
    virtual bool PostGuiEvent(const char* name);

    // Video. WaitForDrawFinished and SetSceneOptions answer whether the
    // graphics engine exists; the render globals are always written.
    virtual bool WaitForDrawFinished();
    virtual void SetAnisotropy(int level);
    virtual void SetLodScale(float scale);
    virtual bool SetSceneOptions(bool first, bool second);
    virtual void SetMaxTextureSize(int size);
    virtual bool HasPostEffects();
    virtual bool IsMotionBlurSupported();
    virtual void SetPostEffects(bool enabled, bool motionBlur);
    virtual bool SetAmmunitionOption(bool on);

    // Controls. The steering exists only with the player.
    virtual bool HasPlayerSteering();
    // The steering clears its action map and binds the key map's keys.
    virtual void LoadActionMapFromProfile(const TKeyMap& map);
    // The steering clears its action map and loads a key-map file into it;
    // bindings receives the action map's bindings.
    virtual void LoadActionMapFromFile(const char* path, TKeyMap& bindings);
    // The steering applies its action map and takes its options.
    virtual void ApplySteeringOptions(int option18, int option16, bool invertedMouse);
    // The steering binds its action map's keys again (the game pad in use
    // changed); false without the steering.
    virtual bool ApplyActionMap();
    virtual bool SetLookMultipliers(float look, float aim);
    virtual bool RefreshCameraController();
    // The list position of the first game pad (-1 without one); false
    // without the input device manager.
    virtual bool FindFirstGamePad(int& position);
    // The active input code of every device that has one, in device order;
    // false without the input device manager.
    virtual bool GetActiveInputs(std::vector<uint32_t>& codes);
    // Reads the default keyboard key-map file through a fresh action map of
    // the input device manager into bindings (keys whose device is missing
    // are not bound); false without the input device manager.
    virtual bool LoadDefaultKeyMap(TKeyMap& bindings);

    // Head tracker: -1 without a usable client library, -2 when the
    // program's profile did not register, else 1.
    virtual int GetHeadTrackerState();
    virtual void SetHeadTracking(bool on);
};

// The user's settings: a fixed table of integer values with their defaults
// and validity rules, the flags that tell the apply step which groups
// changed, the settings file, and the key maps with their rebinding.
class CSettingsManager : public NEvent::CEventHandler, public IAppSystem, public CSingle<CSettingsManager>
{
public:
    static constexpr int kSettingCount = 39;
    static constexpr int kSaveExtraCount = 7;

    enum ESetting
    {
        E_SETTING_MASTER_VOLUME = 0,
        E_SETTING_GAMMA = 3,
        E_SETTING_INVERTED_MOUSE = 10,
        E_SETTING_LOOK_SPEED = 19,
        E_SETTING_AIM_SPEED = 20,
        E_SETTING_SCENE_COMPLEXITY = 24,
        E_SETTING_GAMEPAD = 28,
        E_SETTING_ANISOTROPY = 31,
        E_SETTING_LOD = 32,
        E_SETTING_SCENE_RENDER = 33,
        E_SETTING_POST_EFFECTS = 34,
        E_SETTING_TEXTURE_QUALITY = 35,
        E_SETTING_AMMUNITION = 36,
        E_SETTING_DIFFICULTY = 37,
        E_SETTING_HEAD_TRACKER = 38,
    };

    // A key change waiting to be applied: an action, a key and a slot.
    struct SPendingKey
    {
        int32_t action = -1;
        int32_t key = -1;
        int32_t slot = -1;
    };

    CSettingsManager();
    ~CSettingsManager() override;
    const char* GetName() const override { return "CSettingsManager"; }
    bool InitializeSystem(const CPropertyContainer* settings) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    // Not owned; null for the framework's own (no outside system reached).
    void SetTargets(ISettingsTargets* targets);

    // The validity rule of an index (0 to 37); false outside it.
    bool IsValidValue(int value, int index) const;
    int GetDefaultValue(int index) const;
    int GetSetting(int index) const;
    // Stores without applying (the entry's and the world's direct writes).
    void StoreSetting(int index, int value);
    // Stores by the index's change group and applies the changes; indices
    // outside the groups change nothing.
    void SetValue(int value, int index);
    void ApplySettings(bool all);
    void Update();

    // Weapons aim in their own style ("aim_type") only while this is set;
    // clear, every weapon takes the plain style 1.
    bool IsWeaponAimTypeEnabled() const { return m_weaponAimType; }
    void SetWeaponAimTypeEnabled(bool on) { m_weaponAimType = on; }

    void SetVideoChanged() { m_videoChanged = true; }
    bool IsVideoChanged() const { return m_videoChanged; }
    void SetDifficultyChanged() { m_difficultyChanged = true; }
    bool HasUnsavedChanges() const { return m_unsavedChanges; }
    // Raised when the game pad in use changed; the next frame rebinds.
    bool IsRebindRequested() const { return m_rebindRequested; }
    void ClearRebindRequest() { m_rebindRequested = false; }
    // The frame's answer to a rebind request: the steering binds its action
    // map again and every setting is applied.
    void ApplyRebind();

    void ResetAllDefaults();
    void ResetControlsToDefault();
    void ResetGeneralDefaults();
    void ResetDisplayDefaults();
    void ResetVideoDefaults();

    void SetSettingsFileName(const std::string& folder);
    const std::string& GetSettingsFileName() const { return m_fileName; }
    bool LoadSettingsFile();
    bool WriteSettingsFile();

    // The settings save record: its object key and 4-byte fields, ids 0 to
    // 36 carrying the table, then 30 to 36 again carrying the further values.
    struct SSaveField
    {
        uint32_t id;
        int32_t value;
    };
    static uint64_t GetSaveKey();
    std::vector<SSaveField> GetSaveFields() const;
    // Each id's first field replaces its index, then the further values take
    // the same ids once more; a full apply follows.
    void LoadSaveFields(const std::vector<SSaveField>& fields);

    // Key tables and maps.
    void BuildKeyNameTable(const NKeyMap::CKeyNameTable::TTranslate& translate = {});
    bool HasKeyName(int32_t key) const { return m_keyNames.HasKeyName(key); }
    const std::string& GetKeyName(int32_t key) const { return m_keyNames.GetKeyName(key); }
    const NKeyMap::CKeyNameTable& GetKeyNameTable() const { return m_keyNames; }
    const TKeyMap& GetAppliedKeyMap() const { return m_appliedKeyMap; }
    // A whole key map in force at once, the edited copy alike.
    void FillAppliedFromBindings(const TKeyMap& bindings);
    const TKeyMap& GetEditedKeyMap() const { return m_editedKeyMap; }
    const TKeyMap& GetDefaultKeyMap() const { return m_defaultKeyMap; }
    bool LoadDefaultKeyMap();

    // Rebinding from the menus.
    void StartKeyMapping(int32_t action, int32_t slot);
    bool IsCapturing() const { return m_capturing; }
    void CaptureKey();
    bool CheckBinding(int32_t action, int32_t key);
    void ApplyPendingKey();
    void ApplyPendingKeys();
    void SetPendingKeyLinked(const SPendingKey& record);
    void SetActionKey(int32_t action, const SPendingKey& record);
    // The action's group with the action first; false when it has none.
    bool GetLinkedActions(int32_t action, std::vector<int32_t>& actions) const;
    bool IsActionMappable(int32_t action) const;
    void ResetActionToDefaultKeys(int32_t action);
    void ConfirmKeyMapping();
    void CancelKeyMapping();
    void CancelCurrentKeyMapping();
    const SPendingKey& GetPendingKey() const { return m_pendingKey; }
    const std::vector<SPendingKey>& GetPendingChanges() const { return m_pendingChanges; }

    // What the menus' functions read: key display names by action display
    // name and slot (counted from 0), the unassigned text when missing.
    std::string GetKeyFromAction(const std::string& actionName, int slot, bool fromDefault) const;
    std::string GetPendingKeyName() const;
    // Display names of the mappable actions whose edited keys include the
    // key (at most 6); none when the given action already has it.
    std::vector<std::string> GetActionsFromKey(const std::string& keyName,
                                               const std::string& actionName) const;
    // The first slot of the action's applied list that holds the key becomes
    // -1; the edited map becomes the applied one.
    void UnmapAction(const std::string& actionName, const std::string& keyName);

private:
    void ReadKeyMap(const CPropertyContainerIdString& root);
    void ApplyVolume();
    void ApplyDisplay();
    void ApplyVideo();
    void ApplyControls();
    void ApplyHeadTracker();
    bool AnyChangePending() const;

    int m_values[kSettingCount];
    int m_saveExtra[kSaveExtraCount] = {};
    bool m_weaponAimType = true;
    bool m_volumeChanged = true;
    bool m_soundReady = false;
    bool m_displayChanged = true;
    bool m_videoChanged = true;
    bool m_controlsChanged = true;
    bool m_difficultyChanged = false;
    bool m_headTrackerChanged = false;
    bool m_unsavedChanges = false;
    bool m_rebindRequested = false;
    int m_gamePadPosition = -1;
    std::string m_fileName;

    ISettingsTargets* m_targets;
    NKeyMap::CKeyNameTable m_keyNames;
    std::string m_unassignedText;
    TKeyMap m_appliedKeyMap;
    TKeyMap m_editedKeyMap;
    TKeyMap m_defaultKeyMap;
    std::vector<std::vector<int32_t>> m_linkedActions;
    std::vector<int32_t> m_mappableActions;
    std::vector<SPendingKey> m_pendingChanges;
    SPendingKey m_pendingKey;
    bool m_capturing = false;
    int32_t m_captureAction = -1;
    int32_t m_captureSlot = -1;
    int64_t m_captureFrequency = 0;
    int64_t m_captureDeadline = 0;
};
