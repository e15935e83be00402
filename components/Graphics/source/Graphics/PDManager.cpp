#include "Graphics/PDManager.h"

#include "Graphics/ModelInstanceManager.h"

namespace NPaperDoll
{
std::shared_ptr<CCharacterPDVariant> CPDManager::CreateCharacterVariant(const std::string& name, int32_t seed)
{
    auto variant = std::make_shared<CCharacterPDVariant>();
    variant->typeName = name;
    variant->seed = seed;
    // Building from the type comes with the paper-doll types; until then no
    // type is read and the variant stays unbuilt.
    std::shared_ptr<CPaperDoll> type;
    if (!name.empty())
        ReadPaperDoll(name, type);
    return variant;
}

SGameModelInstance* CPDManager::CreatePaperDollInstance(const CCharacterPDVariant& variant)
{
    CModelInstanceManager* instances = CModelInstanceManager::GetInstance();
    if (!instances)
        return nullptr;
    const CMatrix4f identity;
    (void)variant;
    return instances->GetInstance("", &identity, true, 0, true);
}

void CPDManager::CreatePropInstances(const CCharacterPDVariant& variant,
                                     std::vector<SGameModelInstance*>& out)
{
    out.clear();
    (void)variant;
}
} // namespace NPaperDoll
