#pragma once
#include "AI/IntrusivePointer.h"
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/World/Physics/PhysicsGameObject.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxRigidBody.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ICollisionEffects;
struct SPfxRayResult;
struct hkBoyancyCinfo;
class CDamageable;
class CDeformableCollisionListener;
class CModelInstanceHolder;
struct STarget;
namespace NVumAI
{
class CAIPathfindingAgentBox;
}

class CSimpleRigidObject;

// Tells its rigid object when the body wakes up or falls asleep; reports
// arrive on the main thread after the step.
class CActivationListener : public CPfxRigidBody::CPfxActivationListener
{
public:
    explicit CActivationListener(CSimpleRigidObject& owner) : m_owner(owner) {}
    void OnFallAsleep(CPfxRigidBody& body) override;
    void OnWakeUp(CPfxRigidBody& body) override;
    void OnActivated();
    void OnDeactivated();

private:
    CSimpleRigidObject& m_owner;
};

// The ordinary placed thing of the world: one model and one rigid body. It
// follows its body while the body moves and leaves the update list when the
// body falls asleep; hits and delayed impacts become impulses and damage.
class CSimpleRigidObject : public CPhysicsGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("CSimpleRigidObject", "CSimpleRigidObject", CPhysicsGameObject)

    // Flag bits.
    static constexpr uint32_t kVisible = 1u << 0;
    static constexpr uint32_t kDynamic = 1u << 1;
    static constexpr uint32_t kUnderWater = 1u << 2;
    static constexpr uint32_t kKeyFramed = 1u << 3;
    static constexpr uint32_t kFastKeyframe = 1u << 4;
    static constexpr uint32_t kFarCollision = 1u << 5;
    static constexpr uint32_t kStoredFlag = 1u << 6;
    static constexpr uint32_t kFadingOut = 1u << 7;
    static constexpr uint32_t kFixed = 1u << 8;
    static constexpr uint32_t kAttractable = 1u << 9;
    static constexpr uint32_t kPhysicsSetUp = 1u << 10;
    static constexpr uint32_t kObstacleMoving = 1u << 11;

    // Keys the descriptions hold only as hashes.
    static constexpr uint32_t kFastKeyframeKey = 0xff56399eu;
    static constexpr uint32_t kFarCollisionKey = 0x8d4f3f1bu;
    static constexpr uint32_t kStoredFlagKey = 0x4ab6b547u;
    static constexpr uint32_t kAttractableKey = 0xb9638394u;
    static constexpr uint32_t kShowKey = 0xf68f92d4u;
    static constexpr uint32_t kHideKey = 0xc7ca479bu;
    static constexpr uint32_t kMoveToPlayerKey = 0xd3e83257u;
    static constexpr uint32_t kReleaseKey = 0xf23c5bdcu;
    static constexpr uint32_t kReaddKey = 0x97c00bbdu;
    static constexpr uint32_t kFadeOutKey = 0x5210d913u;

    static constexpr float kWaterLine = 200.0f;
    static constexpr float kFadeSeconds = 4.0f;
    static constexpr float kReaddDistanceSquared = 9000000.0f;
    static constexpr float kObstacleInterval = 0.5f;

    // A delayed impact.
    struct SPendingImpact
    {
        CVector3f direction;
        float damage = 0.0f;
        float strength = 0.0f;
        float delay = 0.0f;
    };

    CSimpleRigidObject();
    ~CSimpleRigidObject() override;
    CSimpleRigidObject(const CSimpleRigidObject&) = delete;
    CSimpleRigidObject& operator=(const CSimpleRigidObject&) = delete;

    // The physics face.
    bool OnHit(const void* hitRecord, IPfxInstance* source, bool& stop) override;
    void GetPfxInstance(CPfxInstance& out) const override { out = m_physics; }
    void ScheduleImpact(const CVector3f& direction, float damage, float impulse, int32_t sourceId,
                        float delay) override;
    void ScheduleImpactAlt(const CVector3f& direction, float damage, float impulse, int32_t sourceId,
                           float delay) override;
    void PlaySurfaceEffect(const CVector3f& point, uint32_t unused, const CVector3f& normal,
                           float strength) override;
    // Contacts arrive inside the physics step: they are recorded and played
    // by the next Update on the main thread.
    void OnCollisionImpact(const SPhysicsContactPoint& contact, float strength, float a, float b,
                           CPhysicsGameObject* other) override;
    void OnCollisionSlide(const SPhysicsContactPoint& contact, float strength, float a, float b,
                          uint32_t unused) override;
    void OnCollisionRoll(const SPhysicsContactPoint& contact, float strength, float a, float b,
                         uint32_t unused) override;
    bool HasLiveDamageOwner() const override;
    void SetBuoyancy(const SBuoyancyParams& params) override;
    virtual void Show();
    virtual void Hide();

    // The game-object face.
    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void PostUpdate(float dt) override;
    void Teleport(const CMatrix4f& matrix) override;
    void SetTransform(const CMatrix4f& matrix) override;
    bool GetTransform(CMatrix4f& matrix) const override;
    IModelInstanceHolder* GetModelInstance() const override;
    void SaveState(CSaveContainer& container) override;
    void LoadState(CSaveContainer& container) override;
    const CSaveObjectInfo* GetSaveObjectInfo() const override { return &m_saveInfo; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    void MoveToKeyframe(const CMatrix4f& matrix);
    void LinkDamageOwner(const std::weak_ptr<CDamageable>& owner) { m_damageOwner = owner; }
    std::shared_ptr<CDamageable> GetDamageOwner() const { return m_damageOwner.lock(); }
    void FitObstacle();

    uint32_t GetRigidFlags() const { return m_flags; }
    bool IsVisible() const { return (m_flags & kVisible) != 0; }
    uint32_t GetNameKey() const { return m_nameKey; }
    const std::string& GetObjectName() const override { return m_name; }
    CModelInstanceHolder* GetModel() const { return m_model.get(); }
    ICollisionEffects* GetCollisionEffects() const { return m_collisionEffects.get(); }
    const STarget* GetTarget() const { return m_target.get(); }
    bool HasPendingImpact() const;
    NVumAI::CAIPathfindingAgentBox* GetObstacle() const;
    float GetImpactPeak() const { return m_impactPeak; }

    // The class id the animal senses test the player's enterable against.
    static const CRtti::TClassId& TreeStandEnterableClassId();

    // Its rigid body; null before its physics is set up.
    CPfxRigidBody* GetBody() const;
    // A hit's damage as the parts of a breakable body take it: saturated, NaN as 0.
    static int32_t DamageAsInteger(float damage);

protected:
    friend class CActivationListener;

    void SetRigidFlag(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
    void UpdateRigid(float dt);
    // To the body's damage entry, with propagation to child parts; a body
    // that is not breakable has none.
    void PassDamageToBody(float damage, const SPfxRayResult* ray);

    CMatrix4f m_world;

private:
    // What a contact callback leaves for the main thread.
    struct SRecordedContact
    {
        int kind = 0; // 0 impact, 1 slide, 2 roll
        SPhysicsContactPoint contact;
        float strength = 0.0f;
        float a = 0.0f;
        float b = 0.0f;
        bool otherIsCharacter = false;
    };

    void ReadFlags(const CPropertyContainer& node);
    void ReadWorld(const CPropertyContainer& node);
    void ReadModel(const CPropertyContainer& node);
    void ReleasePhysics();
    void CreatePhysics(const CPropertyContainer& node, const std::string& collision);
    void ApplyMotion();
    void ReadCollisionEffects(const CPropertyContainer& node);
    void CreateObstacle();
    void DropObstacle();
    void UpdateObstacle(float dt);
    void UpdateWaterEntry();
    // Once, when a body with a water model first sinks below the surface.
    void ReportAfloat();
    // A vehicle body says what it is on its first step in the world, and
    // how it stands once it rests.
    void ReportVehicle(float dt);
    static hkBoyancyCinfo MakeBoyancyInfo(const SBuoyancyParams& params);
    void FireImpact(const SPendingImpact& impact);
    void HighlightDamage(float damage);
    void PlayRecordedContacts();
    void PlayImpact(const SRecordedContact& recorded);
    void Release();
    void MoveToPlayer();

    uint32_t m_nameKey = 0;
    std::string m_name;
    std::unique_ptr<CModelInstanceHolder> m_model;
    CPfxInstance m_physics;
    CSendEvent m_onShow;
    CSendEvent m_onMoveToPlayer;
    CSendEvent m_onHide;
    CSendEvent m_onRelease;
    CSendEvent m_onReadd;
    CSendEvent m_onFadeOut;
    uint32_t m_flags = 0;
    float m_fadeTime = 0.0f;
    std::unique_ptr<CActivationListener> m_activationListener;
    std::unique_ptr<CDeformableCollisionListener> m_deformableListener;
    std::weak_ptr<CDamageable> m_damageOwner;
    NVumAI::TIntrusivePointer<NVumAI::CAIPathfindingAgentBox> m_obstacle;
    float m_obstacleTimer = 0.0f;
    std::unique_ptr<STarget> m_target;
    CVector3f m_targetPosition;
    std::shared_ptr<ICollisionEffects> m_collisionEffects;
    // Written by contact callbacks inside the step, read by Update.
    mutable std::mutex m_pendingLock;
    std::unique_ptr<SPendingImpact> m_pendingImpact;
    std::vector<SRecordedContact> m_contacts;
    CSaveObjectInfo m_saveInfo;
    float m_impactPeak = 0.0f;
    std::optional<SBuoyancyParams> m_buoyancy;
    bool m_reportedAfloat = false;
    enum class EVehicleReport : uint8_t { None, Stepped, Rested };
    EVehicleReport m_vehicleReport = EVehicleReport::None;
    float m_vehicleTime = 0.0f;
    float m_vehicleStillTime = 0.0f;
};
