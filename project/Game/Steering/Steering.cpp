/*
 * Ties a steering object to an action map for its whole life. The player's steering shares the
 * device manager's map when there is a manager, and otherwise makes one of its own. Its key maps
 * are loaded before it listens for new devices, and a new game pad then has the current bindings
 * applied again.
 */
#include "Game/Steering/Steering.h"

#include "Game/Steering/SteeringUtil.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Input/InputCode.h"
#include "GameSystem/Input/InputDevice.h"
#include "GameSystem/Input/InputDeviceManager.h"

CSteering::~CSteering()
{
    // The last user resets the map and frees it.
    if (m_actionMap && !m_ownMap)
        m_actionMap->Release();
}

void CSteering::Own(std::unique_ptr<Input::CInputActionMap> map)
{
    m_ownMap = std::move(map);
    m_ownMap->SetEnabled(true);
    m_actionMap = m_ownMap.get();
}

CSteeringPlayer::CSteeringPlayer()
{
    if (Input::CInputDeviceManager* devices = Input::CInputDeviceManager::GetInstance())
        Hold(devices->AcquireActionMap(kActionMapName, CSteeringUtil::kActionCount));
    else
        Own(std::make_unique<Input::CInputActionMap>(nullptr, kActionMapName, CSteeringUtil::kActionCount));
    CSteeringUtil::LoadKeyMaps(*this);
    Input::AddDeviceAddedCallback(&CSteeringPlayer::OnDeviceAdded, this);
}

CSteeringPlayer::~CSteeringPlayer()
{
    // Function and context must match the registration, or a later device would call into a
    // destroyed object.
    Input::RemoveDeviceAddedCallback(&CSteeringPlayer::OnDeviceAdded, this);
}

void CSteeringPlayer::OnDeviceAdded(Input::CInputDevice* device, bool flag, void* context)
{
    auto* steering = static_cast<CSteeringPlayer*>(context);
    if (flag || !steering || !device || device->GetKind() != Input::E_DEVICE_GAMEPAD)
        return;
    CSteeringUtil::ApplyActionMap(*steering);
}
