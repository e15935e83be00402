#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"

#include <cstdint>

// The prepared final state of a structure: its children are shown instead of
// the levels when a saved game finds the structure destroyed.
class CDestroyedLoadState : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CDestroyedLoadState", "CDestroyedLoadState", CGameObject)

    static constexpr uint32_t kDestroyedEventsKey = 0x2a15cecau;

    void SetProperties(const CPropertyContainer& node) override;
    void SetTransform(const CMatrix4f& matrix) override { m_world = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override
    {
        matrix = m_world;
        return true;
    }
    void HandleEvent(CEventChannel* channel, void* data) override;

    bool IsDestroyed() const { return m_destroyed; }
    void SetDestroyed(bool destroyed) { m_destroyed = destroyed; }

private:
    CMatrix4f m_world;
    bool m_destroyed = false;
    CSendEvent m_destroyedEvents;
};
