#pragma once
#include "platform/Physics/PhysicsTypes.h"
#include "platform/Physics/PhysicsVehicle.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// The stored form of physics objects: a 68-byte header, then a table of
// objects and the root's named variants. Objects refer to each other by
// index into the table.
constexpr size_t kPfxHeaderSize = 68;
constexpr uint32_t kPfxHeaderVersion = 3;
constexpr uint32_t kPfxNoObject = 0xFFFFFFFFu;
constexpr uint32_t kPfxMaxStringLength = 1024;

struct SPfxHeader
{
    uint32_t format = 0;
    int32_t type = 0;
    uint32_t version = 0;
};

// Zeroes the 68 bytes and writes the magic, version 3 and the type; format 0.
void InitPfxHeader(uint8_t (&header)[kPfxHeaderSize], int32_t type);
void SetPfxHeaderFormat(uint8_t (&header)[kPfxHeaderSize], uint32_t format);
// False for a wrong magic; the fields are read as they stand.
bool ParsePfxHeader(const uint8_t* bytes, size_t size, SPfxHeader& header);

// Payload byte order of a format code: little-endian for 1, 3 and 4,
// big-endian for 5 and 6; every other code names a text form we do not have.
enum class EPfxPayloadOrder
{
    Little,
    Big,
    None,
};
EPfxPayloadOrder GetPfxPayloadOrder(uint32_t format);

enum class EPfxShapeKind
{
    Box,
    Sphere,
    Capsule,
    ConvexVertices,
    List,
    Transform,
    ConvexTransform,
    ConvexTranslate,
    TriangleMesh,
    MorphMesh,
};

struct SPfxShapeRecord
{
    struct SChild
    {
        uint32_t shape = kPfxNoObject;
        uint32_t filterWord = 0;
    };

    EPfxShapeKind kind = EPfxShapeKind::Box;
    uint32_t userWord = 0;
    NPlatform::SPhysicsVector halfExtents; // box
    float radius = 0.0f;                   // sphere, capsule
    NPlatform::SPhysicsVector a, b;        // capsule ends; a is the translation of a convex translate
    std::vector<NPlatform::SPhysicsVector> vertices;     // convex vertices, mesh
    std::vector<uint32_t> indices;                       // mesh: three per triangle
    std::vector<uint32_t> materials;                     // mesh: one per triangle
    std::vector<NPlatform::SPhysicsVector> targets;      // morph mesh: one per vertex
    std::vector<float> morphValues;                      // morph mesh: one per vertex, 0..1
    uint32_t indexWidth = 32;                            // morph mesh: 16 or 32 bits
    NPlatform::SPhysicsVector scaling{1.0f, 1.0f, 1.0f}; // morph mesh
    std::vector<SChild> children;                        // list
    uint32_t child = kPfxNoObject;                       // transform kinds
    NPlatform::SPhysicsTransform transform;              // transform kinds
};

struct SPfxRigidBodyRecord
{
    uint32_t shape = kPfxNoObject;
    NPlatform::EMotionType motion = NPlatform::EMotionType::Dynamic;
    float mass = 1.0f;
    NPlatform::SPhysicsVector inertia; // principal; 0 takes the shape's
    NPlatform::SPhysicsVector centerOfMass;
    float friction = 0.5f;
    float restitution = 0.4f;
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    float maxLinearVelocity = 200.0f;
    float maxAngularVelocity = 200.0f;
    uint32_t filterWord = 0;
    NPlatform::SPhysicsTransform transform;
    bool marker = false; // property 2
};

struct SPfxHingeRecord
{
    uint32_t bodyA = kPfxNoObject;
    uint32_t bodyB = kPfxNoObject;
    NPlatform::SPhysicsTransform frameA, frameB; // row 0 of frame A is the hinge axis
    float minAngle = 0.0f;
    float maxAngle = 0.0f;
    float maxFriction = 0.0f;
    bool motorEnabled = false;
    float targetAngle = 0.0f;
};

struct SPfxPhysicsDataRecord
{
    std::vector<uint32_t> bodies;
    std::vector<uint32_t> constraints;
};

// A stored bounding-volume tree: its leaves in order.
struct SPfxMoppCodeRecord
{
    std::vector<NPlatform::SPhysicsTreeLeaf> leaves;
};

// The description of a breakable's part (class hkPartResourceDesc). The
// prototypes are object indices (kPfxNoObject for none); the child shapes
// are the shapes of the part's own list children.
struct SPfxPartResourceRecord
{
    uint32_t partId = 0;
    std::string pfxName;
    std::string rbmName;
    std::string dmgRbmName;
    uint32_t rigidBodyPrototype = kPfxNoObject;
    uint32_t constraintPrototype = kPfxNoObject;
    std::vector<uint32_t> childShapes;
    int32_t maxHealth = 0;
    int32_t dmgHealth = 0;
    NPlatform::SPhysicsVector center;
    int32_t breakAt = -1;
    float mass = 0.0f;
    bool shouldBreak = false;
    bool isWindow = false;
    NPlatform::SPhysicsTransform localOffset;
};

// One part of a breakable: its health, the list keys of its parent and its
// own child (kPfxNoObject: no parent), the parts hanging on it (indices into
// the list) and its description's object index.
struct SPfxPartInstanceRecord
{
    int32_t health = 0;
    uint32_t parentShapeKey = kPfxNoObject;
    uint32_t shapeKey = 0;
    std::vector<uint32_t> childParts;
    bool alwaysActivated = false;
    uint32_t resource = kPfxNoObject;
};

struct SPfxTypePartPair
{
    uint32_t typeHash = 0;
    uint32_t partNameHash = 0;
};

// The damage structure of a breakable (class hkPartInstanceList).
struct SPfxPartListRecord
{
    std::vector<SPfxPartInstanceRecord> parts;
    std::vector<SPfxTypePartPair> typePartMap;
};

// The wheel collide of cars (class hkCustomFrictionWheelCollidable): its
// friction type picks the column of the ground's wheel factors.
struct SPfxWheelCollideRecord
{
    int32_t wheelFrictionType = 0;
    uint32_t filterWord = 0;
};

// A car's vehicle instance (class hkpVehicleInstance) with its parts; the
// wheel collide is an object index. Every per-wheel array has one entry per
// wheel and every wheel's axle is one of the data's axles.
struct SPfxVehicleInstanceRecord
{
    static constexpr int32_t kMaxWheels = 64;

    uint32_t wheelCollide = kPfxNoObject;
    NPlatform::SVehicleData data;
    NPlatform::SVehicleDriverInput driverInput;
    NPlatform::SVehicleSteering steering;
    NPlatform::SVehicleEngine engine;
    NPlatform::SVehicleTransmission transmission;
    NPlatform::SVehicleBrake brake;
    NPlatform::SVehicleSuspension suspension;
    NPlatform::SVehicleAerodynamics aerodynamics;
    NPlatform::SVehicleVelocityDamper velocityDamper;

    // The program's own kinds of part, stored after the parts when present:
    // a transmission shifting by road speed (one shift point per gear
    // change), a traction-control input and anti-roll bars between wheels.
    struct SAntiRollBar
    {
        float strength = 0.0f;
        int32_t left = 0;
        int32_t right = 1;
    };
    bool velocityTransmission = false;
    std::vector<float> downshiftRpm, upshiftRpm;
    int8_t previousGear = 0;
    bool tractionControl = false;
    float maxVelocityRatio = 1.1f;
    float minVelocityRatio = 1.02f;
    bool antiRollBars = false;
    std::vector<SAntiRollBar> bars;
};

// An air vehicle (class hkAirVehicle) with its components inline: engine,
// steering, rotors, surfaces, rudder, wheels. Per-part arrays have NumParts
// entries, per-rotor arrays NumRotors, per-wheel arrays numWheels. Rotor
// scalars and the engine's taxi and idle values are not stored: they load
// with their construction values.
struct SPfxAirVehicleRecord
{
    static constexpr int32_t kMaxParts = 64;

    struct SSurfaces
    {
        std::vector<float> modifier, dragModifier;
        std::vector<NPlatform::SPhysicsVector> centerPoint, normal;
        std::vector<float> frontalArea, airDensity, dragCoefficient, liftCoefficient, heightCoefficient;
        int32_t numParts = 0;
        // Rudder only.
        std::vector<float> rotateAngle;
        std::vector<NPlatform::SPhysicsVector> originalNormal, rotationAxis;
    };

    // Engine.
    float engineInput = 0.0f, minTrust = 0.0f, maxTrust = 0.0f, maxTrustAcceleration = 0.0f, trust = 0.0f;
    bool turnedOff = true;
    // Steering.
    float steeringInput[3] = {}, steeringOutput[3] = {};
    float angularRollSpeed = 0.0f, angularPitchSpeed = 0.0f, angularYawSpeed = 0.0f;
    float mainSteerAngle = 0.0f, maxSteerAngle = 0.0f;
    // Rotors; a propeller drives an aeroplane.
    bool propeller = false;
    int32_t numRotors = 0;
    std::vector<NPlatform::SPhysicsVector> rotorDirection, rotorPosition, rotorGraphicsOffset, rotorAxis;
    std::vector<float> rotorTorque, rotorRotationSpeed;
    std::vector<uint8_t> rotorDoesSteer;
    SSurfaces aerodynamics, rudder;
    // Wheels.
    NPlatform::SVehicleSuspension suspension;
    std::vector<NPlatform::SVehicleWheelParams> wheelParams;
    std::vector<int8_t> numWheelsPerAxle;
    std::vector<NPlatform::SVehicleFrictionAxle> frictionDescription;
    float chassisFrictionInertiaInvDiag[3] = {1.0f, 1.0f, 1.0f};
    float unitInertiaYaw = 10.0f, unitInertiaPitch = 10.0f, unitInertiaRoll = 10.0f;
    int32_t numWheels = 0;
    // The vehicle.
    float chassiMass = 4000.0f, extraForwardForce = 0.0f, extraSideForce = 0.0f;
    float forwardForceAmount = 0.0f, sideForceAmount = 0.0f;
    bool isBraking = true, useExtraForce = true;
};

// A buoyancy model (class hkBoyancy, or pfxBoatBoyancyModel with the hull
// values, whose spheres a loader regenerates) and the rigid body it floats
// (the link of class hkFloatingRigidBody), an object index or none.
struct SPfxBoyancyRecord
{
    static constexpr uint32_t kMaxSpheres = 4096;
    static constexpr size_t kHullValues = 8;

    uint32_t body = kPfxNoObject;
    std::vector<NPlatform::SPhysicsVector> spheres;
    float sphereRadius = 0.0f;
    float boyancy = 0.0f;
    float drag = 0.0f;
    float sideArea = 1.0f;
    float bottomArea = 1.0f;
    float maxVerticalDragSpeed = 20.0f;
    float modifier = 0.0f;
    bool boatHull = false;
    // Width, length, height, offset y, offset z, padding, front leaning, side narrowing.
    float hull[kHullValues] = {};
};

// A boat's propeller and rudder (class pfxBoatEngine), every field as stored.
struct SPfxBoatEngineRecord
{
    float turnForce = 0.0f;
    float maxTurnForce = 0.0f;
    NPlatform::SPhysicsVector rudderPositionCS{0.0f, 1.0f, 0.0f};
    NPlatform::SPhysicsVector enginePos;
    NPlatform::SPhysicsVector propOffset;
    NPlatform::SPhysicsVector engineAxis{0.0f, 1.0f, 0.0f};
    float maxAcceleration = 0.0f;
    float maxPropAngle = 0.0f;
    float propulsionDisplacementLimit = 0.0f;
    float maxSpeedFullSteeringAngle = 20.0f;
    float acceleration = 0.0f;
    float propAngle = 0.0f;
    float leanLimit = 0.85f;
    NPlatform::SPhysicsVector graphicalOffset;
};

// A water vehicle (class pfxSeaVehicle): its buoyancy model, engine and
// chassis body as object indices, and its own values.
struct SPfxSeaVehicleRecord
{
    uint32_t boyancy = kPfxNoObject;
    uint32_t engine = kPfxNoObject;
    uint32_t chassis = kPfxNoObject;
    float unitInertiaYawFactor = 10.0f;
    float unitInertiaPitchFactor = 10.0f;
    float unitInertiaRollFactor = 10.0f;
    float chassiMass = 0.0f;
    float frontArea = 0.0f;
    float drag = 0.0f;
};

// The driving-controller data of an AI-driven vehicle (class pfxAiData): the
// turning and acceleration controllers {p, i, d} and the two speed limits.
// The stopping controller is not stored.
struct SPfxAiDataRecord
{
    float turning[3] = {1.95f, 0.2f, 0.05f};
    float acceleration[3] = {0.2f, 0.005f, 0.3f};
    float speedForward = 50.0f;
    float speedBackwards = 10.0f;
};

// An object of a class this program does not read; kept so it survives a rewrite.
struct SPfxOpaqueRecord
{
    std::vector<uint8_t> bytes;
};

using SPfxRecord = std::variant<SPfxShapeRecord, SPfxRigidBodyRecord, SPfxHingeRecord, SPfxPhysicsDataRecord,
                                SPfxMoppCodeRecord, SPfxPartResourceRecord, SPfxPartListRecord, SPfxOpaqueRecord,
                                SPfxWheelCollideRecord, SPfxVehicleInstanceRecord, SPfxAirVehicleRecord,
                                SPfxBoyancyRecord, SPfxBoatEngineRecord, SPfxSeaVehicleRecord, SPfxAiDataRecord>;

struct SPfxObject
{
    std::string className;
    SPfxRecord record;
};

struct SPfxVariant
{
    std::string name;
    std::string className;
    uint32_t object = kPfxNoObject;
};

struct SPfxContents
{
    std::vector<SPfxObject> objects;
    std::vector<SPfxVariant> variants;
};

// The class name under which a record is stored.
const char* GetPfxClassName(const SPfxRecord& record);
constexpr const char* kPfxPhysicsDataClass = "hkpPhysicsData";
constexpr const char* kPfxMoppCodeClass = "hkpMoppCode";
constexpr const char* kPfxPartListClass = "hkPartInstanceList";
constexpr const char* kPfxPartResourceClass = "hkPartResourceDesc";
constexpr const char* kPfxDamageStructureName = "DamageStructure";
constexpr const char* kPfxVehicleInstanceClass = "hkpVehicleInstance";
constexpr const char* kPfxWheelCollideClass = "hkCustomFrictionWheelCollidable";
constexpr const char* kPfxVehicleInstanceName = "VehicleInstance";
constexpr const char* kPfxAirVehicleClass = "hkAirVehicle";
constexpr const char* kPfxBoyancyClass = "hkBoyancy";
constexpr const char* kPfxBoatBoyancyClass = "pfxBoatBoyancyModel";
constexpr const char* kPfxBoatEngineClass = "pfxBoatEngine";
constexpr const char* kPfxSeaVehicleClass = "pfxSeaVehicle";
constexpr const char* kPfxAiDataClass = "pfxAiData";
constexpr const char* kPfxAiDataName = "AiData";

// Reads a payload. Every count, length and reference is checked against the
// bytes and the table; a shape refers only to shapes before it, so shape
// graphs have no cycles. False, with the reason in error, on any damage.
bool ReadPfxPayload(const uint8_t* bytes, size_t size, bool bigEndian, SPfxContents& out, std::string& error);
std::vector<uint8_t> WritePfxPayload(const SPfxContents& contents, bool bigEndian);

// The breakable's keys against its body: the "DamageStructure" part list
// and the list that is the shape of the first body of the physics data.
// Every part's own key, and its parent's key when it has one, must name a
// child of that list. True when the contents hold no damage structure.
bool CheckPfxPartKeys(const SPfxContents& contents, std::string& error);
