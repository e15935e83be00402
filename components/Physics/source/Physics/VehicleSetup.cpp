/*
 * Reads vehicle settings from property containers into the structures that the vehicles use. Names
 * are hashed to keys, a module or numbered part is looked up by its key, and its values are
 * written over defaults that the caller has already put in the target, so a missing key keeps the
 * default. Wheels, buoyancy spheres and AI data are built on these small readers. Lookups that may
 * fail give a null pointer, false or a fallback node, and set-up goes on.
 */
#include "Physics/VehicleSetup.h"

#include "Base/Debug.h"
#include "Physics/PfxBoyancy.h"
#include "Physics/PfxFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace NVehicleSetup
{
namespace
{
uint32_t Key(const char* text) { return CPropertyContainer::MakeKey(text); }

// The format must take one string and then one int. Text beyond 127 characters is cut off, which
// would give a different key.
std::string Format(const char* format, const char* name, int a)
{
    char text[128];
    std::snprintf(text, sizeof text, format, name, a);
    return text;
}
} // namespace

const SKeys& Keys()
{
    // The values are matched to the fields of SKeys by position, so a new key must be added at the
    // same place in both. The hashes are made once, on the first call.
    static const SKeys keys = {
        Key(kAiModule),        Key(kSuspensionModule), Key(kWheelPositions), Key(kNumParts),  Key("position"),
        Key("turn_p"),         Key("turn_i"),          Key("turn_d"),        Key("acc_p"),     Key("acc_i"),
        Key("acc_d"),          Key("stop_p"),          Key("stop_i"),        Key("stop_d"),    Key("speed_forward"),
        Key("speed_backward"), Key("radius"),          Key("width"),         Key("mass"),      Key("friction"),
        Key("viscosity"),      Key("max_friction"),    Key("length"),        Key("strength"),  Key("compression"),
        Key("relaxation"),     Key("direction"),
    };
    return keys;
}

const CPropertyContainer& FindModule(const CPropertyContainer& setup, const char* moduleName)
{
    return setup.GetChild(Key(moduleName));
}

// Unlike FindModule, this tells an absent module apart: it answers null, so the caller can leave
// its settings alone.
const CPropertyContainer* FindGroupModule(const CPropertyContainer& setup, const std::string& moduleName)
{
    const uint32_t key = Key((kGroupModulePrefix + moduleName).c_str());
    return setup.Contains(key) ? &setup.GetChild(key) : nullptr;
}

// Parts are named by module and index, so index 0 of "CBoyancyModule" is looked up as
// "CBoyancyModule_0".
const CPropertyContainer& FindIndexedNode(const CPropertyContainer& group, const std::string& moduleName,
                                          int index)
{
    return group.GetChild(Key(Format("%s_%d", moduleName.c_str(), index).c_str()));
}

// Finds the settings node of a wheel and the axle it sits on. Answers 1 for the wheel's own node,
// 2 for the node shared by the rear axle and 0 for the fallback to wheel 0. With 0 the node may be
// null, so the caller has to check it. The axle is set in every case.
int BuildWheelModuleName(const CPropertyContainer& setup, int wheel, int wheelCount,
                         const CPropertyContainer*& node, int& axle)
{
    // Up to two wheels have an axle each. An odd count puts wheel 0 alone in front, an even count
    // wheels 0 and 1; all the others belong to axle 1, so wheels 2 to 5 of six share it.
    if (wheelCount <= 2)
        axle = wheel;
    else if (wheelCount % 2 != 0)
        axle = wheel != 0 ? 1 : 0;
    else
        axle = wheel >= 2 ? 1 : 0;
    const auto wheelName = [](int a, int w) {
        char text[64];
        std::snprintf(text, sizeof text, "%s_%d_%d", kWheelModule, a, w);
        return Key(text);
    };
    if (const uint32_t own = wheelName(axle, wheel); setup.Contains(own))
    {
        node = &setup.GetChild(own);
        return 1;
    }
    if (axle == 1)
    {
        // The first wheel of axle 1 stands for the whole axle. Wheel 3 of four tries the name
        // ending in _1_3, then _1_2, then _0_0; wheel 2 of three tries _1_2, then _1_1, then _0_0.
        const int first = wheelCount <= 2 || wheelCount % 2 != 0 ? 1 : 2;
        if (const uint32_t shared = wheelName(1, first); setup.Contains(shared))
        {
            node = &setup.GetChild(shared);
            return 2;
        }
    }
    const uint32_t wheelZero = wheelName(0, 0);
    node = setup.Contains(wheelZero) ? &setup.GetChild(wheelZero) : nullptr;
    return 0;
}

// Answers false both without the group of positions and when this wheel has no position in it, so
// the caller can choose one.
bool ReadWheelPosition(const CPropertyContainer& setup, int wheel, CVector3f& position)
{
    if (!setup.Contains(Keys().wheelPositions))
        return false;
    const CPropertyContainer& wheels = setup.GetChild(Keys().wheelPositions);
    char name[32];
    std::snprintf(name, sizeof name, "wheel_%d", wheel);
    return wheels.GetChild(Key(name)).GetVec3(Keys().position, position);
}

bool ReadFloat(const CPropertyContainer& node, uint32_t key, float& target) { return node.GetFloat(key, target); }
bool ReadInt(const CPropertyContainer& node, uint32_t key, int32_t& target) { return node.GetInt(key, target); }
bool ReadBool(const CPropertyContainer& node, uint32_t key, bool& target) { return node.GetBool(key, target); }
bool ReadString(const CPropertyContainer& node, uint32_t key, std::string& target)
{
    return node.GetString(key, target);
}
bool ReadVector(const CPropertyContainer& node, uint32_t key, CVector3f& target)
{
    return node.GetVec3(key, target);
}

// Required only means that a missing key is logged; reading goes on. The key is passed as text
// rather than as a hash so that the message can name it.
void ReadRequiredFloat(const CPropertyContainer& node, const char* key, float& target)
{
    if (!node.GetFloat(Key(key), target))
        DebugPrintf("Vehicle set-up: the required key \"%s\" is missing; its default stays\n", key);
}

void ReadRequiredVector(const CPropertyContainer& node, const char* key, CVector3f& target)
{
    if (!node.GetVec3(Key(key), target))
        DebugPrintf("Vehicle set-up: the required key \"%s\" is missing; its default stays\n", key);
}

bool IsIgnoredKey(const std::string& key)
{
    static const char* const kIgnored[] = {
        "General", "sink_friction_coeff", "hitpoints", "armour", "broken_radius", "broken_mass",
        "broken_friction", "wheel_nr", "wheel_axis", "power_distribution", "ABS", "antirollbar_strength",
        "damage_health", "max_health", "should_break", "always_enabled", "should_explode", "break_at",
        "explosion_threshold", "bullet_armor", "impact_armor", "explosion_armor", "deform_scale",
        "metal_armor", "glass_armor", "rpm_powerband", "LinearDamping", "AngularDamping", "MaxVelocityRatio",
        "MinVelocityRatio", "ChassiMass", "CenterOfMass", "BoyancyModel", "center_of_mass", "linear_damping",
        "angular_damping", "CPartDamageModule", "CVehicleDamageModule"};
    // Matches "Exclude" with exactly one digit: "Exclude3" is ignored, while "Exclude" and
    // "Exclude10" are not.
    if (key.size() == 8 && key.compare(0, 7, "Exclude") == 0 && key[7] >= '0' && key[7] <= '9')
        return true;
    return std::any_of(std::begin(kIgnored), std::end(kIgnored), [&key](const char* k) { return key == k; });
}
// The result lies between 0 and cap, so callers can use it as a size. With a cap of 8, a count of
// 12 is logged and becomes 8, and -3 becomes 0 without a message. The default count goes through
// the same limits.
int32_t ReadPartCount(const CPropertyContainer& group, const std::string& moduleName, int32_t defaultCount,
                      int32_t cap)
{
    int32_t count = defaultCount;
    ReadInt(group, Keys().numParts, count);
    if (count > cap)
    {
        DebugPrintf("Vehicle set-up: \"%s\" names %d parts; only the first %d are read\n", moduleName.c_str(),
                    count, cap);
        count = cap;
    }
    return std::max(count, 0);
}

// Changes info only when the buoyancy module is there. Drag, radius and area come from part 0 and
// hold for the whole body; the other parts give just a position.
bool ReadBuoyancyKeys(const CPropertyContainer& setup, const char* strengthModule, const char* strengthKey,
                      hkBoyancyCinfo& info)
{
    const char* module = "CBoyancyModule";
    const CPropertyContainer* group = FindGroupModule(setup, module);
    if (!group)
        return false;
    const int32_t count =
        ReadPartCount(*group, module, 0, static_cast<int32_t>(SPfxBoyancyRecord::kMaxSpheres));
    const CPropertyContainer& first = FindIndexedNode(*group, module, 0);
    ReadFloat(first, CPropertyContainer::MakeKey("drag"), info.drag);
    ReadFloat(first, CPropertyContainer::MakeKey("radius"), info.sphereRadius);
    // One key sets both areas; without it both keep what info held.
    if (ReadFloat(first, CPropertyContainer::MakeKey("side_area"), info.sideArea))
        info.bottomArea = info.sideArea;
    // The spheres of the set-up replace those of the model, they are not added to them. A module
    // without a part count therefore leaves no spheres.
    info.spheres.clear();
    info.spheres.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        CVector3f position;
        FindIndexedNode(*group, module, i).GetVec3(Keys().position, position);
        info.spheres.push_back(position);
    }
    // The strength is kept in a module of its own, which the caller names together with the key.
    ReadFloat(FindModule(setup, strengthModule), CPropertyContainer::MakeKey(strengthKey), info.boyancy);
    return true;
}

// The model passed in is not edited: its construction info is copied, changed and used to build a
// new one, so others who share the old model keep it as it is. Without a buoyancy module the same
// pointer comes back, and a null model gives null.
std::shared_ptr<hkBoyancy> ReadFloatingChassis(const CPropertyContainer& setup, std::shared_ptr<hkBoyancy> model,
                                               const char* strengthModule, const char* strengthKey)
{
    if (!model)
        return nullptr;
    hkBoyancyCinfo info;
    model->GetCinfo(info);
    if (!ReadBuoyancyKeys(setup, strengthModule, strengthKey, info))
        return model;
    return std::make_shared<hkBoyancy>(info);
}
} // namespace NVehicleSetup

std::shared_ptr<pfxAiData> pfxAiData::MakeLoaded(const pfxAiDataPidController& turning,
                                                 const pfxAiDataPidController& acceleration,
                                                 const pfxAiDataSpeedControl& speed)
{
    auto data = std::make_shared<pfxAiData>();
    data->turning = turning;
    data->acceleration = acceleration;
    data->speed = speed;
    // The record has no stopping values, so they start at 1 here; ReadModule can replace them.
    data->stopping = {1.0f, 1.0f, 1.0f};
    return data;
}

std::shared_ptr<pfxAiData> pfxAiData::FromRecord(const SPfxAiDataRecord& record)
{
    const SPfxAiDataRecord defaults;
    bool kept = false;
    // Each value is checked by itself, so one NaN or infinity does not discard its neighbours:
    // turning values of 0.5, NaN and 2 become 0.5, the default and 2. The flag makes one message
    // serve for the whole record.
    const auto checked = [&kept](float value, float fallback) {
        if (std::isfinite(value))
            return value;
        kept = true;
        return fallback;
    };
    const pfxAiDataPidController turning{checked(record.turning[0], defaults.turning[0]),
                                         checked(record.turning[1], defaults.turning[1]),
                                         checked(record.turning[2], defaults.turning[2])};
    const pfxAiDataPidController acceleration{checked(record.acceleration[0], defaults.acceleration[0]),
                                              checked(record.acceleration[1], defaults.acceleration[1]),
                                              checked(record.acceleration[2], defaults.acceleration[2])};
    const pfxAiDataSpeedControl speed{checked(record.speedForward, defaults.speedForward),
                                      checked(record.speedBackwards, defaults.speedBackwards)};
    if (kept)
        DebugPrintf("pfxAiData: values that are not numbers keep their defaults\n");
    return MakeLoaded(turning, acceleration, speed);
}

// The stopping values are not written, so data that goes through a record and back has them at 1
// again.
SPfxAiDataRecord pfxAiData::ToRecord() const
{
    SPfxAiDataRecord record;
    record.turning[0] = turning.p;
    record.turning[1] = turning.i;
    record.turning[2] = turning.d;
    record.acceleration[0] = acceleration.p;
    record.acceleration[1] = acceleration.i;
    record.acceleration[2] = acceleration.d;
    record.speedForward = speed.forward;
    record.speedBackwards = speed.backwards;
    return record;
}

// Lays the module over the current values. A key that is missing keeps its value and is not
// logged, so this has to run after the data has got its defaults.
void pfxAiData::ReadModule(const CPropertyContainer& module)
{
    const NVehicleSetup::SKeys& k = NVehicleSetup::Keys();
    module.GetFloat(k.turnP, turning.p);
    module.GetFloat(k.turnI, turning.i);
    module.GetFloat(k.turnD, turning.d);
    module.GetFloat(k.accP, acceleration.p);
    module.GetFloat(k.accI, acceleration.i);
    module.GetFloat(k.accD, acceleration.d);
    module.GetFloat(k.stopP, stopping.p);
    module.GetFloat(k.stopI, stopping.i);
    module.GetFloat(k.stopD, stopping.d);
    module.GetFloat(k.speedForward, speed.forward);
    module.GetFloat(k.speedBackward, speed.backwards);
}

// Builds one entry per wheel. Values come from the previous wheel of the same index, if there is
// one, and then from the set-up, so wheels beyond the previous list start from the defaults of the
// structure.
std::vector<SPfxAirVehicleWheel> SetupAirVehicleWheels(const CPropertyContainer& setup, int wheelCount,
                                                       const std::vector<SPfxAirVehicleWheel>& previous)
{
    using namespace NVehicleSetup;
    // A negative count must become 0 before the cast, which would otherwise turn it into a huge
    // size.
    std::vector<SPfxAirVehicleWheel> wheels(static_cast<size_t>(std::max(wheelCount, 0)));
    const SKeys& k = Keys();
    for (int i = 0; i < wheelCount; ++i)
    {
        SPfxAirVehicleWheel& wheel = wheels[static_cast<size_t>(i)];
        if (static_cast<size_t>(i) < previous.size())
            wheel = previous[static_cast<size_t>(i)];
        const CPropertyContainer* node = nullptr;
        // Has to follow the copy from the previous wheel, which would overwrite the axle. If no
        // numbered node is found, the plain wheel module serves.
        BuildWheelModuleName(setup, i, wheelCount, node, wheel.axle);
        const CPropertyContainer& from = node ? *node : setup.GetChild(Key(kWheelModule));
        ReadRequiredFloat(from, "radius", wheel.radius);
        ReadRequiredFloat(from, "width", wheel.width);
        ReadRequiredFloat(from, "mass", wheel.mass);
        ReadRequiredFloat(from, "friction", wheel.friction);
        ReadRequiredFloat(from, "viscosity", wheel.viscosity);
        ReadRequiredFloat(from, "max_friction", wheel.maxFriction);
        // These two are fixed for air vehicles and replace whatever the previous wheel held.
        wheel.forceFeedbackMultiplier = 0.0f;
        wheel.maxContactBodyAcceleration = 20.0f;
        const CPropertyContainer& suspension = from.GetChild(k.suspensionModule);
        suspension.GetFloat(k.length, wheel.length);
        suspension.GetFloat(k.strength, wheel.strength);
        suspension.GetFloat(k.compression, wheel.dampingCompression);
        suspension.GetFloat(k.relaxation, wheel.dampingRelaxation);
        if (CVector3f direction; suspension.GetVec3(k.direction, direction))
        {
            const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y +
                                           direction.z * direction.z);
            // Only the direction counts, not its length: (0, -2, 0) becomes (0, -1, 0). A zero
            // vector cannot be scaled to length 1, so the earlier direction stays.
            if (length > 0.0f)
                wheel.direction = direction * (1.0f / length);
        }
        // Without a position in the set-up the hardpoint is not taken from the previous wheel.
        // Wheel 0 goes to z = -1 on the centre line, wheel 1 to x = -1 and z = 1, and any later
        // wheel to x = 1 and z = 1.
        if (!ReadWheelPosition(setup, i, wheel.hardpoint))
            wheel.hardpoint = i == 0 ? CVector3f(0.0f, 0.0f, -1.0f)
                                     : i == 1 ? CVector3f(-1.0f, 0.0f, 1.0f) : CVector3f(1.0f, 0.0f, 1.0f);
    }
    return wheels;
}
