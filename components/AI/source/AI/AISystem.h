#pragma once
#include "AI/Factory.h"
#include "Base/AppSystem.h"

#include <memory>

namespace NVumAI
{
// The AI framework: agents, planning and their per-frame update.
class CAISystem : public IAppSystem, public CSingle<CAISystem>
{
public:
    const char* GetName() const override { return "CAISystem"; }

    // Takes over a new factory object (from the AI object pool): the factory's
    // entry becomes its only owner. False, with nothing registered, for null
    // (an exhausted pool).
    static bool RegisterFactoryObject(CAIFactory& factory, CAIFactoryObject* object);
    // Tells the object its self pointer, then enters it under its key; a key
    // registered before loses its object.
    static bool RegisterSharedFactoryObject(CAIFactory& factory,
                                            const std::shared_ptr<CAIFactoryObject>& object);
};
} // namespace NVumAI
