#pragma once
#include "AI/Factory.h"
#include "Base/AppSystem.h"

#include <memory>

class CGameObject;
class CSmartObjectAction;

// Answers smart-object actions with the key of the AI action prototype made
// for them.
class IAIActionPrototypeHandler
{
public:
    virtual ~IAIActionPrototypeHandler() = default;
    virtual NVumAI::TFactoryKey GetActionKey(const CSmartObjectAction& action,
                                             const std::shared_ptr<CGameObject>& root) = 0;
};

// The game's handler, a second face of the AI system's creator: the game
// keeps no prototypes per action, so every answer is empty.
class CAIActionPrototypeHandler : public IAIActionPrototypeHandler, public CSingle<CAIActionPrototypeHandler>
{
public:
    NVumAI::TFactoryKey GetActionKey(const CSmartObjectAction& action,
                                     const std::shared_ptr<CGameObject>& root) override
    {
        (void)action;
        (void)root;
        return {};
    }
};
