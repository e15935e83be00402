#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioObject.h"

#include <bitset>
#include <cstdint>

namespace NScenario
{
// Switches groups of the player's input actions off on its lock event
// (those whose key is set stay on) and all on again on its unlock event.
class CScnInputActionMapLock : public CGameObject, public NEvent::CEventHandler, public IScenarioObject
{
public:
    GAMEOBJECT_IDENTITY("CScnInputActionMapLock", "CScnInputActionMapLock", CGameObject)

    static constexpr uint32_t kLockEventKey = 0x3921E2ECu;
    static constexpr uint32_t kUnlockEventKey = 0x8B9ACB75u;
    static constexpr int32_t kGroupCount = 19;

    ~CScnInputActionMapLock() override;

    void SetProperties(const CPropertyContainer& node) override;
    void HandleEvent(CEventChannel* channel, void* data) override;
    void OnScenarioStart() override {}
    // Every action on again; the inventory and device flags stay as they are.
    void OnScenarioStop() override;

    const std::bitset<kGroupCount>& GetGroupFlags() const { return m_groups; }
    // Each action of the group, then its side flag, to the value.
    static void ApplyGroup(int32_t group, bool enabled);

private:
    CSendEvent m_lock;
    CSendEvent m_unlock;
    std::bitset<kGroupCount> m_groups;
};
} // namespace NScenario
