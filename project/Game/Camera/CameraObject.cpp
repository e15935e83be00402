/*
 * Switches the view between the player's camera and a placed one in answer to four groups of event
 * channels. SetProperties fills the groups from the object's properties, and HandleEvent then
 * finds which group a channel belongs to and acts on the flags and the camera manager. Start and
 * stop meet in the global g_playerCameraEnabled, which start clears and stop sets again.
 */
#include "Game/Camera/CameraObject.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Camera/CameraTransitionObject.h"

CCameraObject::~CCameraObject()
{
    m_enableEvents.Unsubscribe(this);
    m_disableEvents.Unsubscribe(this);
    m_startEvents.Unsubscribe(this);
    m_stopEvents.Unsubscribe(this);
}

void CCameraObject::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    m_enabled = false;
    node.GetBool(CPropertyContainer::MakeKey("enabled"), m_enabled);
    CSendEvent::LoadAndSubscribe(m_enableEvents, "enable_event", "", node, this);
    CSendEvent::LoadAndSubscribe(m_disableEvents, "disable_event", "", node, this);
    CSendEvent::LoadAndSubscribe(m_startEvents, "start_event", "", node, this);
    CSendEvent::LoadAndSubscribe(m_stopEvents, "stop_event", "", node, this);
    m_setup.Read(node);
}

CCameraControlManager* CCameraObject::Manager() const
{
    return m_manager ? m_manager : CCameraControlManager::GetInstance();
}

CCameraTransitionObject* CCameraObject::FindTransition(bool exit) const
{
    for (size_t index = 0; index < GetChildCount(); ++index)
    {
        const std::shared_ptr<CGameObject> child = GetChild(index);
        if (!child || !child->IsKindOf(CCameraTransitionObject::StaticClassId()))
            continue;
        // The class check above is what makes this static cast valid. Child order decides between
        // several enabled transitions of one direction.
        auto* transition = static_cast<CCameraTransitionObject*>(child.get());
        if (transition->IsEnabled() && transition->IsExit() == exit)
            return transition;
    }
    return nullptr;
}

void CCameraObject::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    // Tested before the enabled check, since a disabled camera must still hear this event. A
    // channel that is in several groups acts for the first match alone.
    if (m_enableEvents.Contains(channel))
    {
        m_enabled = true;
        return;
    }
    if (!m_enabled)
        return;
    if (m_disableEvents.Contains(channel))
    {
        m_enabled = false;
        return;
    }
    CCameraControlManager* manager = Manager();
    if (m_startEvents.Contains(channel))
    {
        CCameraTransitionObject* entry = FindTransition(false);
        g_playerCameraEnabled = false;
        if (manager)
            manager->ChangeController(m_setup, entry ? &entry->GetTransition() : nullptr);
        DebugPrintf("CCameraObject: view taken %s\n", entry ? "through its entry transition" : "by a cut");
        return;
    }
    if (m_stopEvents.Contains(channel))
    {
        if (CCameraTransitionObject* exit = FindTransition(true); exit && manager)
        {
            SCameraTransition& fallback = manager->GetDefaultTransition();
            // The reference writes into the manager's own default transition. The copy overwrites
            // the whole struct, so armed has to be set after it.
            fallback = exit->GetTransition();
            fallback.armed = true;
        }
        if (!g_playerCameraEnabled)
            DebugPrintf("CCameraObject: view given back\n");
        g_playerCameraEnabled = true;
    }
}
