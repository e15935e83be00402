#pragma once
#include "AI/RaycastScheduler.h"
#include "Physics/RaycastFilter.h"

// The closest-hit collector of the agents' rays: every instance counts.
class CAIPfxGameobjectFilter : public CRaycastFilter
{
};

// One ray an agent asks for; see SRaycastRequestBase for its life.
struct SCastRayInfo : NVumAI::SRaycastRequestBase
{
    ~SCastRayInfo()
    {
        // Out of the queue before the collector goes.
        if (NVumAI::IRaycastScheduler* scheduler = queuedIn.load(std::memory_order_acquire))
            scheduler->Cancel(*this);
    }

    CAIPfxGameobjectFilter collector;
    SPfxRayResult result;
};

// Casts the queued rays through the physics system, none without one.
class CAIRaycastScheduler final : public NVumAI::TRaycastScheduler<SCastRayInfo, CAIPfxGameobjectFilter>
{
public:
    void Update(float dt) override;
};
