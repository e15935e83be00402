#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Base/Rtti.h"

#include <vector>

namespace NVumAI
{
class CAITeamStructure;
using TAITeamStructures = std::vector<CAITeamStructure*>;

// A shared service the AI system updates once per AI update.
class IAIAutoUpdate : public CRtti
{
    RTTI_CLASS_IDENTITY("IAIAutoUpdate", CRtti)

public:
    // Once, after the settings files are read.
    virtual void Initialize() {}
    virtual void Update(const TAITeamStructures& teams, float dt) = 0;
    virtual void SaveToContainer(CPropertyContainer&) const {}
};
} // namespace NVumAI
