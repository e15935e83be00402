#pragma once
#include "Base/Vector.h"
#include "Physics/PhysicsSystem.h"

#include <mutex>

// The sea that floating bodies meet: a base level of 200 m and the waves of
// the water around the camera. The physics step asks on its own thread, so
// the camera position is a snapshot the world takes before each step.
class CPfxSea : public CPhysicsSystem::IPfxSea
{
public:
    static constexpr float kBaseHeight = 200.0f;

    float GetBaseHeight() const { return kBaseHeight; }
    float GetSurfaceHeight(float x, float z) const;

    // Before the step, from the main thread.
    void SetCameraPosition(const CVector3f& position);

    // IPfxSea
    float GetSeaLevel() const override { return GetBaseHeight(); }
    float GetWaterHeight(float x, float z) const override { return GetSurfaceHeight(x, z); }

private:
    mutable std::mutex m_cameraLock;
    CVector3f m_camera;
};
