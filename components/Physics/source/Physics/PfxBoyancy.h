#pragma once
#include "Base/Vector.h"
#include "platform/Physics/PhysicsTypes.h"
#include "platform/Physics/PhysicsVehicle.h"

#include <memory>
#include <vector>

class CPhysicsSystem;
struct SPfxBoyancyRecord;
namespace NPlatform
{
class CPhysicsBody;
class CPhysicsShape;
} // namespace NPlatform

// How a buoyancy model is described; the values are those of a description
// made for copying.
struct hkBoyancyCinfo
{
    float sphereRadius = 0.0f;
    float boyancy = 0.0f;
    float drag = 0.0f;
    float sideArea = 1.0f;
    float bottomArea = 1.0f;
    float maxVerticalDragSpeed = 20.0f;
    std::vector<CVector3f> spheres; // body space
};

// Water forces from sample spheres: each sphere under the surface lifts by
// the water it displaces and drags by its cut area, and the body grows
// heavier by that water so that floating stays calm.
class hkBoyancy
{
public:
    static constexpr float kSphereVolume = 4.188790446185777f; // 4/3 pi
    static constexpr float kCapVolume = 1.0471976115464443f;   // pi/3
    static constexpr float kPi = 3.1415927f;
    static constexpr float kWaterDensity = 1000.0f;
    static constexpr float kGravity = 9.82f;
    static constexpr float kAddedMassFactor = 1.1f;

    // The part of one sphere under the water: volume, the cut area and the
    // lift point's height above the centre.
    struct SSphereCut
    {
        float volume = 0.0f;
        float area = 0.0f;
        float liftHeight = 0.0f;
    };
    // R the radius, d the centre's height above the water.
    static SSphereCut CutSphere(float radius, float d);

    hkBoyancy() = default;
    explicit hkBoyancy(const hkBoyancyCinfo& info);
    virtual ~hkBoyancy();
    hkBoyancy(const hkBoyancy&) = delete;
    hkBoyancy& operator=(const hkBoyancy&) = delete;

    void GetCinfo(hkBoyancyCinfo& info) const;
    // The description's values and spheres, bound to no body.
    virtual std::shared_ptr<hkBoyancy> Clone() const;
    // Takes the body's own mass and inertia; the body must outlive the binding.
    void Attach(NPlatform::CPhysicsBody* body);
    // One step of water forces on the attached body; on the stepping thread.
    void Apply(const CPhysicsSystem& system, float dt);
    float SampleSphere(const CPhysicsSystem& system, size_t index, float factor, float dt);

    void SetSphereRadius(float radius);
    float GetSphereRadius() const { return m_sphereRad; }
    const std::vector<CVector3f>& GetSpheres() const { return m_spheres; }
    float GetVolume() const { return m_volume; }
    bool IsInWater() const { return m_inWater; }
    float GetObjectMass() const { return m_objectMass; }
    const NPlatform::SPhysicsVector& GetObjectInertiaLocal() const { return m_objectInertiaLocal; }
    float GetCurrentTime() const { return m_currentTime; }
    float GetModifier() const { return m_modifier; }
    void SetModifier(float modifier) { m_modifier = modifier; }
    NPlatform::CPhysicsBody* GetFloatingBody() const { return m_floatingBody; }

protected:
    std::vector<CVector3f> m_spheres;
    float m_sphereRad = 0.0f;
    float m_sphereRad2 = 0.0f;
    float m_sphereRad3 = 0.0f;
    float m_boyancy = 0.0f;
    float m_drag = 0.0f;
    float m_sideArea = 1.0f;
    float m_bottomArea = 1.0f;
    float m_maxVerticalDragSpeed = 20.0f;
    float m_volume = 0.0f;
    float m_objectMass = 0.0f;
    float m_previousEffectiveMass = 0.0f;
    NPlatform::SPhysicsVector m_objectInertiaLocal; // principal inertia
    NPlatform::CPhysicsBody* m_floatingBody = nullptr;
    float m_modifier = 0.0f;
    float m_currentTime = 0.0f;
    bool m_inWater = false;
    NPlatform::SPhysicsTransform m_stepTransform; // the body's pose while Apply runs
    bool m_haveStepTransform = false;
};

// Runs a buoyancy model on one body in every step while the body is in a
// world; the owner of the body keeps the action's world in step with it.
class CBoyancyAction final : public NPlatform::CPhysicsAction
{
public:
    CBoyancyAction(const CPhysicsSystem& system, std::shared_ptr<hkBoyancy> boyancy,
                   NPlatform::CPhysicsBody& body);
    ~CBoyancyAction() override;

    void Apply(float dt) override;
    // Enters the world the body is in, or leaves when the body has left.
    void FollowBody();
    const std::shared_ptr<hkBoyancy>& GetBoyancy() const { return m_boyancy; }

private:
    const CPhysicsSystem& m_system;
    std::shared_ptr<hkBoyancy> m_boyancy;
    NPlatform::CPhysicsBody& m_body;
};

// A rigid body that floats: it owns its buoyancy model and the action that
// runs it, and both live as long as the body.
class hkFloatingRigidBody
{
public:
    hkFloatingRigidBody(const CPhysicsSystem& system, std::shared_ptr<NPlatform::CPhysicsBody> body,
                        std::shared_ptr<hkBoyancy> boyancy);
    ~hkFloatingRigidBody();
    hkFloatingRigidBody(const hkFloatingRigidBody&) = delete;
    hkFloatingRigidBody& operator=(const hkFloatingRigidBody&) = delete;

    // A copy at the same place and speed, with properties and a fresh buoyancy model; in no world.
    std::unique_ptr<hkFloatingRigidBody> Clone() const;
    // The body and its action enter and leave the world together.
    void AddToWorld(NPlatform::CPhysicsWorld& world);
    void RemoveFromWorld();

    const std::shared_ptr<NPlatform::CPhysicsBody>& GetBody() const { return m_body; }
    const std::shared_ptr<hkBoyancy>& GetBoyancyComponent() const { return m_boyancyComponent; }
    CBoyancyAction& GetAction() const { return *m_action; }

private:
    const CPhysicsSystem& m_system;
    std::shared_ptr<NPlatform::CPhysicsBody> m_body;
    std::shared_ptr<hkBoyancy> m_boyancyComponent;
    std::unique_ptr<CBoyancyAction> m_action;
};

struct pfxBoatBoyancyModelCinfo : hkBoyancyCinfo
{
    float width = 0.0f;
    float length = 0.0f;
    float height = 0.0f;
    float offsetY = 0.0f;
    float offsetZ = 0.0f;
    float padding = 0.0f; // sphere density
    float frontLeaning = 0.0f;
    float sideNarrowing = 0.0f;
};

// A hull of spheres from a boat's dimensions: layers from the keel up,
// narrower below, rows shortened at the stern in the lower layers.
class pfxBoatBoyancyModel final : public hkBoyancy
{
public:
    explicit pfxBoatBoyancyModel(const pfxBoatBoyancyModelCinfo& info);

    void GetCinfo(pfxBoatBoyancyModelCinfo& info) const;
    // The clone regenerates its spheres from the hull values.
    std::shared_ptr<hkBoyancy> Clone() const override;
    // Copies the buoyancy values, spheres and hull values of the source.
    void Assign(const pfxBoatBoyancyModel& source);

    float m_width = 0.0f;
    float m_length = 0.0f;
    float m_height = 0.0f;
    float m_offsetY = 0.0f;
    float m_offsetZ = 0.0f;
    float m_padding = 0.0f;
    float m_frontLeaning = 0.0f;
    float m_sideNarrowing = 0.0f;

private:
    void GenerateSpheres();
};

// The stored form of a model and back; a boat hull regenerates its spheres.
std::shared_ptr<hkBoyancy> MakeBoyancyModel(const SPfxBoyancyRecord& stored);
SPfxBoyancyRecord MakeBoyancyRecord(const hkBoyancy& model, uint32_t body);
