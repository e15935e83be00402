#pragma once
#include "Base/AppSystem.h"

namespace NModelSystem
{
// Loads and caches models.
class CModelManager : public IAppSystem, public CSingle<CModelManager>
{
public:
    const char* GetName() const override { return "CModelManager"; }
};
} // namespace NModelSystem
