#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SGameModelInstance;

namespace NPaperDoll
{
class CPaperDoll;

// One appearance drawn from a paper-doll type by a seed. Not built while
// its type cannot be read: it then has no props and a plain instance.
class CCharacterPDVariant
{
public:
    bool built = false;
    std::string typeName;
    int32_t seed = 0;
    // The type's ragdoll group: the key of its group name, 0 without one.
    uint32_t ragdollGroupKey = 0;
};

// Assembles paper-doll models from parts.
class CPDManager : public IAppSystem, public CSingle<CPDManager>
{
public:
    const char* GetName() const override { return "CPDManager"; }

    // Reads the paper doll `name` at once into `doll`; false while paper
    // dolls cannot be read yet.
    bool ReadPaperDoll(const std::string& name, std::shared_ptr<CPaperDoll>& doll)
    {
        (void)name;
        doll.reset();
        return false;
    }

    // The variant of type `name` drawn by `seed`; unbuilt when the type
    // cannot be read.
    std::shared_ptr<CCharacterPDVariant> CreateCharacterVariant(const std::string& name, int32_t seed);
    // The base model's instance from the model-instance manager; null
    // without one.
    SGameModelInstance* CreatePaperDollInstance(const CCharacterPDVariant& variant);
    // The props' instances; none for an unbuilt variant.
    void CreatePropInstances(const CCharacterPDVariant& variant, std::vector<SGameModelInstance*>& out);
};
} // namespace NPaperDoll
