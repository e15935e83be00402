#pragma once
#include "Physics/PfxVehicle.h"

#include <memory>

class CCustomAction;
class hkAirVehicle;
class hkBoyancy;

// The vehicles driven by a component of their own, stepped by a step action.
class CPfxCustomVehicle : public CPfxVehicle
{
public:
    using CPfxVehicle::CPfxVehicle;
    ~CPfxCustomVehicle() override = default;
};

// A flying vehicle: rotors, surfaces and wheels of an air vehicle, run once
// per physics step after the tail-rotor torque.
class CPfxHelicopter : public CPfxCustomVehicle
{
public:
    // Default set-up from a vehicle description; a floating chassis brings
    // its buoyancy model, over which the description's buoyancy keys go.
    CPfxHelicopter(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                   std::shared_ptr<NPlatform::CPhysicsBody> chassis, const CPropertyContainer& setup,
                   std::shared_ptr<hkBoyancy> floating = nullptr);
    // Around a loaded or copied air vehicle; two rotors become three.
    CPfxHelicopter(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                   std::shared_ptr<hkAirVehicle> vehicle, std::shared_ptr<NPlatform::CPhysicsBody> chassis);
    ~CPfxHelicopter() override;

    int32_t GetType() const override { return E_PFX_HELICOPTER; }
    bool IsOfType(int32_t code) const override
    {
        return code == E_PFX_HELICOPTER || code == E_PFX_VEHICLE || code == E_PFX_BREAKABLE ||
               code == E_PFX_RIGID_BODY;
    }
    std::shared_ptr<IPfxInstance> Clone(const CMatrix4f& transform) const override;
    void AddToWorld() override;
    void RemoveFromWorld() override;
    float GetKindScalar() const override { return 2000.0f; }
    void ExchangePhysics(IPfxInstance& other) override;
    bool IsInWater() const override;
    void OnEnter() override;
    void OnPhysicsStep(float dt) override;

    virtual void SetSteering(float x, float y, float yaw);
    virtual void SetAccelerator(float value);

    const std::shared_ptr<hkAirVehicle>& GetAirVehicle() const { return m_vehicle; }
    bool IsStepActionInWorld() const;

    // Fills a new air vehicle from the description, wheels and rotor kind by the kind.
    static std::shared_ptr<hkAirVehicle>
    CreateDefaultVehicle(CPhysicsSystem& system, const CPropertyContainer& setup,
                         std::shared_ptr<NPlatform::CPhysicsBody> chassis, bool airplane,
                         std::shared_ptr<pfxAiData>& aiData);

protected:
    struct SAirplaneTag
    {
    };
    CPfxHelicopter(SAirplaneTag, CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                   std::shared_ptr<NPlatform::CPhysicsBody> chassis, const CPropertyContainer& setup,
                   std::shared_ptr<hkBoyancy> floating);
    // Copies everything a clone carries besides the air vehicle.
    void FinishClone(CPfxHelicopter& clone) const;

private:
    void CompleteRotors();

    std::unique_ptr<CCustomAction> m_stepAction;
    std::shared_ptr<hkAirVehicle> m_vehicle;
};

// The aeroplane: a propeller, no wheels by default, control surfaces that
// follow the stick, and an extra push while it stands idle.
class CPfxAirPlane : public CPfxHelicopter
{
public:
    CPfxAirPlane(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                 std::shared_ptr<NPlatform::CPhysicsBody> chassis, const CPropertyContainer& setup,
                 std::shared_ptr<hkBoyancy> floating = nullptr);
    CPfxAirPlane(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                 std::shared_ptr<hkAirVehicle> vehicle, std::shared_ptr<NPlatform::CPhysicsBody> chassis)
        : CPfxHelicopter(system, std::move(cache), std::move(vehicle), std::move(chassis))
    {
    }

    int32_t GetType() const override { return E_PFX_AIRPLANE; }
    bool IsOfType(int32_t code) const override
    {
        return code == E_PFX_AIRPLANE || CPfxHelicopter::IsOfType(code);
    }
    std::shared_ptr<IPfxInstance> Clone(const CMatrix4f& transform) const override;
    float GetKindScalar() const override { return 3900.0f; }
    void OnPhysicsStep(float dt) override;
    void SetSteering(float x, float y, float yaw) override;
};
