/*
 * Turns the table kSampleVehicles into two matching outputs: the archive entries holding the
 * physics files, and the placed objects that use them. SampleVehicleFile ties the two together,
 * since its text is both the entry's name and the object's "collision" value. Positions come from
 * the terrain's height on land and from the floating crate's spot on the sea.
 */
#include "SampleVehicles.h"

#include "BuildingWriter.h"
#include "ModelWriter.h"
#include "PfxTool.h"
#include "TerrainTool.h"

#include "Base/Matrix.h"

namespace NSampleData
{
namespace
{
// Heading along +x (the east road) or along the sample's own -z.
CMatrix4f VehiclePlacement(const CVector3f& at, bool alongX)
{
    // Only rows 0 and 2 are replaced, so y stays up. The minus sign in row 0 keeps this a quarter
    // turn; without it the model would be mirrored.
    CMatrix4f world;
    if (alongX)
    {
        world.SetRow(0, CVector3f(0.0f, 0.0f, -1.0f), 0.0f);
        world.SetRow(2, CVector3f(1.0f, 0.0f, 0.0f), 0.0f);
    }
    world.SetTranslation(at);
    return world;
}
} // namespace

std::string SampleVehicleFile(const char* sample) { return std::string("Physics\\") + sample + ".pfx"; }

bool SampleVehicleFiles(std::vector<std::pair<std::string, std::string>>& entries, std::string& error)
{
    // The names are gathered for the order check at the end. Entries are appended as they are
    // built, so after a false return the list may already hold some of them.
    std::vector<std::string> names;
    for (const SSampleVehicle& vehicle : kSampleVehicles)
    {
        std::vector<uint8_t> bytes;
        if (!NPfxTool::BuildSample(vehicle.sample, 4, bytes))
        {
            error = std::string("cannot build the sample ") + vehicle.sample;
            return false;
        }
        names.push_back(SampleVehicleFile(vehicle.sample));
        // Built from an iterator pair, the string keeps zero bytes inside the binary data.
        entries.emplace_back(names.back(), std::string(bytes.begin(), bytes.end()));
    }
    return PhysicsFilesPrecedeObjects(names, error);
}

void AddSampleVehicles(CPropertyContainerIdString& objects)
{
    // The east road runs along a flat hollow at z = 32; the sea's deep water
    // lies around the floating crate, west of the camp; the meadow begins
    // where the camp's clearing ends.
    const CVector3f sea = SampleWaterCrateSpot();
    const auto ground = [](float x, float z, float above) {
        return CVector3f(x, NTerrainTool::HeightAt(x, z) + above, z);
    };
    // Matched to kSampleVehicles by index: entry 1, at x = 28.5, belongs to "camp_motorbike". The
    // assert below compares only the sizes, so a reordering must be made in both tables.
    const struct
    {
        CVector3f at;
        bool alongX;
        const char* model;
    } places[] = {
        {ground(23.0f, 32.0f, 1.0f), true, NModelTool::kVehicleModel},
        {ground(28.5f, 32.0f, 1.0f), true, NModelTool::kBoxModel},
        {CVector3f(sea.x - 2.0f, 200.3f, sea.z - 7.0f), false, NModelTool::kBoxModel},
        {CVector3f(sea.x - 2.0f, 200.2f, sea.z + 7.0f), false, NModelTool::kBoxModel},
        {CVector3f(sea.x - 7.0f, 200.5f, sea.z), false, NModelTool::kBoxModel},
        {ground(60.0f, -44.0f, 0.85f), true, NModelTool::kBoxModel},
    };
    static_assert(std::size(places) == std::size(kSampleVehicles));
    for (size_t i = 0; i < std::size(places); ++i)
    {
        const SSampleVehicle& vehicle = kSampleVehicles[i];
        const auto Key = [](const char* text) { return CPropertyContainerIdString::MakeKey(text); };
        CPropertyContainerIdString& node = objects.CreateChild(Key(vehicle.name));
        node.SetString(Key("_class"), "CSimpleRigidObject");
        node.SetString(Key("name"), vehicle.name);
        node.SetString(Key("filename"), places[i].model);
        node.SetString(Key("collision"), SampleVehicleFile(vehicle.sample).c_str());
        node.SetInt(Key("dynamic"), 1);
        node.SetInt(Key("visible"), 1);
        node.SetMatrix(Key("world"), VehiclePlacement(places[i].at, places[i].alongX));
    }
}
} // namespace NSampleData
