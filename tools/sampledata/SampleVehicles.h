#pragma once
#include "SampleData.h"

#include <string>
#include <utility>
#include <vector>

// The camp's vehicles, one of each kind the physics files make: the car and
// a motorbike parked on the east road, a boat, a submarine and the
// helicopter on the sea by the floating crate, the aeroplane on the meadow.
namespace NSampleData
{
struct SSampleVehicle
{
    const char* name;   // the placed object's
    const char* sample; // tools/pfx's sample name
};
inline constexpr SSampleVehicle kSampleVehicles[] = {
    {"camp_car", "car"},        {"camp_motorbike", "motorbike"},   {"camp_boat", "boat"},
    {"camp_submarine", "submarine"}, {"camp_helicopter", "helicopter"}, {"camp_aeroplane", "aeroplane"},
};
// The archive entry of a vehicle's physics file: in the archive's "Physics"
// folder, which sorts before the object list (the factory drops folders).
std::string SampleVehicleFile(const char* sample);
// The archive entries of the six files; false, with the reason, when one is not built.
bool SampleVehicleFiles(std::vector<std::pair<std::string, std::string>>& entries, std::string& error);
void AddSampleVehicles(CPropertyContainerIdString& objects);
} // namespace NSampleData
