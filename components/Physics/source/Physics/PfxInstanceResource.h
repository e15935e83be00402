#pragma once
#include "GameSystem/Resources/ResourceFactory.h"
#include "Physics/PfxInstance.h"

#include <cstdint>
#include <memory>
#include <string>

class IPfxInstance;
namespace NPlatform
{
class CPhysicsBody;
class CPhysicsShape;
} // namespace NPlatform

// A loaded physics object that the factory clones. It lives while any
// clone's wrapper holds it, and with it the loaded file's memory.
class CPfxInstPrototype
{
public:
    explicit CPfxInstPrototype(std::shared_ptr<IPfxInstance> loaded) : m_loaded(std::move(loaded)) {}
    const std::shared_ptr<IPfxInstance>& GetInstance() const { return m_loaded; }

private:
    std::shared_ptr<IPfxInstance> m_loaded;
};

// The resource that holds one physics instance and the prototype it was
// cloned from. Forwarders do nothing, or answer 0, false or null, when the
// wrapper is empty, and keep the instance alive for the call.
class CPfxInstance : public IResource
{
public:
    CPfxInstance() = default;
    CPfxInstance(const CPfxInstance& other) = default;
    CPfxInstance& operator=(const CPfxInstance& other);
    ~CPfxInstance() override = default;

    // A clone of the prototype's instance at the matrix (physics coordinates);
    // empty when there is none to clone.
    static CPfxInstance CreateFromPrototype(const std::shared_ptr<CPfxInstPrototype>& prototype,
                                            const CMatrix4f& matrix);
    // The resource creator's entry: the whole ".pfx" file in memory. A
    // damaged file still gives a resource, with an empty wrapper.
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data,
                                                     uint32_t size);

    bool IsEmpty() const { return !m_instance; }
    const std::shared_ptr<IPfxInstance>& GetInstance() const { return m_instance; }
    const std::shared_ptr<CPfxInstPrototype>& GetPrototype() const { return m_prototype; }
    void Reset();

    virtual void GetWorldAabb(CAABB& box) const;
    virtual bool GetLocalAabb(CAABB& box) const;
    int32_t SetMotionType(int32_t motion);
    void SetTransform(const CMatrix4f& transform);
    std::shared_ptr<NPlatform::CPhysicsBody> GetRigidBody() const;
    // 0 fixed, 1 dynamic, 2 keyframed; 0 without a body.
    int32_t GetMotionType() const;
    void OnHit(const CVector3f& impulse, const CVector3f& point, IPfxInstance* source);
    void SetLinearVelocity(const CVector3f& velocity);
    void SetAngularVelocity(float x, float y, float z);
    void ApplyLinearImpulse(const CVector3f& impulse);
    void ApplyPointImpulse(const CVector3f& impulse, const CVector3f& point);
    void ApplyHit(const CVector3f& impulse, const CVector3f& point, IPfxInstance* source, float timeStep,
                  bool mode, float factor);
    void Activate();
    // The shape of the held rigid body; null for an empty wrapper.
    const NPlatform::CPhysicsShape* GetShape() const;
    void SetMass(float mass, int scaleInertia);

protected:
    // Takes shared ownership of a new instance and points its self reference here.
    explicit CPfxInstance(std::shared_ptr<IPfxInstance> instance);

private:
    std::shared_ptr<IPfxInstance> m_instance;
    std::shared_ptr<CPfxInstPrototype> m_prototype;
    bool m_flag = false;
};

// Declares the ".pfx" resource class to the resource factory.
void DeclarePhysicsResources();
