#include "Physics/PfxVehicleParts.h"

#include "Physics/VehicleSetup.h"

namespace NVehicleParts
{
pfxAiData& AssignAiData(std::shared_ptr<pfxAiData>& slot, const pfxAiData& source)
{
    if (!slot)
        slot = std::make_shared<pfxAiData>();
    *slot = source;
    return *slot;
}

NPlatform::SVehicleData& MakeOwnVehicleData(std::shared_ptr<NPlatform::SVehicleData>& slot)
{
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
