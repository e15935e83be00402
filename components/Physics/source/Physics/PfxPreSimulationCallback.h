#pragma once

namespace NPlatform
{
class CPhysicsWorld;
}

// Called on the stepping thread before every step, and on the main thread
// after the physics origin moved. Register with the physics system.
class CPfxPreSimulationCallback
{
public:
    virtual ~CPfxPreSimulationCallback() = default;
    virtual void PreSimulate(NPlatform::CPhysicsWorld& world, float stepTime) = 0;
    virtual void OnOriginShifted() {}
};
