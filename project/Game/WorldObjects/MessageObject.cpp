/*
 * Builds one message from the data and hands it to the message manager whenever a trigger event
 * arrives.
 */
#include "Game/WorldObjects/MessageObject.h"

#include "Base/PropertyContainer.h"

namespace
{
// Stored only as hashes in the data files.
constexpr uint32_t kMessageShowEventsKey = 0x676BB88Au;
constexpr uint32_t kMessageIconTypeKey = 0xAAF676EBu;
} // namespace

CMessageObject::~CMessageObject() = default;

void CMessageObject::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    std::vector<std::string> texts;
    // Numbering has to start at 0 without gaps: text_id0 and text_id2 alone give one text.
    for (int index = 0;; ++index)
    {
        std::string text;
        if (!node.GetString(CPropertyContainer::MakeKey(("text_id" + std::to_string(index)).c_str()), text))
            break;
        texts.push_back(std::move(text));
    }
    CSendEvent::LoadAndSubscribe(m_trigger, CPropertyContainer::MakeKey("show_text"), this, "", node);
    std::string showEvents;
    if (node.GetString(kMessageShowEventsKey, showEvents) && !showEvents.empty())
        m_message.showEvents.Parse(showEvents.c_str());
    // Notices without a priority rank lowest of those shown.
    m_message.priority = 0;
    node.GetInt(CPropertyContainer::MakeKey("priority"), m_message.priority);
    // Set to 0 first so that a missing icon type doesn't keep the value of an earlier load.
    m_message.type = 0;
    node.GetInt(kMessageIconTypeKey, m_message.type);
    m_message.texts = std::move(texts);
}

void CMessageObject::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    if (!m_trigger.Contains(channel))
        return;
    // The stored message is added anew on each trigger; without a manager the event is dropped.
    if (CMessageManager* messages = CMessageManager::GetInstance())
        messages->Add(m_message);
}
