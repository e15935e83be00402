/*
 * Keeps the settings and the live state of one scenario message. SetProperties fills in the
 * settings, the scenario's start copies the start flag over the live one, and HandleEvent and
 * Update work with the live flag and the remaining delay.
 */
#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioObject.h"

#include <cstdint>
#include <string>

namespace NScenario
{
// Shows a text on scenario events: as the persistent notification (kind 0),
// the objective (1) or a modal message (2), after an optional delay.
class CScnMessage : public CGameObject, public NEvent::CEventHandler, public IScenarioObject
{
public:
    GAMEOBJECT_IDENTITY("CScnMessage", "CScnMessage", CGameObject)

    static constexpr uint32_t kKindKey = 0xB26B8220u;
    static constexpr uint32_t kThirdTextKey = 0xA0CE2911u;
    static constexpr uint32_t kDelayKey = 0x08B8F498u;
    static constexpr uint32_t kShowEventKey = 0xB25A210Eu;
    static constexpr uint32_t kHideEventKey = 0x5A63856Fu;
    static constexpr uint32_t kObjectiveCompleteEventKey = 0x331832F2u;
    static constexpr const char* kIcon = "scenario_message.dds";

    CScnMessage();
    ~CScnMessage() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void HandleEvent(CEventChannel* channel, void* data) override;
    // Overrides what enable and disable events left behind in an earlier run.
    void OnScenarioStart() override { m_enabled = m_enabledFromStart; }
    void OnScenarioStop() override;

    const std::string& GetIdentifier() const { return m_identifier; }
    float GetRemainingDelay() const { return m_remainingDelay; }
    bool IsEnabled() const { return m_enabled; }

private:
    void Show();
    void Hide();

    int32_t m_kind = 0;
    std::string m_text;
    std::string m_title;
    std::string m_third;
    // Made in the constructor and handed over with each persistent notification this message sets.
    std::string m_identifier;
    // In the same unit as the dt given to Update; 0 shows the text directly on the show event.
    float m_delay = 0.0f;
    // Above 0 only while a countdown runs; -1 marks it idle.
    float m_remainingDelay = -1.0f;
    bool m_enabledFromStart = true;
    // True from construction, so events are answered even before the first scenario start.
    bool m_enabled = true;
    CSendEvent m_show;
    CSendEvent m_hide;
    CSendEvent m_objectiveComplete;
    CSendEvent m_enable;
    CSendEvent m_disable;
};
} // namespace NScenario
