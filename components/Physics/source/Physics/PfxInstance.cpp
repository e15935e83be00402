#include "Physics/PfxInstance.h"

#include "platform/Physics/PhysicsObjects.h"

IPfxInstance* GetPfxInstance(const NPlatform::CPhysicsObject* object)
{
    return object ? static_cast<IPfxInstance*>(object->GetProperty(kPfxPropertyInstance)) : nullptr;
}

std::shared_ptr<IPfxInstance> GetBodyOwner(const NPlatform::CPhysicsObject* object)
{
    IPfxInstance* instance = GetPfxInstance(object);
    if (!instance)
        return nullptr;
    // The self reference first: an instance on its way out has none left, and
    // its kind must not be asked then.
    std::shared_ptr<IPfxInstance> owner = instance->GetSelf().lock();
    if (!owner || !owner->IsOfType(E_PFX_RIGID_BODY))
        return nullptr;
    return owner;
}
