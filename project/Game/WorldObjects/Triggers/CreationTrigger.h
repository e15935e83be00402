#pragma once
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"

// Sends its events once, when the object tree it belongs to has loaded.
class CCreationTrigger : public CGameObject
{
    GAMEOBJECT_IDENTITY("CCreationTrigger", "CCreationTrigger", CGameObject)

    static constexpr uint32_t kEventsKey = 0x861e25fu;

    CCreationTrigger() = default;
    ~CCreationTrigger() override;

    // Reads only its event key: it is never registered under an id.
    void SetProperties(const CPropertyContainer& node) override;
    void PostLoad() override;
    bool Update(float dt) override;
    bool NeedsUpdate() const override { return false; }

private:
    CSendEvent m_events;
};
