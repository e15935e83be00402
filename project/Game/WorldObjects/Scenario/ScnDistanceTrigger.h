#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioObject.h"

#include <cstdint>

namespace NScenario
{
// Fires when the player (or a fixed point) is farther than, or closer than,
// a distance from the trigger; a child follows its parent, a child of an
// animal spawn the group's first animal.
class CScnDistanceTrigger : public CGameObject, public NEvent::CEventHandler, public IScenarioObject
{
public:
    GAMEOBJECT_IDENTITY("CScnDistanceTrigger", "CScnDistanceTrigger", CGameObject)

    static constexpr uint32_t kTestedPositionKey = 0x95A6F8F2u;
    static constexpr uint32_t kUsePlayerKey = 0xBB9AFA7Au;
    static constexpr uint32_t kOnceKey = 0x0879E133u;
    static constexpr uint32_t kOutsideKey = 0x29C53381u;
    static constexpr uint32_t kTriggeredEventKey = 0x2272C9FDu;

    ~CScnDistanceTrigger() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override { m_placement = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override;
    void HandleEvent(CEventChannel* channel, void* data) override;
    void OnScenarioStart() override;
    void OnScenarioStop() override;

    bool IsEnabled() const { return m_enabled; }
    float GetDistanceSquared() const { return m_distanceSquared; }

private:
    void FollowParent();

    CMatrix4f m_placement;
    CVector3f m_testedPosition;
    bool m_enabledFromStart = true;
    bool m_enabled = false;
    bool m_usePlayer = true;
    CSendEvent m_enable;
    CSendEvent m_disable;
    bool m_once = true;
    bool m_outside = true;
    bool m_fired = false;
    float m_distanceSquared = 2500.0f;
    CSendEvent m_triggered;
};
} // namespace NScenario
