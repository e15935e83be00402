#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioObject.h"

#include <cstdint>
#include <memory>

class CModelInstanceHolder;

namespace NScenario
{
// Marks a target for the player: a bobbing marker model in the world and a
// target marker on the GPS device, both shown while enabled. Under an animal
// spawn it follows the spawned animal, under a clue spawn the clue.
class CScnTargetIndicator : public CGameObject, public NEvent::CEventHandler, public IScenarioObject
{
public:
    GAMEOBJECT_IDENTITY("CScnTargetIndicator", "CScnTargetIndicator", CGameObject)

    static constexpr const char* kModelFile = "Scenario\\TargetIndicator-A.lod";

    CScnTargetIndicator();
    ~CScnTargetIndicator() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    void HandleEvent(CEventChannel* channel, void* data) override;
    void OnScenarioStart() override;
    void OnScenarioStop() override;

    bool IsShown() const { return m_shown; }
    int32_t GetGpsMarker() const { return m_gpsMarker; }
    const CMatrix4f& GetPlacedMatrix() const { return m_placed; }
    CModelInstanceHolder* GetModel() const { return m_model.get(); }

private:
    void ReleaseModel();
    void CreateModel();
    void Show(bool show);
    void FollowParent();
    void Place();

    std::unique_ptr<CModelInstanceHolder> m_model;
    CMatrix4f m_placed;
    CMatrix4f m_world;
    CVector3f m_offset;
    CVector3f m_bobOffset;
    float m_bobPhase = 0.0f;
    bool m_enabledFromStart = true;
    int32_t m_gpsMarker = -1;
    bool m_shown = false;
    CSendEvent m_enable;
    CSendEvent m_disable;
};
} // namespace NScenario
