// Paper-doll types: the bytes go through the manager's ".cdoll" creator. A
// type that reads is cached under its file name and holds only lists whose
// records are whole; one that does not read gives an empty handle and
// nothing cached; a variant drawn from it builds.
#include "FuzzSupport/FuzzSupport.h"
#include "Graphics/CharacterPDVariant.h"
#include "Graphics/PDManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    NPaperDoll::CPDManager manager;
    NPaperDoll::CPDManager::SetInstance(&manager);
    {
        const std::shared_ptr<NPaperDoll::CCharacterPDType> type =
            manager.CreateCharacterPDType("Fuzz\\Fuzz.cdoll", data, uint32_t(size));
        FUZZ_CHECK(manager.GetTypeCacheSize() == (type ? 1u : 0u));
        if (type)
        {
            FUZZ_CHECK(type->name == "fuzz.cdoll");
            for (const NPaperDoll::SPropCategory& category : type->propCategories)
                for (const NPaperDoll::SSkinnedProp& prop : category.props)
                    for (const auto& [texture, layer] : prop.replacements)
                        FUZZ_CHECK(layer.blendOperationDiffuse1 > -5 && layer.blendOperationDiffuse1 < 5);
            const auto variant = NPaperDoll::BuildCharacterVariant(type, int32_t(size));
            FUZZ_CHECK(variant->built && variant->baseLayers.size() <= type->baseMaterialLayers.size());
        }
    }
    FUZZ_CHECK(manager.GetTypeCacheSize() == 0);
    NPaperDoll::CPDManager::SetInstance(nullptr);
    return 0;
}
