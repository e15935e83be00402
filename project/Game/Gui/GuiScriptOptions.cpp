/*
 * Lets the options menu read and change settings and key bindings through CSettingsManager.
 * Scripts speak in menu kinds, display names and slots from 1; the helpers in NOptionsScript turn
 * kinds and slots into the manager's numbers, and FindActionByDisplayName turns names into action
 * ids. A changed setting is stored at once and then applied by a queued main-thread call, while
 * key map changes go straight to the manager on the calling thread. Action lists return in a
 * record of fixed size, cut to fit.
 */
#include "Game/Gui/GuiScriptInterface.h"

#include "GameSystem/Settings/KeyMap.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "GameSystem/Text/Locator.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace NGuiScript
{
namespace NOptionsScript
{
// Must match the number of entries below: an extra entry would not compile, but a missing one
// would become 0 and pass as a valid setting index.
constexpr int32_t kKindCount = 6;
// The position is the kind the scripts pass, so the order is a contract with them: kind 3 is the
// look speed. New entries belong at the end.
constexpr int kSettingOfKind[kKindCount] = {
    CSettingsManager::E_SETTING_MASTER_VOLUME,  CSettingsManager::E_SETTING_GAMMA,
    CSettingsManager::E_SETTING_INVERTED_MOUSE, CSettingsManager::E_SETTING_LOOK_SPEED,
    CSettingsManager::E_SETTING_AIM_SPEED,      CSettingsManager::E_SETTING_HEAD_TRACKER};
// A locator key, which is itself shown when there is no locator.
constexpr const char* kUnassignedKey = "[tvk_gui_frontend_unassigned]";

// -1 for a kind the menu does not have.
int SettingOfKind(int32_t kind) { return kind >= 0 && kind < kKindCount ? kSettingOfKind[kind] : -1; }

std::string UnassignedText()
{
    const CLocator* locator = CLocator::GetInstance();
    return locator ? locator->GetText(kUnassignedKey) : kUnassignedKey;
}

// Scripts count slots from 1; the manager from 0, where -1 matches nothing.
int32_t ManagerSlot(int32_t slot) { return slot > INT32_MIN ? slot - 1 : -1; }

// The count tells how many entries are filled. Eight names give a count of 6 and lose the last
// two; two names give a count of 2 and leave four empty strings.
SActionToKeyInfoList ToActionList(const std::vector<std::string>& names)
{
    SActionToKeyInfoList list;
    const size_t count = std::min(names.size(), list.infos.size());
    std::copy_n(names.begin(), count, list.infos.begin());
    list.count = int32_t(count);
    return list;
}

// Slot 1 asks the manager for slot 0, while slot 0 becomes -1 and matches nothing. Without a
// manager the answer is the unassigned text, not an empty string.
std::string KeyOfAction(const std::string& action, int32_t slot, bool fromDefault)
{
    const CSettingsManager* settings = CSettingsManager::GetInstance();
    return settings ? settings->GetKeyFromAction(action, ManagerSlot(slot), fromDefault) : UnassignedText();
}
} // namespace NOptionsScript

int32_t GetSettingValue(int32_t kind)
{
    const int index = NOptionsScript::SettingOfKind(kind);
    const CSettingsManager* settings = CSettingsManager::GetInstance();
    if (index < 0 || !settings)
        return -1;
    // Without a usable head tracker its state (-1 or -2) stands for the value.
    if (index == CSettingsManager::E_SETTING_HEAD_TRACKER)
    {
        // The tracker's state is read through GetDefaultValue, not GetSetting. Zero or above means
        // the stored setting is returned below.
        const int state = settings->GetDefaultValue(index);
        if (state < 0)
            return state;
    }
    return settings->GetSetting(index);
}

int32_t GetDefaultSettingValue(int32_t kind)
{
    const int index = NOptionsScript::SettingOfKind(kind);
    const CSettingsManager* settings = CSettingsManager::GetInstance();
    // For the head tracker this can be its negative state, which GetSettingValue hands on too.
    return index < 0 || !settings ? -1 : settings->GetDefaultValue(index);
}

bool SetSettingValue(int32_t kind, int32_t value)
{
    const int index = NOptionsScript::SettingOfKind(kind);
    CSettingsManager* settings = CSettingsManager::GetInstance();
    // A refused kind leaves nothing stored and nothing queued. The value itself is not
    // range-checked here.
    if (index < 0 || !settings)
        return false;
    // The value reads back at once; the systems take it on the main thread.
    if (index == CSettingsManager::E_SETTING_MASTER_VOLUME)
        for (int volume = 0; volume <= 2; ++volume)
            settings->StoreSetting(volume, value);
    else
        settings->StoreSetting(index, value);
    // SetValue takes the value first and StoreSetting the index first; both are integers, so a
    // swap would compile unnoticed. For the master volume the loop above stores the value under
    // settings 0, 1 and 2, but only the master's index is passed here. The manager is looked up
    // again because the call may run later.
    RunOnMainThread([index, value] {
        if (CSettingsManager* manager = CSettingsManager::GetInstance())
            manager->SetValue(value, index);
    });
    return true;
}

bool SaveSettings()
{
    CSettingsManager* settings = CSettingsManager::GetInstance();
    // False covers both a missing manager and a failed write. SetSettingValue does not call this,
    // so a script asks for the file to be written itself.
    return settings && settings->WriteSettingsFile();
}

std::string GetKeyFromAction(const std::string& action, int32_t slot)
{
    return NOptionsScript::KeyOfAction(action, slot, false);
}

std::string GetDefaultKeyFromAction(const std::string& action, int32_t slot)
{
    return NOptionsScript::KeyOfAction(action, slot, true);
}

SActionToKeyInfoList GetActionsFromKey(const std::string& action, const std::string& key)
{
    const CSettingsManager* settings = CSettingsManager::GetInstance();
    // The manager wants the key before the action, the reverse of this function's order. Both are
    // strings, so the compiler would not catch a mix-up.
    return settings ? NOptionsScript::ToActionList(settings->GetActionsFromKey(key, action))
                    : SActionToKeyInfoList{};
}

SActionToKeyInfoList GetLinkedActionsFromAction(const std::string& action)
{
    const CSettingsManager* settings = CSettingsManager::GetInstance();
    const int32_t id = NKeyMap::FindActionByDisplayName(action);
    std::vector<int32_t> group;
    // The tests run left to right, so GetLinkedActions is not called with an unknown action's
    // negative id.
    if (!settings || id < 0 || !settings->GetLinkedActions(id, group))
        return {};
    std::vector<std::string> names;
    // Members without a display name are left out, so the list can be shorter than the group.
    for (const int32_t member : group)
        if (const char* name = NKeyMap::GetActionDisplayName(member))
            names.emplace_back(name);
    return NOptionsScript::ToActionList(names);
}

void MapAction(const std::string& action, int32_t slot)
{
    CSettingsManager* settings = CSettingsManager::GetInstance();
    const int32_t id = NKeyMap::FindActionByDisplayName(action);
    // Hands over the action and slot and returns at once; no key is passed here. An unknown action
    // name starts nothing.
    if (settings && id >= 0)
        settings->StartKeyMapping(id, NOptionsScript::ManagerSlot(slot));
}

void UnmapAction(const std::string& action, const std::string& key)
{
    // Passes both names on as text, so unlike the reset below it makes no check for an unknown
    // action.
    if (CSettingsManager* settings = CSettingsManager::GetInstance())
        settings->UnmapAction(action, key);
}

void ResetActionToDefaultKeys(const std::string& action)
{
    CSettingsManager* settings = CSettingsManager::GetInstance();
    const int32_t id = NKeyMap::FindActionByDisplayName(action);
    // An unknown name is ignored and leaves the bindings alone.
    if (settings && id >= 0)
        settings->ResetActionToDefaultKeys(id);
}

void ConfirmKeyMapping()
{
    // Like the calls below, this is not queued: it has been carried out by the time the script
    // goes on, and does nothing without a manager.
    if (CSettingsManager* settings = CSettingsManager::GetInstance())
        settings->ConfirmKeyMapping();
}

void CancelKeyMapping()
{
    if (CSettingsManager* settings = CSettingsManager::GetInstance())
        settings->CancelKeyMapping();
}

void CancelCurrentKeyMapping()
{
    if (CSettingsManager* settings = CSettingsManager::GetInstance())
        settings->CancelCurrentKeyMapping();
}

void ApplyPendingKey()
{
    if (CSettingsManager* settings = CSettingsManager::GetInstance())
        settings->ApplyPendingKey();
}

std::string GetPendingKey()
{
    const CSettingsManager* settings = CSettingsManager::GetInstance();
    // Falls back to the same wording as KeyOfAction, so the menu shows one text for both.
    return settings ? settings->GetPendingKeyName() : NOptionsScript::UnassignedText();
}
} // namespace NGuiScript
