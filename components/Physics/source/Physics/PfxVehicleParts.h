#pragma once
#include "platform/Physics/PhysicsVehicle.h"

#include <memory>

class pfxAiData;

// Copies of vehicle parts. A vehicle that changes a part it shares with a
// loaded file first takes a part of its own; a part it owns is overwritten
// in place and keeps its object, so every holder of it sees the new values.
namespace NVehicleParts
{
// The data's step factors as the vehicle step can use them: one that is
// not a finite number takes its default with a diagnostic naming source,
// and the friction equalizer is clamped to 0..1.
void CheckVehicleFactors(NPlatform::SVehicleData& data, const char* source);

// The common rule: a file-held part in the slot is replaced by a new one
// of the vehicle's own, then the source's values are copied into it.
template <class TPart> TPart& Assign(std::shared_ptr<TPart>& slot, const TPart& source)
{
    if (!slot || slot->inFile)
        slot = std::make_shared<TPart>();
    *slot = source;
    slot->inFile = false; // the copy never changes who owns the slot's part
    return *slot;
}

inline NPlatform::SVehicleData& AssignVehicleData(std::shared_ptr<NPlatform::SVehicleData>& slot,
                                                  const NPlatform::SVehicleData& source)
{
    return Assign(slot, source);
}
inline NPlatform::SVehicleDriverInput& AssignDriverInput(std::shared_ptr<NPlatform::SVehicleDriverInput>& slot,
                                                         const NPlatform::SVehicleDriverInput& source)
{
    return Assign(slot, source);
}
inline NPlatform::SVehicleSteering& AssignSteering(std::shared_ptr<NPlatform::SVehicleSteering>& slot,
                                                   const NPlatform::SVehicleSteering& source)
{
    return Assign(slot, source);
}
inline NPlatform::SVehicleEngine& AssignEngine(std::shared_ptr<NPlatform::SVehicleEngine>& slot,
                                               const NPlatform::SVehicleEngine& source)
{
    return Assign(slot, source);
}
inline NPlatform::SVehicleTransmission& AssignTransmission(std::shared_ptr<NPlatform::SVehicleTransmission>& slot,
                                                           const NPlatform::SVehicleTransmission& source)
{
    return Assign(slot, source);
}
inline NPlatform::SVehicleBrake& AssignBrake(std::shared_ptr<NPlatform::SVehicleBrake>& slot,
                                             const NPlatform::SVehicleBrake& source)
{
    return Assign(slot, source);
}
inline NPlatform::SVehicleAerodynamics& AssignAerodynamics(std::shared_ptr<NPlatform::SVehicleAerodynamics>& slot,
                                                           const NPlatform::SVehicleAerodynamics& source)
{
    return Assign(slot, source);
}
inline NPlatform::SVehicleVelocityDamper&
AssignVelocityDamper(std::shared_ptr<NPlatform::SVehicleVelocityDamper>& slot,
                     const NPlatform::SVehicleVelocityDamper& source)
{
    return Assign(slot, source);
}
// AI data lives in no file-held form of its own: a copy in place.
pfxAiData& AssignAiData(std::shared_ptr<pfxAiData>& slot, const pfxAiData& source);

// Always a fresh copy of the slot's data; the old one is released.
NPlatform::SVehicleData& MakeOwnVehicleData(std::shared_ptr<NPlatform::SVehicleData>& slot);
std::shared_ptr<NPlatform::SVehicleData> CopyVehicleData(const NPlatform::SVehicleData& source);
std::shared_ptr<NPlatform::SVehicleTransmission> CopyTransmission(const NPlatform::SVehicleTransmission& source);
} // namespace NVehicleParts
