#include "AI/AISystem.h"

#include "AI/AIFactoryObject.h"

namespace NVumAI
{
bool CAISystem::RegisterFactoryObject(CAIFactory& factory, CAIFactoryObject* object)
{
    if (!object)
        return false;
    const std::shared_ptr<CAIFactoryObject> owner(object);
    return RegisterSharedFactoryObject(factory, owner);
}

bool CAISystem::RegisterSharedFactoryObject(CAIFactory& factory,
                                            const std::shared_ptr<CAIFactoryObject>& object)
{
    if (!object)
        return false;
    object->SetSelf(object);
    factory.Insert(object->GetFactoryKey(), object);
    return true;
}
} // namespace NVumAI
