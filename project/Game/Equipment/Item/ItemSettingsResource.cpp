/*
 * Turns the bytes of a binary settings file into an item. The bytes are parsed into a temporary
 * property tree, which goes to the item manager to build the object. The returned resource carries
 * none of the settings.
 */
#include "Game/Equipment/Item/ItemSettingsResource.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Game/Equipment/Item/ItemManager.h"

bool CItemSettingsResource::ReadSettings(const std::string& name, const void* data, uint32_t size,
                                         CPropertyContainer& root)
{
    TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>> file;
    NLibrary::CRamStream stream(data, size, name);
    // The tests run left to right, so null or empty data never reaches the parser.
    if (!data || size == 0 || !file.LoadBinary(stream, root))
    {
        DebugPrintf("CItemSettingsResource: damaged item settings %s\n", name.c_str());
        return false;
    }
    return true;
}

std::shared_ptr<IResource> CItemSettingsResource::CreateResource(const std::string& name, const void* data,
                                                                 uint32_t size)
{
    CPropertyContainer root;
    if (!ReadSettings(name, data, size, root))
        return nullptr;
    // The tree is a local that dies on return, so CreateItem must copy whatever it keeps.
    if (CItemManager* items = CItemManager::GetInstance())
        items->CreateItem(root);
    return std::make_shared<CItemSettingsResource>();
}

void DeclareItemResources()
{
    DeclareResourceClass("CItemSettingsResource", &MakeResourceCreator<CItemSettingsResource>);
}
