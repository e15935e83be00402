/*
 * Gives the queue a function that casts one request: a plain ray fills just the result, a detailed
 * one also feeds the request's collector.
 */
#include "Game/AI/AIRaycastScheduler.h"

#include "Physics/PhysicsSystem.h"

void CAIRaycastScheduler::Update(float)
{
    const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    if (!physics)
        return;
    ProcessQueue([physics](SCastRayInfo& request, const CVector3f& direction, float length) {
        const SPfxRay ray{request.from, direction};
        if (!request.detailed)
            return physics->CastRay(ray, 0.0f, length, request.result, 0, request.filterFlag, nullptr, 0);
        // Cleared first so that hits of an earlier cast do not mix with this one's.
        request.collector.Reset();
        request.result = SPfxRayResult{};
        return physics->CastRay(ray, 0.0f, length, request.result, 0, request.filterFlag, 0,
                                request.collector);
    });
}
