#pragma once
#include "Physics/PfxBreakableBuilder.h"
#include "Physics/PfxVehicle.h"

#include <memory>

class CCustomAction;
class hkBoyancy;
class pfxBoatEngine;
class pfxSeaVehicle;

// A floating vehicle: buoyancy, boat engine and hull drag of a sea vehicle,
// run once per physics step by the step action.
class CPfxBoat : public CPfxVehicle
{
public:
    // Default set-up from a vehicle description.
    CPfxBoat(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
             std::shared_ptr<NPlatform::CPhysicsBody> chassis, const CPropertyContainer& setup);
    // Around a loaded or copied sea vehicle.
    CPfxBoat(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
             std::shared_ptr<pfxSeaVehicle> vehicle, std::shared_ptr<NPlatform::CPhysicsBody> chassis);
    ~CPfxBoat() override;

    int32_t GetType() const override { return E_PFX_BOAT; }
    bool IsOfType(int32_t code) const override
    {
        return code == E_PFX_BOAT || code == E_PFX_VEHICLE || code == E_PFX_BREAKABLE ||
               code == E_PFX_RIGID_BODY;
    }
    std::shared_ptr<IPfxInstance> Clone(const CMatrix4f& transform) const override;
    void AddToWorld() override;
    void RemoveFromWorld() override;
    float GetKindScalar() const override { return 1000.0f; }
    void ExchangePhysics(IPfxInstance& other) override;

    virtual void SetSteering(float value);
    virtual void SetAccelerator(float value);

    const std::shared_ptr<pfxSeaVehicle>& GetSeaVehicle() const { return m_vehicle; }
    bool IsStepActionInWorld() const;

    // The sea vehicle a description sets up on the chassis; absent keys keep the parts' defaults.
    static std::shared_ptr<pfxSeaVehicle> CreateDefaultBoat(const CPhysicsSystem& system,
                                                            const CPropertyContainer& setup,
                                                            std::shared_ptr<NPlatform::CPhysicsBody> chassis,
                                                            std::shared_ptr<pfxAiData>& aiData);

protected:
    std::shared_ptr<pfxSeaVehicle> CopySeaVehicle(const CMatrix4f& transform) const;
    void FinishClone(CPfxBoat& clone) const;

private:
    std::unique_ptr<CCustomAction> m_stepAction;
    std::shared_ptr<pfxSeaVehicle> m_vehicle;
};

// A boat that banks into turns and turns faster the more it banks.
class CPfxSubmarine : public CPfxBoat
{
public:
    CPfxSubmarine(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                  std::shared_ptr<pfxSeaVehicle> vehicle, std::shared_ptr<NPlatform::CPhysicsBody> chassis);
    // The boat's default set-up, for files that store no sea vehicle.
    CPfxSubmarine(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                  std::shared_ptr<NPlatform::CPhysicsBody> chassis, const CPropertyContainer& setup);

    int32_t GetType() const override { return E_PFX_SUBMARINE; }
    bool IsOfType(int32_t code) const override { return code == E_PFX_SUBMARINE || CPfxBoat::IsOfType(code); }
    std::shared_ptr<IPfxInstance> Clone(const CMatrix4f& transform) const override;
    void OnExit() override;
    void OnPhysicsStep(float dt) override;
    void SetSteering(float value) override;

    float GetTurnInput() const { return m_turnInput; }

private:
    void InitSubmarine();

    CVector3f m_initialCenterOfMass;
    float m_turnInput = 0.0f;
};

// Boats (file type 9) and submarines (type 19): the breakable's chassis and
// parts; no stored sea vehicle gives the boat's default set-up.
class CPfxBoatBuilder : public CPfxBreakableBuilder
{
public:
    using CPfxBreakableBuilder::CPfxBreakableBuilder;

    std::shared_ptr<IPfxInstance> CreateInstance() override;
    void DoExtractObjects() override;
    void DoInsertObjects() override;
    void InitHeader(uint8_t (&header)[kPfxHeaderSize]) const override;

    // Writing: the sea vehicle that SaveToHkStream stores under "VehicleInstance".
    void SetSeaVehicleObject(uint32_t index) { m_vehicle = index; }

protected:
    virtual bool IsSubmarine() const { return false; }

private:
    uint32_t m_vehicle = kPfxNoObject;
};

class CPfxSubmarineBuilder : public CPfxBoatBuilder
{
public:
    using CPfxBoatBuilder::CPfxBoatBuilder;

    void InitHeader(uint8_t (&header)[kPfxHeaderSize]) const override;

protected:
    bool IsSubmarine() const override { return true; }
};

namespace NVehicleParts
{
// Copies into a boat's slot: every engine value, and the buoyancy values,
// spheres and hull values.
pfxBoatEngine& AssignBoatEngine(std::shared_ptr<pfxBoatEngine>& slot, const pfxBoatEngine& source);
hkBoyancy& AssignBoatBuoyancyModel(std::shared_ptr<hkBoyancy>& slot, const hkBoyancy& source);
} // namespace NVehicleParts
