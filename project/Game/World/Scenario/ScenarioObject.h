#pragma once
#include "Base/Rtti.h"
#include "Base/SendEvent.h"

#include <cstdint>
#include <memory>

class CEventChannel;
class CGameObject;
#include "Base/PropertyContainerFwd.h"

namespace NScenario
{
// What every scenario object offers the scenario manager. Each one is a
// CGameObject that registers itself (RegisterScenarioObject) as the last step
// of reading its properties.
class IScenarioObject
{
public:
    virtual ~IScenarioObject() = default;
    // The scenario (re)starts: back to the start state, then the start action.
    virtual void OnScenarioStart() = 0;
    // The scenario is left or restarted: end what the object is doing.
    virtual void OnScenarioStop() = 0;
};

// Registers the object with the scenario manager, when there is one.
void RegisterScenarioObject(const std::weak_ptr<CGameObject>& object, IScenarioObject* scenarioObject);

class IScenarioHost;
// The scenario manager's side of the game; null without a manager.
IScenarioHost* GetScenarioHost();

// The identities that tell scenario objects and the creatures they act on
// apart. Three scenario classes build theirs from the name with the
// namespace; the identities are compared exactly.
const CRtti::TClassId& ScnPlayerSpawnClassId();
const CRtti::TClassId& ScnShapeTriggerClassId();
const CRtti::TClassId& ScnRequiredItemsClassId();
const CRtti::TClassId& ScnWorldSettingsClassId();
const CRtti::TClassId& AnimalCharacterClassId();
const CRtti::TClassId& AgentAvatarClassId();

// The switch three scenario objects share: "enabled_from_start" and an
// enable and a disable event (both listened to). The owner forwards its
// events to HandleEvent and its start and stop calls to Start and Stop.
class CScnEnableSwitch
{
public:
    static constexpr uint32_t kEnableEventKey = 0x1523C5BFu;
    static constexpr uint32_t kDisableEventKey = 0xAF2C988Fu;

    // Reads the flag and subscribes handler to both events.
    void Read(const CPropertyContainer& node, NEvent::CEventHandler* handler);
    void Unsubscribe(NEvent::CEventHandler* handler);
    // True when the channel was the enable or the disable event.
    bool HandleEvent(const CEventChannel* channel);
    void Start() { m_enabled = m_enabledFromStart; }
    // The message keeps its state across a stop; the others clear it.
    void Stop(bool keepEnabled)
    {
        if (!keepEnabled)
            m_enabled = false;
    }
    bool IsEnabled() const { return m_enabled; }
    bool IsEnabledFromStart() const { return m_enabledFromStart; }

private:
    CSendEvent m_enable;
    CSendEvent m_disable;
    bool m_enabledFromStart = false;
    bool m_enabled = false;
};
} // namespace NScenario
