#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Saves/SaveContainer.h"

// Fires when the active camera starts or stops looking at its placement
// within a cone and a range, optionally with a clear line of sight.
class CLookAtTrigger : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CLookAtTrigger", "CLookAtTrigger", CGameObject)

    static constexpr uint32_t kLineOfSightKey = 0xe543d2f4u;
    static constexpr uint32_t kStartedKey = 0x26426c23u;
    static constexpr uint32_t kStoppedKey = 0x13c874d9u;
    // Trimmed off each end of the line-of-sight ray.
    static constexpr float kRayTrim = 2.0f;

    CLookAtTrigger() = default;
    ~CLookAtTrigger() override;

    void SetProperties(const CPropertyContainer& node) override;
    // Tests the active camera every frame; always stays in the update list.
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override { m_placement = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override;
    void SaveState(CSaveContainer& container) override;
    void LoadState(CSaveContainer& container) override;
    const CSaveObjectInfo* GetSaveObjectInfo() const override { return &m_saveInfo; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    // Whether a camera with this world matrix (rows right, up, backward,
    // position) looks at the trigger; the line of sight is not tested here.
    bool IsInView(const CMatrix4f& camera) const;
    bool IsEnabled() const { return m_enabled; }
    bool IsLooking() const { return m_looking; }

private:
    bool HasLineOfSight(const CVector3f& camera) const;

    bool m_enabled = true;
    bool m_looking = false;
    bool m_lineOfSight = false;
    float m_angle = 30.0f;
    float m_range = 1000.0f;
    CMatrix4f m_placement;
    CSaveObjectInfo m_saveInfo;
    CSendEvent m_enableEvents;
    CSendEvent m_disableEvents;
    CSendEvent m_startedEvents;
    CSendEvent m_stoppedEvents;
};
