/*
 * Holds the live switch of an event relay beside the settings and event handles it works with.
 */
#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioObject.h"

#include <cstdint>

namespace NScenario
{
// Forwards its input event while enabled, once or every time.
class CScnEventRelay : public CGameObject, public NEvent::CEventHandler, public IScenarioObject
{
public:
    GAMEOBJECT_IDENTITY("CScnEventRelay", "CScnEventRelay", CGameObject)

    static constexpr uint32_t kOnceKey = 0xA4FE080Cu;
    static constexpr uint32_t kInputEventKey = 0x63F8BEC3u;
    static constexpr uint32_t kOutputEventKey = 0x200DAD70u;

    ~CScnEventRelay() override;

    void SetProperties(const CPropertyContainer& node) override;
    void HandleEvent(CEventChannel* channel, void* data) override;
    // Also rearms a once relay that switched itself off during an earlier run.
    void OnScenarioStart() override { m_enabled = m_enabledFromStart; }
    void OnScenarioStop() override {}

    bool IsEnabled() const { return m_enabled; }

private:
    // The live state, changed by events and by forwarding; m_enabledFromStart is only the value it
    // begins a run with.
    bool m_enabled = false;
    // False unless the properties say otherwise, so such a relay waits for its enable event.
    bool m_enabledFromStart = false;
    bool m_once = true;
    CSendEvent m_enable;
    CSendEvent m_disable;
    CSendEvent m_input;
    CSendEvent m_output;
};
} // namespace NScenario
