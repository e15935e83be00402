#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/Gui/MessageManager.h"
#include "Game/World/GameObject.h"

#include <cstdint>
#include <string>
#include <vector>

// A world object that queues a HUD notice each time one of its trigger
// events arrives. Each trigger queues an independent copy of its notice.
class CMessageObject : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CMessageObject", "CMessageObject", CGameObject)

    CMessageObject() = default;
    ~CMessageObject() override;

    void SetProperties(const CPropertyContainer& node) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    const CMessageManager::SMessage& GetMessage() const { return m_message; }
    const std::vector<std::string>& GetMessages() const { return m_message.texts; }

private:
    CMessageManager::SMessage m_message;
    CSendEvent m_trigger;
};
