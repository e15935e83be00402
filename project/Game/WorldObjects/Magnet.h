#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/Physics/PhysicsGameObject.h"
#include "GameSystem/Saves/SaveContainer.h"

#include <memory>
#include <vector>

class CShapeTrigger;

// Pulls the physics objects its child shape trigger finds towards its
// attractor points, and pushes its parent's body back by as much.
class CMagnet : public CPhysicsGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CMagnet", "CMagnet", CPhysicsGameObject)

    struct SAttractor
    {
        float strength = 0.0f;
        CVector3f point;
    };

    static constexpr float kStepScale = 60.0f;
    static constexpr float kMinDistanceSquared = 1e-10f;

    CMagnet();
    ~CMagnet() override;

    void PostLoad() override;
    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override { m_world = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override;
    void SetEnabled(bool enabled) override;
    void SaveState(CSaveContainer& container) override;
    void LoadState(CSaveContainer& container) override;
    const CSaveObjectInfo* GetSaveObjectInfo() const override { return &m_saveInfo; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    bool IsEnabled() const { return m_enabled; }
    const std::vector<SAttractor>& GetAttractors() const { return m_attractors; }

private:
    // Once, the first pull; once more when a pulled body has come within
    // half that distance of its attractor.
    void ReportPull(const IPfxGameObject* owner, float distance);

    bool m_enabled = false;
    float m_impulseThreshold = 0.0f;
    CMatrix4f m_world;
    std::vector<SAttractor> m_attractors;
    std::weak_ptr<CGameObject> m_parent;
    std::shared_ptr<CShapeTrigger> m_trigger;
    CSendEvent m_enableEvents;
    CSendEvent m_disableEvents;
    CSaveObjectInfo m_saveInfo;
    float m_firstPullDistance = 0.0f;
    bool m_reportedCloser = false;
};
