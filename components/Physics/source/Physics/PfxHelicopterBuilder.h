#pragma once
#include "Physics/PfxBreakableBuilder.h"

#include <cstdint>
#include <memory>

class pfxAiData;

// Helicopters (file type 8): the breakable's chassis and parts; without a
// stored air vehicle the default set-up with every default value.
class CPfxHelicopterBuilder : public CPfxBreakableBuilder
{
public:
    using CPfxBreakableBuilder::CPfxBreakableBuilder;

    std::shared_ptr<IPfxInstance> CreateInstance() override;
    void DoExtractObjects() override;
    void DoInsertObjects() override;
    void InitHeader(uint8_t (&header)[kPfxHeaderSize]) const override;

    // Writing: the air vehicle that SaveToHkStream stores under "VehicleInstance".
    void SetAirVehicleObject(uint32_t index) { m_vehicle = index; }

protected:
    virtual bool IsAirPlane() const { return false; }

private:
    uint32_t m_vehicle = kPfxNoObject;
};

// Aeroplanes (file type 16).
class CPfxAirPlaneBuilder : public CPfxHelicopterBuilder
{
public:
    using CPfxHelicopterBuilder::CPfxHelicopterBuilder;

    void InitHeader(uint8_t (&header)[kPfxHeaderSize]) const override;

protected:
    bool IsAirPlane() const override { return true; }
};
