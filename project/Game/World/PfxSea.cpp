/*
 * Gives the height of the sea at a point as the base level plus the waves around the last camera
 * position set.
 */
#include "Game/World/PfxSea.h"

#include "System/Landscape/WaterHeight.h"

float CPfxSea::GetSurfaceHeight(float x, float z) const
{
    CVector3f camera;
    {
        // Held only for the copy, so the wave calculation never keeps SetCameraPosition waiting.
        const std::lock_guard<std::mutex> guard(m_cameraLock);
        camera = m_camera;
    }
    return ::GetWaterHeight(CVector3f(x, 0.0f, z), camera) + kBaseHeight;
}

void CPfxSea::SetCameraPosition(const CVector3f& position)
{
    const std::lock_guard<std::mutex> guard(m_cameraLock);
    m_camera = position;
}
