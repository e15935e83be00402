#pragma once
#include "Base/Vector.h"
#include "platform/Physics/PhysicsWorld.h"

#include <cstdint>

class IPfxInstance;
class IPfxGameObject;

// A ray: the point at distance t is origin + direction * t.
struct SPfxRay
{
    CVector3f origin;
    CVector3f direction;
};

// What a ray query answers. A miss: no object, normal (0, 1, 0), fraction
// 1, no shape, key -1; the hit body stays as it was. The leaf is the shape
// the ray met inside the hit shape (the hit shape itself when it is no list).
struct SPfxRayResult
{
    IPfxGameObject* object = nullptr;
    CVector3f normal{0.0f, 1.0f, 0.0f};
    float fraction = 1.0f;
    const NPlatform::CPhysicsShape* hitShape = nullptr;
    const NPlatform::CPhysicsShape* hitLeaf = nullptr;
    NPlatform::CPhysicsObject* hitBody = nullptr;
    int32_t shapeKey = -1;
};

// The material word of a ray hit: its low five bits the game material index,
// bit 5 the pass-through mark. A triangle mesh keeps one word per triangle,
// other shapes one for the whole shape; a hit without a shape gives 0.
uint32_t GetRayHitMaterialWord(const SPfxRayResult& result);
inline constexpr uint32_t kPfxMaterialIndexMask = 0x1f;

// A closest-hit collector that decides, per hit, whether the hit counts:
// masks on the shape's user word, an instance to ignore, and the kind's own
// AcceptInstance.
class CRaycastFilter : public NPlatform::IPhysicsRayCollector
{
public:
    CRaycastFilter() = default;
    explicit CRaycastFilter(IPfxInstance* ignore) : m_ignore(ignore) {}
    ~CRaycastFilter() override = default;

    float AddHit(const NPlatform::SPhysicsRayHit& hit) override;
    // Whether a hit on a body of this instance counts.
    virtual bool AcceptInstance(IPfxInstance& instance) const
    {
        (void)instance;
        return true;
    }

    void SetExcludeMask(uint32_t mask) { m_excludeMask = mask; }
    void SetRequireMask(uint32_t mask) { m_requireMask = mask; }
    void SetIgnoreInstance(IPfxInstance* instance) { m_ignore = instance; }

    // Forgets the closest hit, so that the collector serves another cast.
    void Reset()
    {
        m_candidate = nullptr;
        m_earlyOut = 1.0f;
        m_hasHit = false;
        m_hit = NPlatform::SPhysicsRayHit{};
    }
    bool HasHit() const { return m_hasHit; }
    const NPlatform::SPhysicsRayHit& GetHit() const { return m_hit; }
    const NPlatform::CPhysicsShape* GetHitShape() const { return m_hit.shape; }
    int32_t GetHitShapeKey() const { return m_hasHit ? m_hit.shapeKey : -1; }

protected:
    // The object of the hit being judged, for filters that look at its motion.
    const NPlatform::CPhysicsObject* GetCandidate() const { return m_candidate; }

private:
    bool PassesIgnoreTest(const NPlatform::SPhysicsRayHit& hit);

    uint32_t m_excludeMask = 0;
    uint32_t m_requireMask = 0;
    IPfxInstance* m_ignore = nullptr;
    const NPlatform::CPhysicsObject* m_candidate = nullptr;
    float m_earlyOut = 1.0f;
    bool m_hasHit = false;
    NPlatform::SPhysicsRayHit m_hit;
};

// Every instance: the default of CastRay.
class CDefaultClosestMaterialRayHitCollector : public CRaycastFilter
{
public:
    using CRaycastFilter::CRaycastFilter;
};

// Terrain height fields only.
class CStaticOnlyHeightfieldCollector : public CRaycastFilter
{
public:
    bool AcceptInstance(IPfxInstance& instance) const override;
};

// Height fields, and rigid-body kinds whose body is fixed or keyframed (or
// that have no body).
class CStaticAndKeyFramedOnlyRayHitCollector : public CRaycastFilter
{
public:
    bool AcceptInstance(IPfxInstance& instance) const override;
};

// Only the instance owned by the target object.
class CCharacterOnlyRaycastFilter : public CRaycastFilter
{
public:
    explicit CCharacterOnlyRaycastFilter(const IPfxGameObject* target) : m_target(target) {}
    bool AcceptInstance(IPfxInstance& instance) const override;

private:
    const IPfxGameObject* m_target;
};
