/*
 * Turns groups of input actions off and on through the scenario host. A fixed table gives each
 * group its property key, its action indices and, for some, an inventory slot or the GPS flag.
 * SetProperties stores one bit per table row; the lock event applies those bits and the unlock
 * event turns the groups on. The bitset and ApplyGroup share the table's row index, so the row
 * order ties them together.
 */
#include "Game/WorldObjects/Scenario/ScnInputActionMapLock.h"

#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyValue.h"
#include "Game/World/Scenario/ScenarioManager.h"

#include <array>
#include <initializer_list>

namespace NScenario
{
namespace
{
// Both markers are negative because 0 and up are inventory slots in the table.
constexpr int32_t kScnNoSideFlag = -1;
constexpr int32_t kScnGpsAlternateUse = -2;

struct SScnActionGroup
{
    // The key's text, or null where only its hash is known.
    const char* keyText;
    // Read only when keyText is null; 0 then means that the group has no key.
    uint32_t key;
    std::initializer_list<int32_t> actions;
    // An inventory slot, kScnGpsAlternateUse or kScnNoSideFlag.
    int32_t sideFlag;
};

// The action indices are those of the input action table.
const std::array<SScnActionGroup, CScnInputActionMapLock::kGroupCount>& ScnActionGroups()
{
    // The number of rows must match kGroupCount. A row too few would still compile and leave a
    // zeroed entry, whose side flag 0 names an inventory slot.
    static const std::array<SScnActionGroup, CScnInputActionMapLock::kGroupCount> groups = {{
        {nullptr, 0xD97E3931u, {10, 11, 12, 13}, kScnNoSideFlag},
        {nullptr, 0x5AE6436Eu, {73}, kScnNoSideFlag},
        {"inventory", 0, {21}, kScnNoSideFlag},
        {nullptr, 0x180BBDBCu, {23}, 1},
        {nullptr, 0x52828610u, {24}, 2},
        {nullptr, 0xD12DFE74u, {25}, 3},
        {nullptr, 0xA9BA101Bu, {26}, 4},
        // No key: every lock turns it off.
        {nullptr, 0, {87}, 8},
        {"hold_breath", 0, {18, 22}, kScnNoSideFlag},
        {nullptr, 0xFDE94335u, {16, 17}, kScnNoSideFlag},
        {"run", 0, {14}, kScnNoSideFlag},
        {"tervokmate", 0, {27}, 0},
        {"binoculars", 0, {28}, 5},
        {"make_sound", 0, {37}, kScnNoSideFlag},
        {nullptr, 0x3CBB9CFBu, {36}, kScnNoSideFlag},
        {nullptr, 0xA9FDD7B1u, {19, 20}, kScnNoSideFlag},
        {nullptr, 0x141A5A48u, {5}, kScnNoSideFlag},
        {"use_item", 0, {29, 30}, kScnNoSideFlag},
        {nullptr, 0xEE1CEC72u, {0}, kScnGpsAlternateUse},
    }};
    return groups;
}
} // namespace

CScnInputActionMapLock::~CScnInputActionMapLock()
{
    m_lock.Unsubscribe(this);
    m_unlock.Unsubscribe(this);
}

void CScnInputActionMapLock::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    CSendEvent::LoadAndSubscribe(m_lock, kLockEventKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_unlock, kUnlockEventKey, this, "", node);
    const auto& groups = ScnActionGroups();
    for (size_t g = 0; g < groups.size(); ++g)
    {
        const uint32_t key = groups[g].keyText ? MakeKeyFromString(groups[g].keyText) : groups[g].key;
        // The raw payload: any value that is not 0 keeps the group on.
        const CPropertyValue& value = node.GetValue(key);
        int32_t payload = 0;
        float real = 0.0f;
        // An int 1 or a float 0.5 keeps the group on. The test for key 0 holds a row without a key
        // at false, whatever the lookup returned.
        const bool on = key != 0 && ((value.GetInt(payload) && payload != 0) || (value.GetFloat(real) && real != 0.0f));
        m_groups.set(g, on);
    }
    RegisterScenarioObject(GetSelfPointer(), this);
}

void CScnInputActionMapLock::ApplyGroup(int32_t group, bool enabled)
{
    IScenarioHost* host = GetScenarioHost();
    // The method is public and static, so the index is checked before it reaches the table.
    if (!host || group < 0 || group >= kGroupCount)
        return;
    const SScnActionGroup& entry = ScnActionGroups()[size_t(group)];
    for (const int32_t action : entry.actions)
        host->SetActionEnabled(action, enabled);
    // For the row with action 23 and side flag 1, the loop switches action 23 and the last branch
    // then switches inventory slot 1.
    if (entry.sideFlag == kScnGpsAlternateUse)
        host->SetGpsAlternateUseEnabled(enabled);
    else if (entry.sideFlag != kScnNoSideFlag)
        host->SetInventorySlotEnabled(entry.sideFlag, enabled);
}

void CScnInputActionMapLock::HandleEvent(CEventChannel* channel, void*)
{
    if (m_lock.Contains(channel))
    {
        // Groups whose bit is set are switched on here, not just left alone, so a lock can also
        // bring back a group that another lock turned off.
        for (int32_t g = 0; g < kGroupCount; ++g)
            ApplyGroup(g, m_groups.test(size_t(g)));
    }
    else if (m_unlock.Contains(channel))
    {
        for (int32_t g = 0; g < kGroupCount; ++g)
            ApplyGroup(g, true);
    }
}

void CScnInputActionMapLock::OnScenarioStop()
{
    if (IScenarioHost* host = GetScenarioHost())
        host->EnableAllActions();
}
} // namespace NScenario
