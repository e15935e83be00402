/*
 * Declares a trigger driven by events alone, with no work per frame: HandleEvent feeds Dispatch,
 * which sends groups of handles and moves an index through them. SetProperties fills the groups,
 * while SaveState and LoadState carry the enabled flag and the index.
 */
#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Saves/SaveContainer.h"

#include <string>
#include <vector>

// Steps through, or picks at random among, numbered groups of events to send.
class CEventTrigger : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CEventTrigger", "CEventTrigger", CGameObject)

    CEventTrigger() = default;
    ~CEventTrigger() override;

    void SetProperties(const CPropertyContainer& node) override;
    void PostLoad() override {}
    bool Update(float dt) override;
    bool NeedsUpdate() const override { return false; }
    void SaveState(CSaveContainer& container) override;
    void LoadState(CSaveContainer& container) override;
    const CSaveObjectInfo* GetSaveObjectInfo() const override { return &m_saveInfo; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    int32_t GetIndex() const { return m_index; }
    int32_t GetGroupCount() const { return m_groupCount; }
    bool IsEnabled() const { return m_enabled; }

private:
    using SGroup = std::vector<CSendEvent>;
    // Tried first; the component groups are read only when this one yields none.
    void ReadNumberedGroups(const CPropertyContainer& node);
    void ReadComponentGroups(const CPropertyContainer& node);
    void SendGroup(int32_t group);
    void Dispatch(CEventChannel* channel);

    bool m_enabled = false;
    int32_t m_index = 0;
    // Signed copy of m_groups.size(), set by SetProperties. At zero the next, previous, all and
    // random events send nothing, which also keeps the random pick from dividing by zero.
    int32_t m_groupCount = 0;
    std::vector<SGroup> m_groups;
    bool m_passText = false;
    // Sent as the events' data when pass text is on; the block points at it.
    std::string m_text;
    CSaveObjectInfo m_saveInfo;
    CSendEvent m_enableEvents;
    CSendEvent m_disableEvents;
    CSendEvent m_nextEvents;
    CSendEvent m_previousEvents;
    CSendEvent m_allEvents;
    CSendEvent m_randomEvents;
    CSendEvent m_resetEvents;
};
