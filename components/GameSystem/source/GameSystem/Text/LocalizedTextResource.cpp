/*
 * Turns streamed table bytes into a slot of the CLocator and ties the table's life to the
 * resource. CreateResource needs the localiser to exist already, and the destructor unloads the
 * slot unless HandOverSlot has passed that duty on.
 */
#include "GameSystem/Text/LocalizedTextResource.h"

#include "Base/Debug.h"
#include "GameSystem/Text/Locator.h"

std::shared_ptr<IResource> CLocalizedTextResource::CreateResource(const std::string& name, const void* data,
                                                                  uint32_t size)
{
    CLocator* locator = CLocator::GetInstance();
    if (!locator)
    {
        DebugPrintf("CLocalizedTextResource: no localiser for %s\n", name.c_str());
        return {};
    }
    const int slot = locator->LoadTextFromMemory(data, size, name);
    if (slot == CLocator::kInvalidTable)
        return {};
    DebugPrintf("CLocalizedTextResource: %s loaded into text table %d\n", name.c_str(), slot);
    return std::make_shared<CLocalizedTextResource>(slot);
}

CLocalizedTextResource::~CLocalizedTextResource()
{
    if (!m_owned)
        return;
    // The localiser may be destroyed first; its tables went with it, so nothing is left to unload.
    if (CLocator* locator = CLocator::GetInstance())
        locator->UnloadTable(m_slot);
}

void DeclareLocalizedTextResources()
{
    DeclareResourceClass("CLocalizedTextResource", &MakeResourceCreator<CLocalizedTextResource>);
}
