#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"
#include "Game/World/Splines/ExtrudableObject.h"
#include "platform/Physics/PhysicsJoints.h"

#include <memory>

namespace NPlatform
{
class CPhysicsBody;
}

// What the physics layer makes a joint from: the joint itself and the
// decorators' settings laid over it.
struct SConstraintKitData
{
    NPlatform::SJointDescription joint;
    bool breakable = false;
    float breakThreshold = 0.0f;
    bool malleable = false;
    float strength = 1.0f;
};

// One kind of joint read from a constraint's description: it builds the kit
// data for two bodies and keeps what it needs of the joint made from it.
class CConstraintData
{
public:
    virtual ~CConstraintData();
    // Pivots of the description are relative to the constraint's world matrix.
    virtual void Load(const CPropertyContainer& description, const CMatrix4f& world) = 0;
    virtual void Build(NPlatform::CPhysicsBody& bodyA, NPlatform::CPhysicsBody& bodyB) = 0;
    virtual bool Update(float dt);
    virtual void DebugRender() {}
    virtual void BeforeAdd() {}
    virtual bool IsValid() const;
    virtual void SetConstraintInstance(NPlatform::CPhysicsJoint* instance) { m_instance = instance; }

    const SConstraintKitData* GetKitData() const { return m_kitData.get(); }
    NPlatform::CPhysicsJoint* GetInstance() const { return m_instance; }

    // The kind named by the description's "_class", loaded; null for an
    // unknown or missing class.
    static std::unique_ptr<CConstraintData> Create(const CPropertyContainer& description,
                                                   const CMatrix4f& world);

protected:
    std::unique_ptr<SConstraintKitData> m_kitData;
    NPlatform::CPhysicsJoint* m_instance = nullptr;
};

class CBallAndSocketData : public CConstraintData
{
public:
    void Load(const CPropertyContainer& description, const CMatrix4f& world) override;
    void Build(NPlatform::CPhysicsBody& bodyA, NPlatform::CPhysicsBody& bodyB) override;
    const CVector3f& GetPivot() const { return m_pivot; }

private:
    CVector3f m_pivot;
};

class CHingeData : public CConstraintData
{
public:
    void Load(const CPropertyContainer& description, const CMatrix4f& world) override;
    void Build(NPlatform::CPhysicsBody& bodyA, NPlatform::CPhysicsBody& bodyB) override;

protected:
    CVector3f m_pivot;
    CVector3f m_axis;
};

class CLimitedHingeData : public CHingeData
{
public:
    void Load(const CPropertyContainer& description, const CMatrix4f& world) override;
    void Build(NPlatform::CPhysicsBody& bodyA, NPlatform::CPhysicsBody& bodyB) override;

private:
    float m_maxAngularLimit = 0.0f;
    float m_minAngularLimit = 0.0f;
    float m_maxFrictionTorque = 0.0f;
    float m_angularLimitTauFactor = 0.0f;
};

// A rope between two pivots: a tube drawn between them, reeled by events.
class CStiffSpringData : public CConstraintData, public NEvent::CEventHandler, public CExtrudableObject
{
public:
    ~CStiffSpringData() override;
    void Load(const CPropertyContainer& description, const CMatrix4f& world) override;
    void Build(NPlatform::CPhysicsBody& bodyA, NPlatform::CPhysicsBody& bodyB) override;
    bool Update(float dt) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    float GetMinLength() const { return m_minLength; }
    float GetMaxLength() const { return m_maxLength; }
    float GetReelSpeed() const { return m_reelSpeed; }

protected:
    // The kit's pivots in world positions; false without an instance.
    bool GetWorldPivots(CVector3f& a, CVector3f& b) const;
    // The signed amount of a reel event; 0 when the channel is neither.
    float ReelAmount(CEventChannel* channel, void* data) const;
    void WakeBodies() const;

    float m_minLength = 0.0f;
    float m_maxLength = 0.0f;
    float m_reelSpeed = 0.0f;
    CVector3f m_pivot1;
    CVector3f m_pivot2;
    CSendEvent m_reelInEvents;
    CSendEvent m_reelOutEvents;
};

// A rod whose length is held between two limits along the line of its pivots.
class CLimitedAxisData : public CStiffSpringData
{
public:
    void Build(NPlatform::CPhysicsBody& bodyA, NPlatform::CPhysicsBody& bodyB) override;
    bool Update(float dt) override;
    void HandleEvent(CEventChannel* channel, void* data) override;
    // The kit's axis and limit parameters.
    int32_t GetAxisParameter() const { return m_axisParameter; }
    int32_t GetLimitParameter() const { return m_limitParameter; }

private:
    void ApplyLimit() const;

    int32_t m_axisParameter = 0;
    int32_t m_limitParameter = 0;
};

class CBreakableDecoratorData : public CConstraintData
{
public:
    void Load(const CPropertyContainer& description, const CMatrix4f& world) override;
    void Build(NPlatform::CPhysicsBody& bodyA, NPlatform::CPhysicsBody& bodyB) override;
    // Its own: the inner data is not updated, so a wrapped rope stays put.
    bool Update(float dt) override;
    void DebugRender() override;
    void SetConstraintInstance(NPlatform::CPhysicsJoint* instance) override;
    bool IsBroken() const { return m_broken; }
    float GetBreakThreshold() const { return m_breakThreshold; }
    CConstraintData* GetInner() const { return m_inner.get(); }

private:
    bool m_broken = false;
    float m_breakThreshold = 100.0f;
    std::unique_ptr<CConstraintData> m_inner;
    CSendEvent m_onBreakEvents;
};

class CDamperDecoratorData : public CConstraintData
{
public:
    void Load(const CPropertyContainer& description, const CMatrix4f& world) override;
    void Build(NPlatform::CPhysicsBody& bodyA, NPlatform::CPhysicsBody& bodyB) override;
    bool Update(float dt) override;
    void DebugRender() override;
    void SetConstraintInstance(NPlatform::CPhysicsJoint* instance) override;
    CConstraintData* GetInner() const { return m_inner.get(); }

private:
    float m_strength = 1.0f;
    std::unique_ptr<CConstraintData> m_inner;
};
