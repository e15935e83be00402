#pragma once
#include "Physics/PfxBreakableBuilder.h"

#include <cstdint>
#include <memory>

class pfxAiData;
class CPhysicsSystem;
namespace NPlatform
{
class CPhysicsBody;
class CPhysicsVehicle;
} // namespace NPlatform

// Cars (file type 4): the breakable's chassis and parts, and the vehicle
// instance stored under "VehicleInstance".
class CPfxCarBuilder : public CPfxBreakableBuilder
{
public:
    using CPfxBreakableBuilder::CPfxBreakableBuilder;

    std::shared_ptr<IPfxInstance> CreateInstance() override;
    void DoExtractObjects() override;
    void DoInsertObjects() override;
    void InitHeader(uint8_t (&header)[kPfxHeaderSize]) const override;

    // Writing: the vehicle instance that SaveToHkStream stores under "VehicleInstance".
    void SetVehicleInstanceObject(uint32_t index) { m_vehicle = index; }

protected:
    // The plain vehicle of the stored instance on the chassis, its parts the file's.
    std::shared_ptr<NPlatform::CPhysicsVehicle> MakeStoredVehicle(CPhysicsSystem& system,
                                                                  const std::shared_ptr<NPlatform::CPhysicsBody>& chassis) const;

    uint32_t m_vehicle = kPfxNoObject;
};
