#pragma once
#include "Physics/PfxSeaVehicle.h" // pfxCustomVehicle
#include "platform/Physics/PhysicsVehicle.h"

#include <memory>

class CPfxVehicle;

// The step action of custom vehicles: the owner's per-step hook, then the
// component's step. A keyframed or fixed chassis suspends both.
class CCustomAction final : public NPlatform::CPhysicsAction
{
public:
    CCustomAction(CPfxVehicle& owner, std::shared_ptr<pfxCustomVehicle> component);
    ~CCustomAction() override;

    void Apply(float dt) override;
    const std::shared_ptr<pfxCustomVehicle>& GetComponent() const { return m_component; }

private:
    CPfxVehicle& m_owner;
    std::shared_ptr<pfxCustomVehicle> m_component;
};
