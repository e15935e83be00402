#pragma once
#include "Physics/PfxFile.h"
#include "Physics/PfxVehicle.h"
#include "platform/Physics/PhysicsVehicle.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CPfxCar;
struct SPfxMaterial;

// The vehicle action of cars: the raycast vehicle with a one-step torque cut
// and the ground's material factors on each wheel's friction share, a fixed
// spin phase per wheel, and a clone that owns what a car changes alone.
class hkCustomVehicleInstance : public NPlatform::CPhysicsVehicle
{
public:
    static constexpr std::array<float, 12> kWheelPhases = {0.03f, 1.63f, 7.23f, 2.6f,  1.19f, 1.67f,
                                                           3.03f, 6.56f, 4.87f, 8.17f, 2.75f, 1.53f};

    hkCustomVehicleInstance(CPhysicsSystem& system, std::shared_ptr<NPlatform::CPhysicsBody> chassis)
        : CPhysicsVehicle(std::move(chassis)), m_system(system)
    {
    }

    // Set between steps; the next step runs with zero engine torque.
    void RequestTorqueCut() { m_torqueCut.store(true, std::memory_order_release); }
    bool IsTorqueCutPending() const { return m_torqueCut.load(std::memory_order_acquire); }

    std::unique_ptr<NPlatform::CPhysicsVehicle> Clone(std::shared_ptr<NPlatform::CPhysicsBody> chassis,
                                                      std::shared_ptr<NPlatform::CPhysicsGhost> phantom) const override;
    // Wheels past the table repeat it.
    static float PhaseOf(int wheel) { return kWheelPhases[static_cast<size_t>(wheel) % kWheelPhases.size()]; }

protected:
    void OnEngineTorqueStored() override;
    void GetWheelFrictionFactors(int wheel, float& friction, float& maxFriction, float& viscosity) const override;
    float GetWheelPhase(int wheel) const override { return wheel < 0 ? 0.0f : PhaseOf(wheel); }

private:
    CPhysicsSystem& m_system;
    std::atomic<bool> m_torqueCut{false};
};

// The wheel collide of cars: finds the game material under each wheel,
// records it in the owning car and takes the ground's friction from it.
class hkCustomFrictionWheelCollidable : public NPlatform::CPhysicsWheelCollide
{
public:
    static constexpr int kFrictionTypes = 4;
    static constexpr int kMaxShapeDepth = 8;

    explicit hkCustomFrictionWheelCollidable(CPhysicsSystem& system) : m_system(system) {}

    void CollideCallback(NPlatform::CPhysicsVehicle& vehicle, int wheel, const NPlatform::SVehicleWheelHit& hit,
                         float& friction) override;
    // Type and override are not carried over.
    std::unique_ptr<NPlatform::CPhysicsWheelCollide> Clone(std::shared_ptr<NPlatform::CPhysicsGhost> phantom) const override;

    int32_t GetFrictionType() const { return m_frictionType; }
    // Out of 0..3 the type is clamped with a diagnostic: it picks a column of the material factors.
    void SetFrictionType(int32_t type);
    float GetFrictionOverride() const { return m_frictionOverride; }
    void SetFrictionOverride(float value) { m_frictionOverride = value; }
    bool HasFrictionOverride() const { return m_frictionOverride != NPlatform::CPhysicsVehicle::kNoOverride; }

private:
    CPhysicsSystem& m_system;
    int32_t m_frictionType = 0;
    float m_frictionOverride = NPlatform::CPhysicsVehicle::kNoOverride;
};

// The stored form of a four-wheel car whose chassis box has the half
// extents: front wheels steer, rear wheels drive; the parts' defaults.
SPfxVehicleInstanceRecord MakeFourWheelCarRecord(const NPlatform::SPhysicsVector& halfExtents);

// A four-wheel car set-up on the chassis (half extents of the chassis box
// given): front wheels steer, rear wheels drive, the wheel phantom covers
// the chassis. Ready to drive once a car is built around it.
std::shared_ptr<hkCustomVehicleInstance> CreateFourWheelVehicle(CPhysicsSystem& system,
                                                                std::shared_ptr<NPlatform::CPhysicsBody> chassis,
                                                                const NPlatform::SPhysicsVector& halfExtents);

// The material record of an id, or the built-in record of all 1.0.
const SPfxMaterial& GetWheelMaterial(const CPhysicsSystem& system, int32_t id);

// The wheeled vehicle: a chassis driven by a raycast vehicle, with a damage
// zone per tyre and a step action that runs the yaw assist.
class CPfxCar : public CPfxVehicle, public IPfxWheelPoses
{
public:
    static constexpr uint32_t kWheelPhantomFilter = 2;

    CPfxCar(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
            std::shared_ptr<NPlatform::CPhysicsVehicle> instance, std::shared_ptr<NPlatform::CPhysicsBody> chassis,
            bool wheelZones = true);
    ~CPfxCar() override;

    int32_t GetType() const override { return E_PFX_CAR; }
    bool IsOfType(int32_t code) const override
    {
        return code == E_PFX_CAR || code == E_PFX_BREAKABLE || code == E_PFX_VEHICLE || code == E_PFX_RIGID_BODY;
    }
    std::shared_ptr<IPfxInstance> Clone(const CMatrix4f& transform) const override;
    bool IsInWorld() const override;
    void AddToWorld() override;
    void RemoveFromWorld() override;
    void ExchangePhysics(IPfxInstance& other) override;
    void OnPhysicsStep(float dt) override;
    void OnZoneDestroyed(int32_t wheel) override;

    // Driver controls; the device status keeps the negated values.
    virtual void SetSteering(float value);
    virtual void SetAccelerator(float value);
    virtual void ToggleHandbrake();
    virtual void CutEngineTorque();
    virtual void CreateWheelZones();

    void GetWheelTransform(int wheel, CVector3f& position, CMatrix4f& rotation) const override;

    const std::shared_ptr<NPlatform::CPhysicsVehicle>& GetVehicleInstance() const { return m_instance; }
    NPlatform::SVehicleDriverStatus* GetDeviceStatus() const { return m_deviceStatus; }
    // Written by the wheel collide on the physics thread; read between steps.
    std::vector<int32_t>& GetWheelMaterials() { return m_wheelMaterials; }
    const std::vector<int32_t>& GetWheelMaterials() const { return m_wheelMaterials; }
    float GetMaxSpeed() const { return m_maxSpeed; }
    float GetYawAssist() const { return m_yawAssist; }
    // 0 (the start) leaves the yaw assist off.
    void SetYawAssist(float coefficient) { m_yawAssist = coefficient; }
    bool HasStepAction() const { return m_stepAction != nullptr; }
    bool IsStepActionInWorld() const;
    std::array<uint32_t, 11>& GetTuningBlock() { return m_tuning; }

    // (maximum RPM / primary ratio) x 6.28 / 60 x wheel-0 radius x 3.6, in km/h.
    static float CalcMaxSpeed(float maxRpm, float primaryRatio, float wheelRadius);

protected:
    const CVector3f& GetInitialCenterOfMass() const { return m_initialCenterOfMass; }
    void SetInitialCenterOfMass(const CVector3f& centre) { m_initialCenterOfMass = centre; }
    void SetMaxSpeed(float speed) { m_maxSpeed = speed; }

private:
    class CCustomCallbackAction;

    std::shared_ptr<NPlatform::CPhysicsVehicle> m_instance;
    NPlatform::SVehicleDriverStatus* m_deviceStatus = nullptr;
    std::vector<int32_t> m_wheelMaterials;
    std::unique_ptr<CCustomCallbackAction> m_stepAction;
    float m_radiusFactor = 0.7f;
    float m_frictionFactor = 0.5f;
    float m_maxSpeed = 0.0f;
    float m_yawAssist = 0.0f;
    CVector3f m_initialCenterOfMass;
    std::array<uint32_t, 11> m_tuning{};
};
