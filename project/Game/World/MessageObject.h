#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"

#include <cstdint>
#include <string>
#include <vector>

// A world object that shows a text message when its event fires. The
// message itself belongs to the HUD's message services; the object is made
// by the factory and holds what they read.
class CMessageObject : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CMessageObject", "CMessageObject", CGameObject)

    CMessageObject() = default;
    ~CMessageObject() override;

    void HandleEvent(CEventChannel* channel, void* data) override;

    const std::vector<std::string>& GetMessages() const { return m_messages; }
    int32_t GetRepeatCount() const { return m_repeatCount; }

private:
    std::vector<std::string> m_messages;
    int32_t m_first = 0;
    int32_t m_second = 0;
    int32_t m_repeatCount = 1;
    // Released last first, before the handler and the object bases.
    CSendEvent m_showEvent;
    CSendEvent m_hideEvent;
    CSendEvent m_finishedEvent;
};
