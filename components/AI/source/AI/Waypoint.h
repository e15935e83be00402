/*
 * Describes points of a path through a counted interface, so that path code can hold, test and
 * release a waypoint without knowing its concrete type. The fixed-position waypoint passes
 * counting on to its reference-counted base and takes its memory from a pool.
 */
#pragma once
#include "AI/MemoryPool.h"
#include "AI/ReferenceCountedObject.h"
#include "Base/Rtti.h"
#include "Base/Vector.h"

namespace NVumAI
{
// A point of a path.
class IAIWaypoint : public CRtti
{
    RTTI_CLASS_IDENTITY("IAIWaypoint", CRtti)

public:
    virtual CVector3f GetPosition() const = 0;
    virtual bool IsReached(const CVector3f& position, bool horizontalOnly) const = 0;
    // Does nothing unless a waypoint type overrides it.
    virtual void OnReached() {}
    virtual void AddRef() = 0;
    virtual void Release() = 0;
};

// A waypoint at a fixed position, reached strictly inside one metre.
class CAIWaypoint final : public IAIWaypoint,
                          public CReferenceCountedObject,
                          public TPoolAllocated<CAIWaypoint>
{
    RTTI_CLASS_IDENTITY("CAIWaypoint", IAIWaypoint)

public:
    explicit CAIWaypoint(const CVector3f& position) : m_position(position) {}

    CVector3f GetPosition() const override { return m_position; }
    bool IsReached(const CVector3f& position, bool horizontalOnly) const override;
    // The base is named explicitly because a plain AddRef() would call this override again without
    // end.
    void AddRef() override { CReferenceCountedObject::AddRef(); }
    void Release() override { CReferenceCountedObject::Release(); }

    using TPoolAllocated<CAIWaypoint>::operator new;
    using TPoolAllocated<CAIWaypoint>::operator delete;

private:
    CVector3f m_position;
};
} // namespace NVumAI
