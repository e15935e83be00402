#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Saves/SaveContainer.h"

// A placed switch: an input event goes on to the on or the off events as a
// remembered state says; other events set the state, and saves keep it.
class CEventRouter : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CEventRouter", "CEventRouter", CGameObject)

    static constexpr uint32_t kStateKey = 0xb1a41ff8u;
    static constexpr uint32_t kOnEventsKey = 0x5e4d69b9u;
    static constexpr uint32_t kOffEventsKey = 0x5b40058bu;
    static constexpr uint32_t kInputEventsKey = 0x4df1f70eu;
    static constexpr uint32_t kSetOnEventsKey = 0xfa167641u;
    static constexpr uint32_t kSetOffEventsKey = 0x24287de2u;

    CEventRouter() = default;
    ~CEventRouter() override;

    void SetProperties(const CPropertyContainer& node) override;
    void SaveState(CSaveContainer& container) override;
    void LoadState(CSaveContainer& container) override;
    const CSaveObjectInfo* GetSaveObjectInfo() const override { return &m_saveInfo; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    bool GetState() const { return m_state; }

private:
    bool m_state = false;
    CSaveObjectInfo m_saveInfo;
    CSendEvent m_onEvents;
    CSendEvent m_offEvents;
    CSendEvent m_inputEvents;
    CSendEvent m_setOnEvents;
    CSendEvent m_setOffEvents;
};
