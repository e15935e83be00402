#pragma once
#include "Base/AppSystem.h"

namespace NModelSystem
{
// Keeps the models' colour palettes.
class CPaletteManager : public IAppSystem, public CSingle<CPaletteManager>
{
public:
    const char* GetName() const override { return "CPaletteManager"; }
};
} // namespace NModelSystem
