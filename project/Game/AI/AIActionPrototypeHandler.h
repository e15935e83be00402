#pragma once
#include "AI/Factory.h"
#include "Base/AppSystem.h"

#include <memory>

class CGameObject;
class CSmartObjectAction;

// Gives smart-object actions the key of the AI action prototype made for
// them; registered while the AI knows such prototypes.
class CAIActionPrototypeHandler : public CSingle<CAIActionPrototypeHandler>
{
public:
    // Empty when the AI has no prototype for the action in the root's tree.
    virtual NVumAI::TFactoryKey GetActionKey(const CSmartObjectAction& action,
                                             const std::shared_ptr<CGameObject>& root)
    {
        (void)action;
        (void)root;
        return {};
    }
};
