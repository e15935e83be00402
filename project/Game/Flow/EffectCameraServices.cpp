/*
 * Passes camera shakes from the effects code on to the camera control manager, through one shared
 * adapter that reports false when no manager exists at the time of the call.
 */
#include "Game/Camera/CameraControlManager.h"
#include "Game/Effects/EffectCamera.h"

namespace
{
class CGameEffectCamera final : public IEffectCamera
{
public:
    bool AddShake(float speed, float amount, float magnitude, float magnitudeDelta) override
    {
        CCameraControlManager* control = CCameraControlManager::GetInstance();
        if (!control)
            return false;
        control->AddShake(speed, amount, magnitude, magnitudeDelta);
        return true;
    }
};
} // namespace

IEffectCamera& GetGameEffectCamera()
{
    static CGameEffectCamera camera;
    return camera;
}
