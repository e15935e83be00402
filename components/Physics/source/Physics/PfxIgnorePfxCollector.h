#pragma once
#include "platform/Physics/PhysicsWorld.h"

class IPfxInstance;

// Keeps the closest hit of a sweep, past the objects of one instance.
class CPfxIgnorePfxCollector : public NPlatform::IPhysicsCastCollector
{
public:
    explicit CPfxIgnorePfxCollector(const IPfxInstance* ignore = nullptr) : m_ignore(ignore) {}

    void AddHit(const NPlatform::SPhysicsCastHit& hit) override;
    bool HasHit() const { return m_hasHit; }
    const NPlatform::SPhysicsCastHit& GetHit() const { return m_hit; }

private:
    const IPfxInstance* m_ignore;
    bool m_hasHit = false;
    NPlatform::SPhysicsCastHit m_hit;
};
