/*
 * Supplies small physics instances for the tests. The box instance ties a unit box body to itself
 * for as long as it lives and counts its removals, so tests can tell who took it out of the world.
 * The phantom instance owns no body and denies being of any type.
 */
#pragma once
#include "Physics/PfxInstance.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsWorld.h"
#include "platform/Physics/tests/PhysicsTestPlaces.h"

#include <atomic>
#include <memory>

namespace NPhysicsTest
{
// The least rigid-body instance: one box body, tied to the instance by
// property 1, entering the world through the system's deferred list.
class CTestBoxInstance : public IPfxInstance
{
public:
    // A mass of 0 makes the body fixed, and any positive mass makes it dynamic.
    CTestBoxInstance(CPhysicsSystem& system, float x, float y, float z, float mass = 1.0f)
        : m_system(system), m_body(NPlatform::CPhysicsBody::Create(
                                NPlatform::CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}), mass, At(x, y, z),
                                mass > 0 ? NPlatform::EMotionType::Dynamic : NPlatform::EMotionType::Fixed))
    {
        m_body->SetProperty(kPfxPropertyInstance, static_cast<IPfxInstance*>(this));
    }
    ~CTestBoxInstance() override
    {
        // The pointer to this instance is cleared first, since the world or a test may hold the
        // body for longer.
        m_body->ClearProperty(kPfxPropertyInstance);
        if (m_body->IsInWorld())
            m_system.GetWorld().Remove(*m_body);
    }

    int32_t GetType() const override { return E_PFX_RIGID_BODY; }
    bool IsOfType(int32_t code) const override { return code == E_PFX_RIGID_BODY; }
    bool IsInWorld() const override { return m_body->IsInWorld(); }
    void AddToWorld() override
    {
        // True means the system has queued the addition for its flush. Otherwise the body enters
        // the world at once.
        if (m_system.QueueAddToWorld(*this))
            return;
        m_system.GetWorld().Add(m_body);
    }
    void RemoveFromWorld() override
    {
        ++m_removals;
        m_system.GetWorld().Remove(*m_body);
    }

    // Physics position plus the origin.
    CVector3f GetWorldPosition() const
    {
        // With the origin at x = 150, a body at physics x = 0 is at 150 in the world.
        const NPlatform::SPhysicsVector p = m_body->GetTransform().GetPosition();
        return CVector3f(p.x, p.y, p.z) + m_system.GetOrigin();
    }

    const std::shared_ptr<NPlatform::CPhysicsBody>& GetBody() const { return m_body; }
    int GetRemovals() const { return m_removals.load(); }

private:
    CPhysicsSystem& m_system;
    std::shared_ptr<NPlatform::CPhysicsBody> m_body;
    std::atomic<int> m_removals{0};
};

// An instance of no rigid-body kind, as phantoms are.
class CTestPhantomInstance : public IPfxInstance
{
public:
    bool IsOfType(int32_t) const override { return false; }
};
} // namespace NPhysicsTest
