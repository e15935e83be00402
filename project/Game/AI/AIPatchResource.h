#pragma once
#include "GameSystem/Resources/ResourceFactory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A reserve's navigation patch as it comes from a ".aipatch" entry. The patch
// manager reads the bytes; this keeps them.
class CAIPatchResource final : public IResource
{
public:
    CAIPatchResource(std::string name, const uint8_t* data, uint32_t size);

    // Empty for an entry without bytes.
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data,
                                                     uint32_t size);

    const std::string& GetName() const { return m_name; }
    const std::vector<uint8_t>& GetData() const { return m_data; }

private:
    std::string m_name;
    std::vector<uint8_t> m_data;
};

// Hands the animal behaviour's resource classes to the resource factory;
// called before the game world registers the creators.
void DeclareAnimalBehaviourResources();
