#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioObject.h"

#include <cstdint>
#include <vector>

namespace NScenario
{
// One requirement of a scenario step: kind 1 equipment, 2 weapon (with its
// ammunition and scope below it), 3 ammunition, 4 scope, 5 binoculars, 6 the
// GPS device.
struct SScnRequirement
{
    int32_t kind = 0;
    // 2 equipped, 1 in an inventory slot of its sort, anything else owned.
    int32_t place = 0;
    std::vector<int32_t> itemTypes;
    std::vector<SScnRequirement> children;
};

// Checks on its event whether the player has the equipment a scenario step
// needs, and sends the met or the failed event.
class CScnRequiredItems : public CGameObject, public NEvent::CEventHandler, public IScenarioObject
{
public:
    GAMEOBJECT_IDENTITY("CScnRequiredItems", "NScenario::CScnRequiredItems", CGameObject)

    static constexpr uint32_t kMetEventKey = 0x3EDAE0EDu;
    static constexpr uint32_t kFailedEventKey = 0x80A0A67Du;
    static constexpr uint32_t kCheckEventKey = 0x284C2513u;
    static constexpr uint32_t kCheckInUpdateKey = 0x4F8FB477u;

    ~CScnRequiredItems() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    bool NeedsUpdate() const override { return m_checkInUpdate; }
    void HandleEvent(CEventChannel* channel, void* data) override;
    void OnScenarioStart() override {}
    void OnScenarioStop() override { m_checkPending = false; }

    // Sends the met or the failed event; true when every requirement holds.
    bool Check();
    const std::vector<SScnRequirement>& GetRequirements() const { return m_requirements; }
    bool IsCheckPending() const { return m_checkPending; }

private:
    std::vector<SScnRequirement> m_requirements;
    CSendEvent m_met;
    CSendEvent m_failed;
    CSendEvent m_check;
    bool m_checkInUpdate = false;
    bool m_checkPending = false;
};
} // namespace NScenario
