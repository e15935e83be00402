#pragma once
#include "Base/PropertyContainer.h"
#include "Base/Vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct hkBoyancyCinfo;
class hkBoyancy;

// The vocabulary of vehicle set-up descriptions: modules are children of the
// set-up container named by their module name; keys are the hashes of their
// texts. The kinds read their own modules with these helpers.
namespace NVehicleSetup
{
constexpr const char* kGroupModulePrefix = "CGroupModule_";
constexpr const char* kWheelModule = "CWheelModule";
constexpr const char* kWheelPositions = "Wheel_Positions";
constexpr const char* kSuspensionModule = "CSuspensionModule";
constexpr const char* kAiModule = "CAiModule";
constexpr const char* kNumParts = "num_parts";

// Keys computed once at start-up.
struct SKeys
{
    uint32_t aiModule, suspensionModule, wheelPositions, numParts, position;
    uint32_t turnP, turnI, turnD, accP, accI, accD, stopP, stopI, stopD, speedForward, speedBackward;
    uint32_t radius, width, mass, friction, viscosity, maxFriction;
    uint32_t length, strength, compression, relaxation, direction;
};
const SKeys& Keys();

// The module under its name; the shared empty container when absent, so
// every key read from it keeps its default.
const CPropertyContainer& FindModule(const CPropertyContainer& setup, const char* moduleName);
// "CGroupModule_" + module name, only when the set-up container holds it.
const CPropertyContainer* FindGroupModule(const CPropertyContainer& setup, const std::string& moduleName);
// The part node "%s_%d" of a group; the shared empty container when absent.
const CPropertyContainer& FindIndexedNode(const CPropertyContainer& group, const std::string& moduleName,
                                          int index);
// The wheel node of wheel w of n: 1 its own node, 2 the rear axle's shared
// node, 0 none (readers then use wheel 0's node, returned in node when it
// exists). axle receives the wheel's axle.
int BuildWheelModuleName(const CPropertyContainer& setup, int wheel, int wheelCount,
                         const CPropertyContainer*& node, int& axle);
// The "position" of "wheel_%d" under "Wheel_Positions"; false when absent.
bool ReadWheelPosition(const CPropertyContainer& setup, int wheel, CVector3f& position);

// Typed reads: an absent key, or one of another kind, leaves the target.
bool ReadFloat(const CPropertyContainer& node, uint32_t key, float& target);
bool ReadInt(const CPropertyContainer& node, uint32_t key, int32_t& target);
bool ReadBool(const CPropertyContainer& node, uint32_t key, bool& target);
bool ReadString(const CPropertyContainer& node, uint32_t key, std::string& target);
bool ReadVector(const CPropertyContainer& node, uint32_t key, CVector3f& target);
// A key the description must carry: missing, the target keeps its
// construction value and a diagnostic names the key.
void ReadRequiredFloat(const CPropertyContainer& node, const char* key, float& target);
void ReadRequiredVector(const CPropertyContainer& node, const char* key, CVector3f& target);

// A group's "num_parts" (defaultCount without it), within 0..cap: the data
// files hold no more, and a described count sizes arrays before any part is
// read. A count above the cap is one diagnostic naming the module.
int32_t ReadPartCount(const CPropertyContainer& group, const std::string& moduleName, int32_t defaultCount,
                      int32_t cap);

// Group and part reading: the group's count (above) and then every part
// node in order. Without the group node nothing is read and -1 comes back.
template <class TReadPart>
int ReadGroupParts(const CPropertyContainer& setup, const std::string& moduleName, int32_t defaultCount,
                   int32_t cap, TReadPart&& readPart)
{
    const CPropertyContainer* group = FindGroupModule(setup, moduleName);
    if (!group)
        return -1;
    const int32_t count = ReadPartCount(*group, moduleName, defaultCount, cap);
    for (int32_t i = 0; i < count; ++i)
        readPart(FindIndexedNode(*group, moduleName, i), i);
    return count;
}

// The buoyancy keys of every kind that floats: the "CBoyancyModule" group's
// spheres and sphere values, and the strength from the kind's own module and
// key. False, with info untouched, without the group.
bool ReadBuoyancyKeys(const CPropertyContainer& setup, const char* strengthModule, const char* strengthKey,
                      hkBoyancyCinfo& info);
// A floating chassis' model with the set-up's buoyancy keys over its values:
// the model itself without the group, a new one with them.
std::shared_ptr<hkBoyancy> ReadFloatingChassis(const CPropertyContainer& setup, std::shared_ptr<hkBoyancy> model,
                                               const char* strengthModule, const char* strengthKey);

// Keys a description may carry that no vehicle reader reads.
bool IsIgnoredKey(const std::string& key);
} // namespace NVehicleSetup

struct SPfxAiDataRecord;

// The driving-controller data of AI-driven vehicles.
class pfxAiData
{
public:
    struct pfxAiDataPidController
    {
        float p = 0.0f, i = 0.0f, d = 0.0f;
    };
    struct pfxAiDataSpeedControl
    {
        float forward = 0.0f, backwards = 0.0f;
    };

    pfxAiDataPidController turning{1.95f, 0.2f, 0.05f};
    pfxAiDataPidController acceleration{0.2f, 0.005f, 0.3f};
    pfxAiDataPidController stopping{0.7f, 0.005f, 0.05f}; // never stored in files
    pfxAiDataSpeedControl speed{50.0f, 10.0f};

    // A new object with every field copied.
    std::shared_ptr<pfxAiData> Copy() const { return std::make_shared<pfxAiData>(*this); }
    // The form a data file restores: the stored fields, and the stopping
    // controller its load-time constructor sets.
    static std::shared_ptr<pfxAiData> MakeLoaded(const pfxAiDataPidController& turning,
                                                 const pfxAiDataPidController& acceleration,
                                                 const pfxAiDataSpeedControl& speed);
    // The loaded form of a file's record; a value that is not a number keeps
    // its default, with a diagnostic.
    static std::shared_ptr<pfxAiData> FromRecord(const SPfxAiDataRecord& record);
    SPfxAiDataRecord ToRecord() const;
    // The "CAiModule" keys that are present overwrite their values.
    void ReadModule(const CPropertyContainer& module);
};

// The wheels of an air vehicle as its set-up describes them.
struct SPfxAirVehicleWheel
{
    int axle = 0;
    float radius = 0.0f, width = 0.0f, mass = 0.0f, friction = 0.0f, viscosity = 0.0f, maxFriction = 0.0f;
    float forceFeedbackMultiplier = 0.0f;
    float maxContactBodyAcceleration = 20.0f;
    // Suspension.
    float length = 0.0f, strength = 0.0f, dampingCompression = 0.0f, dampingRelaxation = 0.0f;
    CVector3f direction{0.0f, -1.0f, 0.0f};
    CVector3f hardpoint;
};
// n wheels from their nodes (wheel 0's when a wheel has none), the
// suspension from each node's "CSuspensionModule" and the hardpoints from
// "Wheel_Positions", else a nose wheel ahead and two main wheels behind.
std::vector<SPfxAirVehicleWheel> SetupAirVehicleWheels(const CPropertyContainer& setup, int wheelCount,
                                                       const std::vector<SPfxAirVehicleWheel>& previous = {});
