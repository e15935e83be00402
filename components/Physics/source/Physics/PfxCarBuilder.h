#pragma once
#include "Physics/PfxBreakableBuilder.h"

#include <cstdint>
#include <memory>

class pfxAiData;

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
    const std::shared_ptr<pfxAiData>& GetAiData() const { return m_aiData; }

private:
    uint32_t m_vehicle = kPfxNoObject;
    std::shared_ptr<pfxAiData> m_aiData;
};
