#pragma once
#include "Physics/PfxCar.h"
#include "Physics/PfxCarBuilder.h"
#include "platform/Physics/PhysicsWorld.h"

#include <memory>

class CPfxMotorBike;
class hkCustomVehicleInstance;
class hkBoyancy;
namespace NPlatform
{
class CPhysicsJoint;
}

// Drops the bike's upright constraint when a new contact of the chassis
// pushes harder than the crash axis allows in the contact's direction.
class CMotorBikeCollisionListener final : public NPlatform::IPhysicsContactListener
{
public:
    bool OnContactAdded(const NPlatform::SPhysicsContact& contact, float& friction, float& restitution) override;

    CPfxMotorBike* owner = nullptr;
    // Impulse a contact must exceed along each world axis: a side hit
    // throws the bike, the ground it rides on does not.
    CVector3f crashAxis{300.0f, 5000.0f, 300.0f};
};

// A two-wheeled car held upright by an angular constraint to the world
// that leans it into turns; a crash takes the constraint away.
class CPfxMotorBike : public CPfxCar
{
public:
    static constexpr float kLeanLagTime = 0.2f;
    // Radians of lean at full input and full lean speed.
    static constexpr float kLeanAngleFactor = 0.4f;
    static constexpr float kFullLeanSpeed = 30.0f;
    static constexpr float kUprightLimit = 0.01f;
    // |forward . up| above this: the bike stands on an end.
    static constexpr float kOnItsEnd = 0.95f;

    // From a loaded vehicle instance (the builder and Clone).
    CPfxMotorBike(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                  std::shared_ptr<NPlatform::CPhysicsVehicle> instance, std::shared_ptr<NPlatform::CPhysicsBody> chassis);
    // Built from a set-up description; every missing key keeps its default.
    // A floating chassis brings its buoyancy model, over which the
    // description's buoyancy keys go.
    CPfxMotorBike(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                  std::shared_ptr<NPlatform::CPhysicsBody> chassis, const CPropertyContainer& setup,
                  std::shared_ptr<hkBoyancy> floating = nullptr);
    ~CPfxMotorBike() override;

    int32_t GetType() const override { return E_PFX_MOTORBIKE; }
    bool IsOfType(int32_t code) const override
    {
        return code == E_PFX_MOTORBIKE || code == E_PFX_CAR || code == E_PFX_VEHICLE || code == E_PFX_BREAKABLE ||
               code == E_PFX_RIGID_BODY;
    }
    std::shared_ptr<IPfxInstance> Clone(const CMatrix4f& transform) const override;
    void AddToWorld() override;
    void RemoveFromWorld() override;
    void ExchangePhysics(IPfxInstance& other) override;
    void OnEnter() override;
    void OnExit() override;
    void OnPhysicsStep(float dt) override;
    void CreateWheelZones() override {}

    // The whole vehicle instance from a set-up description (the car modules' keys).
    static std::shared_ptr<hkCustomVehicleInstance> CreateDefaultMotorBike(CPhysicsSystem& system,
                                                                           std::shared_ptr<NPlatform::CPhysicsBody> chassis,
                                                                           const CPropertyContainer& setup,
                                                                           std::shared_ptr<pfxAiData>* aiData = nullptr);

    // The crash path: the constraint goes and the bike counts as fallen.
    void DropConstraint();
    bool HasConstraint() const { return m_constraint != nullptr; }
    bool IsFallen() const { return m_fallen; }
    float GetLeanInput() const { return m_leanInput; }
    float GetSmoothedSpeed() const { return m_smoothedSpeed; }
    // The target roll of the last lean step, radians.
    float GetTargetLean() const { return m_targetLean; }
    CMotorBikeCollisionListener& GetCollisionListener() { return m_listener; }

private:
    void FinishConstruction();
    void SetupDefaultConstraints();
    void MakeConstraint();
    // Frame A to the heading, frame B leaned by the target of input f.
    void AlignBases(float f);
    void ReleaseConstraint();
    void LeanControl(float f);

    std::shared_ptr<NPlatform::CPhysicsJoint> m_constraint;
    bool m_hasConstraintData = false;
    bool m_fallen = false;
    CMotorBikeCollisionListener m_listener;
    float m_leanInput = 0.0f;
    float m_smoothedSpeed = 0.0f;
    float m_leanLagTime = kLeanLagTime;
    float m_leanAngleFactor = kLeanAngleFactor;
    float m_targetLean = 0.0f;
};

// Motorbikes (file type 6): a car file, or a chassis alone that the
// default set-up completes.
class CPfxMotorBikeBuilder : public CPfxCarBuilder
{
public:
    using CPfxCarBuilder::CPfxCarBuilder;

    std::shared_ptr<IPfxInstance> CreateInstance() override;
    void InitHeader(uint8_t (&header)[kPfxHeaderSize]) const override;
};
