// The ammunition manager's sound sets ("Settings\ammunition.bin"): whatever
// the file holds, reading the whiz and ricochet sets ends normally.
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Game/Equipment/Item/AmmunitionManager.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    using CSettingsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    NLibrary::CRamStream stream(bytes.data(), bytes.size(), "ammunition.bin");
    CPropertyContainer root;
    CSettingsFile file;
    if (!file.LoadBinary(stream, root))
        return 0;
    static CAmmunitionManager manager;
    manager.ReadSoundSets(root);
    return 0;
}
