/*
 * Copies an entry's bytes into a CAIPatchResource and declares that class, with its creator, to
 * the resource factory.
 */
#include "Game/AI/AIPatchResource.h"

// The vector takes its own copy, so the caller's buffer need not outlive the call.
CAIPatchResource::CAIPatchResource(std::string name, const uint8_t* data, uint32_t size)
    : m_name(std::move(name)), m_data(data, data + size)
{
}

std::shared_ptr<IResource> CAIPatchResource::CreateResource(const std::string& name, const void* data,
                                                            uint32_t size)
{
    if (!data || size == 0)
        return {};
    return std::make_shared<CAIPatchResource>(name, static_cast<const uint8_t*>(data), size);
}

void DeclareAnimalBehaviourResources()
{
    DeclareResourceClass("CAIPatchResource", &MakeResourceCreator<CAIPatchResource>);
}
