// The GPS device's settings ("settings\tervokmate.bin"): whatever the file
// holds, the inventory gets its device in slot 0 and the device a range.
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"

#include <cstdlib>
#include <string>

// Reads the input as a binary settings file, and lets a new inventory create its device from the
// resulting property tree. Input that does not load ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    using CSettingsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
    // The stream reads from this copy, so it has to outlive the load.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "tervokmate.bin");
    CPropertyContainer root;
    CSettingsFile file;
    if (!file.LoadBinary(stream, root))
        return 0;
    CInventory inventory;
    inventory.CreateTervokMate(root);
    const CTervokMate* mate = inventory.GetTervokMate();
    if (!mate || inventory.GetSlotItem(0) != mate)
        std::abort();
    // Settings may hold any number here, but the device must end up with one of the two known
    // attach points.
    const int32_t attach = mate->GetAttachPoint();
    if (attach != CItem::kDefaultAttachPoint && attach != CItem::kOtherHandAttachPoint)
        std::abort();
    return 0;
}
