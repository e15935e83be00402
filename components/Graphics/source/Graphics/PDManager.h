#pragma once
#include "Base/AppSystem.h"

#include <memory>
#include <string>

namespace NPaperDoll
{
class CPaperDoll;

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
};
} // namespace NPaperDoll
