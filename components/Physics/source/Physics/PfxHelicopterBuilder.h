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
    void InitHeader(uint8_t (&header)[kPfxHeaderSize]) const override;

protected:
    virtual bool IsAirPlane() const { return false; }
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
