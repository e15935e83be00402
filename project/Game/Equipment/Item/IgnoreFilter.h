#pragma once
#include "Physics/RaycastFilter.h"

#include <cstdint>
#include <vector>

// A ray filter built on the stack for one cast: skips the listed objects (the
// shooter, the holder), but characters are always hit; an animal through its
// ragdoll or the capsule standing in for it, not its movement proxy.
class CIgnoreFilter : public CRaycastFilter
{
public:
    // Bullets and arrows pass 0x100.
    explicit CIgnoreFilter(uint32_t excludedBits);

    void Ignore(uint32_t objectId) { m_ignored.push_back(objectId); }
    bool AcceptInstance(IPfxInstance& instance) const override;

private:
    std::vector<uint32_t> m_ignored;
};
