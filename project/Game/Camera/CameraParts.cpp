#include "Game/Camera/CameraParts.h"

#include "Game/Camera/CameraSetup.h"

std::unique_ptr<CCameraInput> CreateCameraInput(int32_t, const SCameraSetup&)
{
    return std::make_unique<CCameraInput>();
}

std::unique_ptr<CCameraCollision> CreateCameraCollision(int32_t, const SCameraSetup&)
{
    return std::make_unique<CCameraCollision>();
}

std::unique_ptr<CCrosshairMovement> CreateCrosshairMovement(int32_t, const SCameraSetup&)
{
    return std::make_unique<CCrosshairMovement>();
}

std::unique_ptr<CCameraSmoothing> CreateCameraSmoothing(int32_t type, float rate, bool flag,
                                                        const CVector3f& lagLimit)
{
    return std::make_unique<CCameraSmoothing>(type, rate, flag, lagLimit);
}

std::unique_ptr<CCameraPositionFilter> CreateCameraPositionFilter(int32_t type, const SCameraSetup&)
{
    return std::make_unique<CCameraPositionFilter>(type);
}

std::unique_ptr<CCameraOffsetFilter> CreateCameraOffsetFilter(int32_t type, const SCameraSetup&)
{
    return std::make_unique<CCameraOffsetFilter>(type);
}
