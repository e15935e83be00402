#pragma once
#include "GameSystem/Resources/ResourceFactory.h"

#include <cstdint>
#include <memory>
#include <string>

#include "Base/PropertyContainerFwd.h"

// An item settings file (".item") arriving from the streamer: the item
// manager builds the entry's object from it at once. The resource keeps
// nothing.
class CItemSettingsResource : public IResource
{
public:
    // Null for damaged data (with a diagnostic); the item manager hears only
    // of an intact file.
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data,
                                                     uint32_t size);
    // The file's tree; false with a diagnostic when the bytes are damaged.
    static bool ReadSettings(const std::string& name, const void* data, uint32_t size,
                             CPropertyContainer& root);
};

void DeclareItemResources();
