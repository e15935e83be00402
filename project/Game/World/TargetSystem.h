#pragma once
#include "Base/AppSystem.h"
#include "Base/Vector.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

class CGameObject;

// Something the player's aim may lock onto. The record belongs to whoever
// made it; the target system only points at it.
struct STarget
{
    enum EKind : int32_t
    {
        E_PLAIN = 0,
        E_CHARACTER = 2,
        // Stays registered when the crosshair leaves it.
        E_STICKY = 3,
        // Never chosen as the lock-on target, and not held to the aim distance.
        E_NO_LOCK = 4,
    };

    STarget(const std::weak_ptr<CGameObject>& targetOwner, int32_t targetKind, const CVector3f* explicitAimPoint)
        : owner(targetOwner), kind(targetKind), aimPoint(explicitAimPoint)
    {
    }

    // The explicit aim point when there is one, else the live owner's
    // position; the origin when neither is there.
    CVector3f GetPosition() const;
    // The point of the live owner's physics body nearest to the point; the
    // point itself when the owner has no body, the origin without an owner.
    CVector3f GetNearestBodyPoint(const CVector3f& point) const;
    // The body point nearest to where the aim ray passes closest to the
    // record's position.
    CVector3f GetAimPosition(const CVector3f& rayOrigin, const CVector3f& rayDirection) const;
    std::shared_ptr<CGameObject> GetOwner() const { return owner.lock(); }

    std::weak_ptr<CGameObject> owner;
    int32_t kind = E_PLAIN;
    std::string name;
    int32_t integer = 0;
    bool visible = false;
    const CVector3f* aimPoint = nullptr;
};

// origin + direction x dot(direction, point - origin); the direction is a unit vector.
CVector3f ProjectPointOnRay(const CVector3f& origin, const CVector3f& direction, const CVector3f& point);

// The list of everything the player's aim assistance may lock onto, in the
// order it was registered. Main thread only.
class CTargetSystem : public IAppSystem, public CSingle<CTargetSystem>
{
public:
    using TList = std::list<STarget*>;

    const char* GetName() const override { return "CTargetSystem"; }

    // Once per record; a null record is ignored.
    void AddTarget(STarget* target);
    // The player's lock-on lets go of the record at once.
    void RemoveTarget(STarget* target);
    bool HasTarget(const STarget* target) const;
    // The first record whose owner is alive and is the object.
    STarget* FindTargetByObject(const CGameObject* object) const;
    size_t GetTargetCount() const { return m_targets.size(); }

    // One walk at a time through the system's own cursor; null at the end.
    STarget* First();
    STarget* Next();
    // For walks that leave the cursor alone.
    const TList& GetTargets() const { return m_targets; }

private:
    TList m_targets;
    TList::iterator m_cursor = m_targets.end();
};
