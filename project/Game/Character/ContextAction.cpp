#include "Game/Character/ContextAction.h"

#include "Base/PropertyContainer.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Input/InputCode.h"

namespace NCharacterSystem
{
bool CContextAction::IsTriggered(Input::CInputActionMap& actions) const
{
    const Input::SActionState* state = actions.GetActionState(static_cast<uint32_t>(GetExecuteInput()), -1);
    // An action that is up has no press frame; at input frame 0 it would
    // otherwise read as pressed this frame.
    return state && state->firstFrame != 0 && state->firstFrame == state->updateFrame;
}

void CContextAction::Load(const CPropertyContainer& node)
{
    node.GetBool(kAlwaysExecuteKey, m_alwaysExecute);
    node.GetBool(kExclusiveKey, m_exclusive);
    node.GetInt(kPriorityKey, m_priority);
    node.GetInt(kExecuteInputKey, m_executeInput);
    node.GetInt(kCameraIdKey, m_cameraId);
    node.GetString(kActivationMessageKey, m_activationMessage);
    node.GetInt(kActivationMessageKey, m_activationMessageId);
}
} // namespace NCharacterSystem
