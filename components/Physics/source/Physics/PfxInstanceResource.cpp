/*
 * A handle around a shared physics instance, which is also the form in which PFX files enter the
 * resource system. Copying a handle shares the instance, while CreateFromPrototype makes a clone
 * of its own. Calls that IPfxInstance offers go to any kind of instance; the velocity, impulse,
 * hit and shape calls first cast to a rigid body and do nothing, or return null, for other kinds.
 * An empty handle is a normal state that the forwarding methods accept.
 */
#include "Physics/PfxInstanceResource.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Base/Stream.h"
#include "Physics/PfxBuilder.h"
#include "Physics/PfxFactory.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"

namespace
{
// The held rigid body, kept alive by the returned pointer.
std::shared_ptr<CPfxRigidBody> HeldRigidBody(const std::shared_ptr<IPfxInstance>& instance)
{
    // A null instance and one of another kind both give null, so callers need a single test.
    return std::dynamic_pointer_cast<CPfxRigidBody>(instance);
}
} // namespace

CPfxInstance::CPfxInstance(std::shared_ptr<IPfxInstance> instance) : m_instance(std::move(instance))
{
    // The self reference is what GetBodyOwner locks; an instance without it would count as one
    // already on its way out. It is weak, so it does not keep the instance alive.
    if (m_instance)
        m_instance->SetSelf(m_instance);
}

CPfxInstance& CPfxInstance::operator=(const CPfxInstance& other)
{
    // Covers self-assignment too. Handles that already share an instance keep their own prototype
    // and flag.
    if (m_instance == other.m_instance)
        return *this;
    m_instance = other.m_instance;
    m_prototype = other.m_prototype;
    m_flag = other.m_flag;
    return *this;
}

void CPfxInstance::Reset()
{
    // The instance is destroyed only if nobody else shares it; m_flag keeps its value.
    m_instance.reset();
    m_prototype.reset();
}

CPfxInstance CPfxInstance::CreateFromPrototype(const std::shared_ptr<CPfxInstPrototype>& prototype,
                                               const CMatrix4f& matrix)
{
    CPfxInstance wrapper;
    if (!prototype || !prototype->GetInstance())
        return wrapper;
    // Clone returns null for kinds that do not implement it, and the wrapper then goes back empty,
    // without a prototype.
    wrapper.m_instance = prototype->GetInstance()->Clone(matrix);
    if (!wrapper.m_instance)
        return wrapper;
    wrapper.m_instance->SetSelf(wrapper.m_instance);
    wrapper.m_prototype = prototype;
    return wrapper;
}

// The result is never a null pointer: on failure it is a resource with an empty handle, so callers
// have to check the instance inside. A name the factory already knows is created through the
// system; a new one is loaded here and registered.
std::shared_ptr<IResource> CPfxInstance::CreateResource(const std::string& name, const void* data,
                                                        uint32_t size)
{
    PROFILE_SCOPE("CPfxInstance::CreateResource", "HAVOK");
    CPfxInstance wrapper;
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    if (!system)
        DebugPrintf("CPfxInstance::CreateResource: no physics system for %s\n", name.c_str());
    else if (system->GetFactory().IsRegistered(name))
    {
        NLibrary::CRamStream stream(data, size, name);
        system->CreatePfx(name, wrapper, CMatrix4f(), &stream);
        if (wrapper.m_instance)
            wrapper.m_instance->SetDataSize(size);
    }
    else
    {
        NLibrary::CRamStream stream(data, size, name);
        CInplacePhysicsLoader loader(size, data);
        std::shared_ptr<IPfxInstance> loaded = CPfxBuilder::Load(&stream, &loader);
        // The size is set before the pointer is moved into the factory. BuildupFromFormat later
        // compares it with the exported size, and CopyBaseTo passes it on to clones.
        if (loaded)
            loaded->SetDataSize(size);
        wrapper = system->GetFactory().RegisterPfx(name, std::move(loaded));
    }
    return std::make_shared<CPfxInstance>(wrapper);
}

void CPfxInstance::GetWorldAabb(CAABB& box) const
{
    // The local shared pointer keeps the instance alive even if the call leads to this handle
    // being reset. When empty, the box stays as the caller passed it.
    if (const std::shared_ptr<IPfxInstance> held = m_instance)
        held->GetWorldAabb(box);
}

bool CPfxInstance::GetLocalAabb(CAABB& box) const
{
    const std::shared_ptr<IPfxInstance> held = m_instance;
    return held && held->GetLocalAabb(box);
}

int32_t CPfxInstance::SetMotionType(int32_t motion)
{
    const std::shared_ptr<IPfxInstance> held = m_instance;
    // For an empty handle 0 is returned, which is also the code for fixed, so the result alone
    // cannot tell the two apart.
    return held ? held->SetMotionType(motion) : 0;
}

void CPfxInstance::SetTransform(const CMatrix4f& transform)
{
    if (const std::shared_ptr<IPfxInstance> held = m_instance)
        held->SetTransform(transform);
}

std::shared_ptr<NPlatform::CPhysicsBody> CPfxInstance::GetRigidBody() const
{
    const std::shared_ptr<CPfxRigidBody> body = HeldRigidBody(m_instance);
    return body ? body->GetRigidBody() : nullptr;
}

int32_t CPfxInstance::GetMotionType() const
{
    const std::shared_ptr<IPfxInstance> held = m_instance;
    // The leading :: is needed: inside the class the plain name finds this member, which takes no
    // argument. The same holds for the calls below.
    return held ? ::GetMotionType(held.get()) : 0;
}

void CPfxInstance::OnHit(const CVector3f& impulse, const CVector3f& point, IPfxInstance* source)
{
    if (const std::shared_ptr<CPfxRigidBody> body = HeldRigidBody(m_instance))
        body->OnHit(impulse, point, source, 1.0f);
}

void CPfxInstance::SetLinearVelocity(const CVector3f& velocity)
{
    if (const std::shared_ptr<CPfxRigidBody> body = HeldRigidBody(m_instance))
        ::SetLinearVelocity(*body, velocity);
}

void CPfxInstance::SetAngularVelocity(float x, float y, float z)
{
    if (const std::shared_ptr<CPfxRigidBody> body = HeldRigidBody(m_instance))
        ::SetAngularVelocity(*body, x, y, z);
}

void CPfxInstance::ApplyLinearImpulse(const CVector3f& impulse)
{
    if (const std::shared_ptr<CPfxRigidBody> body = HeldRigidBody(m_instance))
        ::ApplyLinearImpulse(*body, impulse);
}

void CPfxInstance::ApplyPointImpulse(const CVector3f& impulse, const CVector3f& point)
{
    if (const std::shared_ptr<CPfxRigidBody> body = HeldRigidBody(m_instance))
        ::ApplyPointImpulse(*body, impulse, point);
}

void CPfxInstance::ApplyHit(const CVector3f& impulse, const CVector3f& point, IPfxInstance* source,
                            float timeStep, bool mode, float factor)
{
    if (const std::shared_ptr<CPfxRigidBody> body = HeldRigidBody(m_instance))
        ::ApplyHit(*body, impulse, point, source, timeStep, mode, factor);
}

void CPfxInstance::Activate()
{
    if (const std::shared_ptr<CPfxRigidBody> body = HeldRigidBody(m_instance))
        ::Activate(*body);
}

const NPlatform::CPhysicsShape* CPfxInstance::GetShape() const
{
    const std::shared_ptr<CPfxRigidBody> body = HeldRigidBody(m_instance);
    // The shape comes back as a bare pointer and the local reference ends here, so the caller must
    // keep the instance alive while using it.
    return body ? body->GetShape() : nullptr;
}

void CPfxInstance::SetMass(float mass, int scaleInertia)
{
    // Any non-zero value scales the inertia, so 2 acts like 1.
    if (const std::shared_ptr<IPfxInstance> held = m_instance)
        held->SetMass(mass, scaleInertia != 0);
}

// Declared by a call and not by a static initialiser, so the caller decides when in start-up it
// happens.
void DeclarePhysicsResources() { DeclareResourceClass("CPfxInstance", &MakeResourceCreator<CPfxInstance>); }
