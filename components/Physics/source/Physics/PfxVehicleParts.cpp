/*
 * Gives a vehicle parts of its own to change and repairs step factors the vehicle step could not
 * use. The copies clear inFile, the mark by which Assign tells a loaded file's part from one it
 * may overwrite in place. Slots are shared pointers, so replacing a slot's object leaves other
 * holders with the old one, while writing through it reaches them all.
 */
#include "Physics/PfxVehicleParts.h"

#include "Base/Debug.h"
#include "Physics/VehicleSetup.h"

#include <algorithm>
#include <cmath>

namespace NVehicleParts
{
void CheckVehicleFactors(NPlatform::SVehicleData& data, const char* source)
{
    const NPlatform::SVehicleData defaults;
    const struct
    {
        const char* name;
        float NPlatform::SVehicleData::*field;
    } factors[] = {
        {"torque roll factor", &NPlatform::SVehicleData::torqueRollFactor},
        {"torque pitch factor", &NPlatform::SVehicleData::torquePitchFactor},
        {"torque yaw factor", &NPlatform::SVehicleData::torqueYawFactor},
        {"extra torque factor", &NPlatform::SVehicleData::extraTorqueFactor},
        {"maximum velocity for positional friction", &NPlatform::SVehicleData::maxVelocityForPositionalFriction},
        {"friction equalizer", &NPlatform::SVehicleData::frictionEqualizer},
        {"normal clipping angle", &NPlatform::SVehicleData::normalClippingAngleCos},
    };
    for (const auto& factor : factors)
        if (!std::isfinite(data.*factor.field))
        {
            DebugPrintf("%s: the vehicle's %s is not a number; it keeps %g\n", source, factor.name,
                        static_cast<double>(defaults.*factor.field));
            data.*factor.field = defaults.*factor.field;
        }
    // The clamp comes after the loop because std::clamp passes a NaN through unchanged; by now the
    // value is finite, so 1.5 becomes 1 and -0.2 becomes 0.
    data.frictionEqualizer = std::clamp(data.frictionEqualizer, 0.0f, 1.0f);
}

pfxAiData& AssignAiData(std::shared_ptr<pfxAiData>& slot, const pfxAiData& source)
{
    // Only an empty slot gets a new object; otherwise the address stays and its holders see the
    // new values.
    if (!slot)
        slot = std::make_shared<pfxAiData>();
    *slot = source;
    return *slot;
}

NPlatform::SVehicleData& MakeOwnVehicleData(std::shared_ptr<NPlatform::SVehicleData>& slot)
{
    // The copy is finished before the slot lets go of the old data, which may be its last
    // reference. An empty slot yields default data.
    auto own = slot ? CopyVehicleData(*slot) : std::make_shared<NPlatform::SVehicleData>();
    slot = std::move(own);
    return *slot;
}

std::shared_ptr<NPlatform::SVehicleData> CopyVehicleData(const NPlatform::SVehicleData& source)
{
    auto copy = std::make_shared<NPlatform::SVehicleData>(source);
    copy->inFile = false;
    return copy;
}

std::shared_ptr<NPlatform::SVehicleTransmission> CopyTransmission(const NPlatform::SVehicleTransmission& source)
{
    auto copy = std::make_shared<NPlatform::SVehicleTransmission>(source);
    copy->inFile = false;
    return copy;
}
} // namespace NVehicleParts
