#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioObject.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace NScenario
{
// One stance check of the player spawn: asked by its check event, it sends
// its complete event once the player holds the wanted stance.
struct SScnStanceCheck
{
    bool enabled = false;
    bool enabledFromStart = false;
    bool checking = false;
    bool testUntilComplete = false;
    // 0 prone, 1 crouching, 2 standing; anything else never succeeds.
    int32_t wantedStance = 0;
    CSendEvent complete;
    CSendEvent check;
    CSendEvent enable;
    CSendEvent disable;
};

// The scenario's link to the player: the start placement, the events the
// player's equipment and movement send through it, the stance checks and the
// unlimited ammunition.
class CScnPlayerSpawn : public CGameObject, public NEvent::CEventHandler, public IScenarioObject
{
public:
    GAMEOBJECT_IDENTITY("CScnPlayerSpawn", "CScnPlayerSpawn", CGameObject)

    enum ESend : int32_t
    {
        E_FIRED,
        E_AIM_START,
        E_AIM_STOP,
        E_STAND_UP,
        E_CROUCH,
        E_GO_PRONE,
        E_BINOCULARS_RAISED,
        E_BINOCULARS_LOWERED,
        E_CALLER_BLOWN,
        E_CALL_GIVEN,
        E_CLUE_EXAMINED,
        E_GPS_MAIN_PAGE,
        E_SEND_COUNT
    };
    static constexpr std::array<uint32_t, E_SEND_COUNT> kSendKeys = {
        0x67701B47u, 0xEBBBBA03u, 0x633610D8u, 0x2465AA4Au, 0xCDCA299Cu, 0xC1C9C04Fu,
        0xF43601E6u, 0x01D31E2Fu, 0xD18C6293u, 0x2CCD55CDu, 0xB6BD35DBu, 0x5CC34B1Bu};

    CScnPlayerSpawn() = default;
    ~CScnPlayerSpawn() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override { m_placement = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override;
    void HandleEvent(CEventChannel* channel, void* data) override;
    void OnScenarioStart() override;
    void OnScenarioStop() override;

    // Any thread: off the main thread the event is queued for it.
    void Send(ESend which) const;
    bool GrantsUnlimitedAmmo() const { return m_unlimitedAmmo; }
    const std::vector<std::unique_ptr<SScnStanceCheck>>& GetStanceChecks() const { return m_checks; }
    // The object when it is a player spawn, else null.
    static CScnPlayerSpawn* From(CGameObject* object);

private:
    void ClearChecks();

    std::array<CSendEvent, E_SEND_COUNT> m_sends;
    bool m_unlimitedAmmo = false;
    CMatrix4f m_placement;
    std::vector<std::unique_ptr<SScnStanceCheck>> m_checks;
};

// The registered player spawn of the active scenario; null without one.
CScnPlayerSpawn* GetActivePlayerSpawn();
// Sends one of the active player spawn's events; nothing without one.
void NotifyPlayerSpawn(CScnPlayerSpawn::ESend which);
// True only while a scenario is active whose player spawn grants it.
bool IsScenarioUnlimitedAmmo();
} // namespace NScenario
