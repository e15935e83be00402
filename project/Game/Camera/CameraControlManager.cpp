#include "Game/Camera/CameraControlManager.h"

#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"

#include <algorithm>

void CCameraControlManager::AddShake(float speed, float amount, float scale, float changePerSecond)
{
    m_shake.speed = speed;
    m_shake.amplitude = std::max(m_shake.amplitude, amount * scale);
    m_shake.changePerSecond = changePerSecond;
    std::fill(std::begin(m_shake.axisFactors), std::end(m_shake.axisFactors), 1.0f);
}

void CCameraControlManager::AddShakeAtPosition(const CVector3f& position, float amount, float speed,
                                               float changePerSecond)
{
    float divisor = 1.0f;
    const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    if (const NGraphicsEngine::CCamera* camera = cameras ? cameras->GetRenderCamera() : nullptr)
        divisor = std::max(1.0f, 0.1f * (camera->world.GetTranslation() - position).Length());
    m_shake.amplitude = std::max(m_shake.amplitude, amount / divisor * 0.2f);
    m_shake.speed = speed;
    m_shake.changePerSecond = changePerSecond;
    std::fill(std::begin(m_shake.axisFactors), std::end(m_shake.axisFactors), 1.0f);
}
