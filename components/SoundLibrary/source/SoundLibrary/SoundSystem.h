#pragma once
#include "Base/AppSystem.h"

namespace NSoundLibrary
{
// The sound library's front end.
class CSoundSystem : public IAppSystem, public CSingle<CSoundSystem>
{
public:
    const char* GetName() const override { return "CSoundSystem"; }
};
} // namespace NSoundLibrary
