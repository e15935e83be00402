#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"
#include "Physics/PfxInstanceResource.h"

#include <memory>
#include <string>

class CConstraintData;
namespace NPlatform
{
class CPhysicsBody;
class CPhysicsJoint;
} // namespace NPlatform

// A placed joint between two rigid objects, or one and the fixed world. Its
// kind comes from the first child of its node; the joint is made at the
// first update after the properties are read, and "enable" and "disable"
// put it in and take it out of the physics world.
class CConstraint : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CConstraint", "CConstraint", CGameObject)

    static constexpr uint32_t kFilterLayerMask = 0x1fu;

    CConstraint();
    ~CConstraint() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    bool NeedsUpdate() const override { return true; }
    void DebugRender(CRenderContext* context) override;
    void SetTransform(const CMatrix4f& matrix) override { m_world = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    bool CreateConstraint();
    void SetConstraintInWorld(bool add);
    void DestroyConstraint();

    bool IsEnabled() const { return m_enabled; }
    bool IsInWorld() const { return m_inWorld; }
    bool IsCreated() const { return m_created; }
    bool IsPending() const { return m_pending; }
    CConstraintData* GetData() const { return m_data.get(); }
    const std::shared_ptr<NPlatform::CPhysicsJoint>& GetInstance() const { return m_instance; }

private:
    // The kit body of a reference: a visible simple rigid object's body; for
    // object2 anything else is the fixed world.
    std::shared_ptr<NPlatform::CPhysicsBody> ResolveBody(const std::string& reference, int which);
    bool BodyInWorld(const NPlatform::CPhysicsBody& body) const;
    void WakeBodies() const;
    void TakeOutOfWorld();

    bool m_enabled = false;
    bool m_inWorld = false;
    bool m_created = false;
    bool m_pending = true;
    bool m_objectCollision = true;
    bool m_improvedRigidBodyQuality = false;
    bool m_improvedConstraintQuality = false;
    CMatrix4f m_world;
    std::string m_object1;
    std::string m_object2;
    CPropertyContainer::OwnedChild m_description;
    std::unique_ptr<CConstraintData> m_data;
    std::shared_ptr<NPlatform::CPhysicsJoint> m_instance;
    CSendEvent m_enableEvents;
    CSendEvent m_disableEvents;
    CSendEvent m_enableObjectCollisionEvents;
    CPfxInstance m_body2Physics;
    CPfxInstance m_body1Physics;
};
