/*
 * Matches the player's input against a configured list of actions and sends the completed events
 * when the last one is pressed. SetProperties builds the list, events switch the matching on and
 * off, and Update moves m_position along it, using m_timer to limit the gap between presses.
 */
#include "Game/WorldObjects/Triggers/ButtonTrigger.h"

#include "Base/PropertyContainer.h"
#include "Game/Player/Player.h"
#include "GameSystem/Input/InputActionMap.h"

CButtonTrigger::~CButtonTrigger() = default;

Input::CInputActionMap* CButtonTrigger::GetActionMap() const
{
    const CPlayer* player = CPlayer::GetInstance();
    return player && player->GetCharacter() ? player->GetActionMap() : nullptr;
}

void CButtonTrigger::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetBool(CPropertyContainer::MakeKey("enabled"), m_enabled);
    m_interval = 1.0f;
    node.GetFloat(kIntervalKey, m_interval);
    CSendEvent::LoadAndSubscribe(m_enableEvents, kEnableKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_disableEvents, kDisableKey, this, "", node);
    CSendEvent::Load(m_completedEvents, kCompletedKey, "", node);
    m_sequence.clear();
    for (const uint32_t key : kActionKeys)
    {
        int32_t action = 0;
        // Absent or non-positive actions are skipped and the rest close up: 5, 0, 7 becomes the
        // sequence 5, 7.
        if (node.GetInt(key, action) && action > 0)
            m_sequence.push_back(uint32_t(action));
    }
}

bool CButtonTrigger::Update(float dt)
{
    if (!m_enabled || m_sequence.empty())
        return true;
    Input::CInputActionMap* actions = GetActionMap();
    if (!actions)
        return true;
    m_timer += dt;
    // With an interval of 1.0, a gap of 1.2 after the second press sends the player back to the
    // first action.
    if (m_timer > m_interval)
    {
        m_position = 0;
        m_timer = 0.0f;
    }
    // Slot -1: the active player.
    const Input::SActionState* state = actions->GetActionState(m_sequence[size_t(m_position)], -1);
    // Only the expected action is looked at, so pressing a different one does not reset the
    // progress.
    if (!state || !state->pressed || state->heldOver)
        return true;
    m_timer = 0.0f;
    if (++m_position == int32_t(m_sequence.size()))
    {
        // Reset before sending, so that receivers find the sequence ready to start again.
        m_position = 0;
        m_completedEvents.Send();
    }
    return true;
}

void CButtonTrigger::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    if (m_enableEvents.Contains(channel))
        m_enabled = true;
    if (m_disableEvents.Contains(channel))
        m_enabled = false;
}
