#pragma once
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/Physics/Damageable.h"
#include "Physics/HavokCollisionListener.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGeometryObject;
class CPfxRigidBody;
class CSimpleRigidObject;

// The guard of one level of a destructible structure: its health decides when
// the level falls. Its children are the next level's pieces and guard. While
// its level is the current one it owns the level's rigid pieces' damage and
// may veto the contacts that would destroy it.
class CDamageControl : public CDamageable, public CDefaultContactFilter
{
    GAMEOBJECT_IDENTITY("CDamageControl", "CDamageControl", CGameObject)

    // Keys the descriptions hold only as hashes.
    static constexpr uint32_t kEnableChildrenKey = 0x49a9a155u;
    static constexpr uint32_t kHideLevelKey = 0xa221b1deu;
    static constexpr uint32_t kTimersEnabledKey = 0x8bd2b38fu;
    static constexpr uint32_t kIntactRefKey = 0x1b9f7a6cu;
    static constexpr uint32_t kSecondRefKey = 0x8e4014efu;
    static constexpr uint32_t kTimerSecondsKey = 0x2f739afbu;
    static constexpr uint32_t kTimerEventKey = 0x57c810a5u;
    // Contacts weaker than this (after scaling) never destroy a level.
    static constexpr float kRejectMinimum = 5.0f;
    static constexpr float kContactScale = 0.01f;

    struct STimer
    {
        float remaining = 0.0f;
        float initial = 0.0f;
        CSendEvent events;
    };

    CDamageControl();
    ~CDamageControl() override;
    CDamageControl(const CDamageControl&) = delete;
    CDamageControl& operator=(const CDamageControl&) = delete;

    void SetProperties(const CPropertyContainer& node) override;
    void PostLoad() override;
    // Counts the timers down once the level is dead.
    bool Update(float dt) override;
    bool HierarchicalUpdate(float dt, bool isChild) override;
    void SetTransform(const CMatrix4f& matrix) override { m_world = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override;

    // The death events go out through the structure, once per level.
    void OnDestroyed() override;
    void SendDestroyed() override {}

    // Inside the physics step: reads only the published health.
    bool FilterContact(float impulse, IPfxInstance* a, IPfxInstance* b) override;
    bool RejectsContact(float strength) const;

    // Called by the structure.
    void AttachBodies(const std::vector<std::shared_ptr<CSimpleRigidObject>>& bodies);
    void DetachBodies();
    // Sends the death events; the first time, passes the overkill on to the
    // guards among the children.
    void DeathPropagation();
    void Restore();
    void SetOwner(const std::weak_ptr<CGeometryObject>& owner) { m_owner = owner; }

    std::shared_ptr<CGeometryObject> GetOwner() const { return m_owner.lock(); }
    std::shared_ptr<CSimpleRigidObject> GetIntactObject() const { return m_intact.lock(); }
    const CMatrix4f& GetIntactOffset() const { return m_intactOffset; }
    bool EnablesChildrenOnDestroy() const { return m_enableChildrenOnDestroy; }
    bool HidesLevelOnDestroy() const { return m_hideLevelOnDestroy; }
    bool AreListenersAttached() const { return m_listenersAttached; }
    bool IsDeathHandled() const { return m_deathHandled; }
    const std::vector<STimer>& GetTimers() const { return m_timers; }
    size_t GetAttachedCount() const { return m_attached.size(); }

private:
    void ReadTimers(const CPropertyContainer& node);
    void AddTimer(float seconds, const std::string& events);

    bool m_enableChildrenOnDestroy = false;
    bool m_hideLevelOnDestroy = false;
    bool m_listenersAttached = false;
    bool m_deathHandled = false;
    bool m_timersEnabled = false;
    std::string m_intactRef;
    std::string m_secondRef;
    std::weak_ptr<CGeometryObject> m_owner;
    std::weak_ptr<CSimpleRigidObject> m_intact;
    std::weak_ptr<CSimpleRigidObject> m_second;
    std::vector<STimer> m_timers;
    struct SAttached
    {
        std::weak_ptr<CSimpleRigidObject> object;
        // The body listened to, kept apart so that leaving needs no lookup.
        std::weak_ptr<CPfxRigidBody> body;
    };
    std::vector<SAttached> m_attached;
    CMatrix4f m_world;
    CMatrix4f m_intactOffset;
};
