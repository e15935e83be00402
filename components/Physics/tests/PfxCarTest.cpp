/*
 * Runs CPfxCar on a fixed ground box in a world stepped at 60 frames a second, and checks driving,
 * blow-outs, cloning, part exchange and wheel friction. Much of it turns on ownership: which
 * vehicle parts a clone shares, which it owns, and when a part held by a file must be copied
 * before it is written. SetUp adds the ground and TearDown removes it, while a car stays outside
 * the world until a test calls AddToWorld. The car file tests write bytes with CPfxCarBuilder and
 * read them through CPfxBuilder::Load, which needs the system registered first. The last tests
 * exercise the part copy helpers without a world.
 */
#include "Physics/PfxCar.h"

#include "GameSystem/World/GameMaterial.h"
#include "Base/Stream.h"
#include "Physics/PfxCarBuilder.h"
#include "Physics/PfxVehicleParts.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/VehicleSetup.h"
#include "PhysicsTestSupport.h"
#include "TestSupport/Diagnostics.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using NPhysicsTest::At;
using NTest::CDiagnostics;

namespace NCarTest
{
using NPlatform::CPhysicsBody;
using NPlatform::CPhysicsShape;
using NPlatform::SPhysicsVector;

// Frame counts in the tests are sixtieths of a second, so Step(60) is one simulated second.
constexpr float kFrame = 1.0f / 60.0f;
// Half extents: the chassis box is 1.8 wide, 0.8 high and 4 long, with its length along z.
constexpr SPhysicsVector kHalf{0.9f, 0.4f, 2.0f};

// Materials by id; id 1 is a ground with its own factors.
class CMaterials final : public CPhysicsSystem::IPfxMaterialManager
{
public:
    // The low five bits pick the material, so 1 and 33 both give special and 0 gives plain. The
    // result refers to a member, so this object must outlive its use by the system.
    const SPfxMaterial& GetMaterial(uint32_t id) const override { return (id & 31) == 1 ? special : plain; }
    int32_t GetMaterialAt(const CVector3f&) const override { return 1; }
    SPfxMaterial plain, special;
};

class Car : public testing::Test
{
protected:
    void SetUp() override
    {
        // The box is 1 in half height and centred at y = -1, which puts the top of the ground at y
        // = 0.
        auto ground = CPhysicsShape::CreateBox({500.0f, 1.0f, 500.0f});
        // The wheel callback takes the user word of the shape it hits as the material id, so this
        // decides what GetWheelMaterials reports.
        ground->SetUserWord(groundMaterial);
        groundBody = CPhysicsBody::Create(ground, 0.0f, At(0, -1, 0), NPlatform::EMotionType::Fixed);
        system.GetWorld().Add(groundBody);
    }
    void TearDown() override { system.GetWorld().Remove(*groundBody); }

    std::shared_ptr<CPfxCar> MakeCar(float x = 0.0f)
    {
        // At height 1.2 with a half height of 0.4 the underside starts at 0.8, which leaves room
        // for the wheels and springs. The caller has to add the car to the world.
        auto chassis = CPhysicsBody::Create(CPhysicsShape::CreateBox(kHalf), 1200.0f, At(x, 1.2f, 0),
                                            NPlatform::EMotionType::Dynamic);
        auto instance = CreateFourWheelVehicle(system, chassis, kHalf);
        return MakePfxInstance<CPfxCar>(system, nullptr, instance, chassis);
    }
    // A prototype whose parts live in its file, as a loaded car's do.
    std::shared_ptr<CPfxCar> MakeFileCar()
    {
        auto car = MakeCar(0.0f);
        NPlatform::CPhysicsVehicle& v = *car->GetVehicleInstance();
        // inFile marks a part as held by the file and possibly by other cars. Code that changes
        // such a part must give the car its own copy first, as the blow-out tests check.
        v.m_data->inFile = v.m_engine->inFile = v.m_transmission->inFile = v.m_steering->inFile = true;
        return car;
    }
    void Step(int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
        {
            // The step is started and then waited for, so a test reads body state after the step
            // has finished.
            system.KickStep(kFrame);
            system.WaitForStep();
        }
    }
    static float Speed(const CPfxCar& car)
    {
        // This is the length of the whole velocity, so bouncing on the springs counts as speed
        // too.
        const SPhysicsVector v = car.GetRigidBody()->GetLinearVelocity();
        return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    }
    static SPhysicsVector Position(const CPfxCar& car) { return car.GetRigidBody()->GetTransform().GetPosition(); }
    static hkCustomFrictionWheelCollidable& Collide(const CPfxCar& car)
    {
        // The cast is unchecked: the car's m_wheelCollide must be an
        // hkCustomFrictionWheelCollidable, as it is for the set-up's cars and the file cars used
        // here.
        return static_cast<hkCustomFrictionWheelCollidable&>(*car.GetVehicleInstance()->m_wheelCollide);
    }

    uint32_t groundMaterial = 0;
    // Members are destroyed in reverse order, so groundBody lets go of its body before the system
    // and its world go.
    CPhysicsSystem system;
    std::shared_ptr<CPhysicsBody> groundBody;
};

TEST_F(Car, ClonesFromOneFileDriveAHundredMetresStopOnTheBrakeAndBlowTyresAlone)
{
    auto prototype = MakeFileCar();
    CMatrix4f at;
    auto a = std::dynamic_pointer_cast<CPfxCar>(prototype->Clone(at));
    // Row 3 of the matrix holds the translation. Clone b starts 10 to the side of a, far enough
    // that two boxes 1.8 wide do not touch.
    at.m[3][0] = 10.0f;
    at.m[3][1] = 1.2f;
    auto b = std::dynamic_pointer_cast<CPfxCar>(prototype->Clone(at));
    ASSERT_TRUE(a && b);
    at.m[3][0] = 0.0f;
    // Clone a was made from the matrix before its translation was set, so it is lifted to the
    // starting height before it enters the world.
    a->GetRigidBody()->SetTransform(At(0, 1.2f, 0));
    a->AddToWorld();
    b->AddToWorld();
    ASSERT_TRUE(a->IsInWorld() && b->IsInWorld());
    Step(60); // settle on the springs

    const SPhysicsVector start = Position(*a);
    a->SetAccelerator(1.0f);
    int frames = 0;
    // The loop ends at 100 units of travel along z or after 1800 frames, which is 30 seconds. The
    // absolute value leaves the sign of the forward direction open, and the check after the loop
    // tells arrival from running out of time.
    for (; frames < 60 * 30 && std::fabs(Position(*a).z - start.z) < 100.0f; ++frames)
        Step();
    EXPECT_GE(std::fabs(Position(*a).z - start.z), 100.0f);
    // Five is half the gap to the other clone, so a car that veers off fails here.
    EXPECT_LT(std::fabs(Position(*a).x - start.x), 5.0f);
    EXPECT_GT(Speed(*a), 5.0f);
    // Four entries of 0: each wheel reports the user word that SetUp gave the ground.
    EXPECT_EQ(a->GetWheelMaterials(), std::vector<int32_t>(4, 0));

    a->SetAccelerator(-1.0f); // full brake
    // The brake gets at most 20 seconds; a car still faster than 0.5 by then fails the next check.
    for (int i = 0; i < 60 * 20 && Speed(*a) > 0.5f; ++i)
        Step();
    EXPECT_LT(Speed(*a), 0.5f);

    // A blow-out on one clone: the other keeps its wheels.
    const float radius = b->GetVehicleInstance()->m_data->wheelParams[1].radius;
    const float friction = b->GetVehicleInstance()->m_data->wheelParams[1].friction;
    a->OnZoneDestroyed(1);
    EXPECT_FLOAT_EQ(a->GetVehicleInstance()->m_data->wheelParams[1].radius, radius * 0.7f);
    EXPECT_FLOAT_EQ(a->GetVehicleInstance()->m_data->wheelParams[1].friction, friction * 0.5f);
    EXPECT_FLOAT_EQ(b->GetVehicleInstance()->m_data->wheelParams[1].radius, radius);
    EXPECT_FLOAT_EQ(b->GetVehicleInstance()->m_data->wheelParams[1].friction, friction);
    EXPECT_FLOAT_EQ(prototype->GetVehicleInstance()->m_data->wheelParams[1].radius, radius);
    a->RemoveFromWorld();
    b->RemoveFromWorld();
}

TEST_F(Car, BlowOutOnAFileCarTakesAnOwnCopyOfTheData)
{
    auto first = MakeFileCar();
    auto second = MakeCar();
    // Two cars now hold one data object that is marked as the file's, so a blow-out that wrote in
    // place would shrink the second car's wheel as well.
    second->GetVehicleInstance()->m_data = first->GetVehicleInstance()->m_data; // both from one file
    first->OnZoneDestroyed(0);
    // The first car's slot now points to a new object with inFile cleared, which it may change
    // from here on without touching the file's data.
    EXPECT_NE(first->GetVehicleInstance()->m_data, second->GetVehicleInstance()->m_data);
    EXPECT_FALSE(first->GetVehicleInstance()->m_data->inFile);
    EXPECT_FLOAT_EQ(second->GetVehicleInstance()->m_data->wheelParams[0].radius, 0.35f);
    first->OnZoneDestroyed(7); // no such wheel: nothing breaks
}

TEST_F(Car, MaximumSpeedComesFromTheEngineTheRatioAndWheelZero)
{
    // Worked through: 6000 / 3 = 2000 wheel turns a minute, times a circumference of 2 * 3.14 *
    // 0.35 = 2.198, times 0.06 gives 263.76. A more exact pi would give about 263.89 and miss the
    // tolerance.
    EXPECT_NEAR(CPfxCar::CalcMaxSpeed(6000.0f, 3.0f, 0.35f), 263.76f, 0.01f);
    // A ratio of zero gives a speed of 0 instead of a division by zero.
    EXPECT_EQ(CPfxCar::CalcMaxSpeed(6000.0f, 0.0f, 0.35f), 0.0f);
    EXPECT_NEAR(MakeCar()->GetMaxSpeed(), 263.76f, 0.01f); // the set-up has those values
}

TEST_F(Car, ControlsStoreNegatedInputsAndTheHandbrakeToggles)
{
    auto car = MakeCar();
    car->SetAccelerator(1.0f);
    car->SetSteering(-0.5f);
    EXPECT_EQ(car->GetDeviceStatus()->positionY, -1.0f);
    EXPECT_EQ(car->GetDeviceStatus()->positionX, 0.5f);
    // The starting state is read, not assumed, so the check holds whichever way the handbrake is
    // first set.
    const bool before = car->GetDeviceStatus()->handbrakeButton;
    car->ToggleHandbrake();
    EXPECT_NE(car->GetDeviceStatus()->handbrakeButton, before);
    car->ToggleHandbrake();
    EXPECT_EQ(car->GetDeviceStatus()->handbrakeButton, before);
    // A car answers to more than one type code: it is a vehicle and a breakable at once, but not a
    // boat.
    EXPECT_TRUE(car->IsOfType(E_PFX_VEHICLE) && car->IsOfType(E_PFX_BREAKABLE) && !car->IsOfType(E_PFX_BOAT));
}

TEST_F(Car, YawAssistIsOffUntilSetAndNeedsSideSpeed)
{
    auto car = MakeCar();
    EXPECT_EQ(car->GetYawAssist(), 0.0f);
    const auto& body = car->GetRigidBody();
    struct SCase
    {
        float coefficient;
        SPhysicsVector velocity;
        bool turns;
    };
    // The right axis of the set-up is -x; forward is z.
    const SCase cases[] = {{0.0f, {8.0f, 0, 0}, false}, {5.0f, {0, 0, 40.0f}, false}, {5.0f, {8.0f, 0, 0}, true}};
    for (const SCase& c : cases)
    {
        car->SetYawAssist(c.coefficient);
        // Spin left over from the previous case would count as a turn, so it is cleared first.
        body->SetAngularVelocity({});
        body->SetLinearVelocity(c.velocity);
        // Calling the step action directly keeps gravity, wheels and contacts out of the result;
        // the world is not stepped here.
        car->OnPhysicsStep(kFrame);
        const SPhysicsVector w = body->GetAngularVelocity();
        EXPECT_EQ(std::fabs(w.y) > 1e-4f, c.turns) << c.coefficient << " " << c.velocity.x;
        EXPECT_NEAR(w.x, 0.0f, 1e-4f);
        EXPECT_NEAR(w.z, 0.0f, 1e-4f);
    }
}

TEST_F(Car, CloneStartsOutsideTheWorldWithItsOwnActionAndParts)
{
    auto car = MakeCar();
    car->GetTuningBlock()[3] = 77;
    // The source is in the world while it is cloned, which shows that the clone does not take over
    // its world membership or that of its step action.
    car->AddToWorld();
    ASSERT_TRUE(car->IsInWorld());
    EXPECT_TRUE(car->IsStepActionInWorld());
    CMatrix4f at;
    at.m[3][0] = 6.0f;
    auto clone = std::dynamic_pointer_cast<CPfxCar>(car->Clone(at));
    ASSERT_TRUE(clone);
    EXPECT_FALSE(clone->IsInWorld());
    EXPECT_TRUE(clone->HasStepAction());
    EXPECT_FALSE(clone->IsStepActionInWorld());
    EXPECT_FALSE(clone->GetVehicleInstance()->IsInWorld());
    EXPECT_EQ(clone->GetTuningBlock()[3], 77u);
    const auto& mine = *car->GetVehicleInstance();
    const auto& copy = *clone->GetVehicleInstance();
    // A clone shares the parts that stay the same between cars, such as engine, brake and
    // suspension. It gets its own of those that change per car: data, transmission, steering,
    // device status and wheel collide.
    EXPECT_EQ(copy.m_engine, mine.m_engine);
    EXPECT_EQ(copy.m_brake, mine.m_brake);
    EXPECT_EQ(copy.m_suspension, mine.m_suspension);
    EXPECT_NE(copy.m_data, mine.m_data);
    EXPECT_NE(copy.m_transmission, mine.m_transmission);
    EXPECT_NE(copy.m_steering, mine.m_steering);
    EXPECT_NE(copy.m_deviceStatus, mine.m_deviceStatus);
    EXPECT_NE(copy.m_wheelCollide, mine.m_wheelCollide);
    // The per-wheel info is already filled in on a clone that has not been in the world or
    // stepped.
    EXPECT_EQ(copy.m_wheelsInfo[2].spinAxisChassisSpace.x, 1.0f);
    // Shared engine, own data.
    copy.m_engine->maxTorque = 123.0f;
    EXPECT_EQ(mine.m_engine->maxTorque, 123.0f);
    // The radius is written through the clone's own data, so the source keeps 0.35, while the
    // torque above reached both through the shared engine.
    copy.m_data->wheelParams[0].radius = 0.1f;
    EXPECT_EQ(mine.m_data->wheelParams[0].radius, 0.35f);
    clone->AddToWorld();
    EXPECT_TRUE(clone->IsInWorld());
    EXPECT_TRUE(clone->IsStepActionInWorld());
    clone->RemoveFromWorld();
    car->RemoveFromWorld();
    EXPECT_FALSE(car->IsInWorld() || car->IsStepActionInWorld() || car->GetVehicleInstance()->IsInWorld());
}

TEST_F(Car, ExchangePhysicsNeedsACarWithAsManyWheels)
{
    auto car = MakeCar();
    auto other = MakeCar(5.0f);
    // A new engine object makes sure that the 800 below is written to this car's engine alone.
    other->GetVehicleInstance()->m_engine = std::make_shared<NPlatform::SVehicleEngine>();
    other->GetVehicleInstance()->m_engine->maxTorque = 800.0f;
    // Six wheels against four: the exchange must refuse, report once and leave the torque at its
    // 500.
    other->GetVehicleInstance()->m_data->numWheels = 6;
    CDiagnostics diagnostics;
    car->ExchangePhysics(*other);
    EXPECT_EQ(diagnostics.CountContaining("same nr of wheels"), 1u);
    EXPECT_EQ(car->GetVehicleInstance()->m_engine->maxTorque, 500.0f);

    other->GetVehicleInstance()->m_data->numWheels = 4;
    car->ExchangePhysics(*other);
    // The other car's 800 arrives multiplied by 1.25, and the other car itself keeps 800.
    EXPECT_FLOAT_EQ(car->GetVehicleInstance()->m_engine->maxTorque, 1000.0f); // x 1.25
    EXPECT_FLOAT_EQ(other->GetVehicleInstance()->m_engine->maxTorque, 800.0f);
    // The top gear reaches this car's top speed plus 10 per cent.
    EXPECT_NEAR(CPfxCar::CalcMaxSpeed(6000.0f, car->GetVehicleInstance()->m_transmission->primaryTransmissionRatio,
                                      0.35f),
                car->GetMaxSpeed() * 1.1f, 0.01f);
}

// ---------------------------------------------------------------------------
// Wheels

TEST_F(Car, TorqueCutAskedTwiceAffectsOneStep)
{
    auto car = MakeCar();
    car->AddToWorld();
    // Half a second on the ground lets the car settle before the torque is looked at.
    Step(30);
    car->SetAccelerator(1.0f);
    car->CutEngineTorque();
    // A second request before the step must not add a second step without torque, so the cut acts
    // as a flag and not as a counter.
    car->CutEngineTorque();
    Step();
    const auto& v = *car->GetVehicleInstance();
    EXPECT_EQ(v.m_torque, 0.0f);
    // The cut takes away the torque but leaves the engine turning.
    EXPECT_GT(v.m_rpm, 0.0f);
    Step();
    EXPECT_GT(v.m_torque, 0.0f);
    car->RemoveFromWorld();
}

TEST_F(Car, GroundMaterialFactorsScaleTheAxleShares)
{
    CMaterials materials;
    materials.special.wheelFriction[2] = 0.5f;                // friction factor of type 2
    // The other columns hold 9.0, so reading the wrong friction type would give a result 18 times
    // too large instead of a near miss.
    materials.special.wheelFriction[0] = materials.special.wheelFriction[1] = 9.0f; // other types
    materials.special.wheelFriction[3] = 9.0f;
    system.SetMaterialManager(&materials);
    // SetUp has already made the ground with material 0, so its shape is switched to 1 before the
    // car touches it.
    groundBody->GetShape()->SetUserWord(1);
    auto car = MakeCar();
    car->AddToWorld();
    Step(20);
    const float plain = car->GetVehicleInstance()->m_data->wheelParams[3].friction; // two halves on the axle
    Collide(*car).SetFrictionType(2);
    Step();
    EXPECT_EQ(car->GetWheelMaterials(), std::vector<int32_t>(4, 1));
    // Two wheels carry half the axle each, so the shares add up to 2 * 0.5 * friction * 0.5, half
    // of the plain value. The maximum friction checked next is not scaled by the material.
    EXPECT_NEAR(car->GetVehicleInstance()->m_frictionStatus[1].friction, plain * 0.5f, 1e-5f);
    EXPECT_NEAR(car->GetVehicleInstance()->m_frictionStatus[1].maxFriction,
                car->GetVehicleInstance()->m_data->wheelParams[3].maxFriction, 1e-5f);
    car->RemoveFromWorld();
    // The manager is a local of this test, so the system must drop its pointer before the object
    // goes.
    system.SetMaterialManager(nullptr);
}

TEST_F(Car, WheelCallbackFriction)
{
    CMaterials materials;
    materials.special.friction = 0.3f;
    system.SetMaterialManager(&materials);
    auto car = MakeCar();
    // The leaf belongs to no body and serves as the thing the wheel hit. The hit holds a bare
    // pointer to it, so leaf must stay alive through the callbacks below.
    auto leaf = CPhysicsShape::CreateBox({1, 1, 1});
    leaf->SetUserWord(1);
    NPlatform::SVehicleWheelHit hit;
    hit.leaf = leaf.get();
    auto& collide = Collide(*car);
    float friction = 0.0f;
    // The callback does two things: it replaces the friction with the material's 0.3 and records
    // material 1 for wheel 2.
    collide.CollideCallback(*car->GetVehicleInstance(), 2, hit, friction);
    EXPECT_FLOAT_EQ(friction, 0.3f);
    EXPECT_EQ(car->GetWheelMaterials()[2], 1);

    // A wheel past the vector leaves it as it is.
    collide.CollideCallback(*car->GetVehicleInstance(), 9, hit, friction);
    EXPECT_EQ(car->GetWheelMaterials(), (std::vector<int32_t>{0, 0, 1, 0}));

    collide.SetFrictionOverride(0.8f);
    // The leaf's material still says 0.3, so getting 0.8 shows that the override wins.
    collide.CollideCallback(*car->GetVehicleInstance(), 0, hit, friction);
    EXPECT_FLOAT_EQ(friction, 0.8f);
    // A clone carries neither the type nor the override.
    collide.SetFrictionType(3);
    auto copy = collide.Clone(nullptr);
    auto* own = dynamic_cast<hkCustomFrictionWheelCollidable*>(copy.get());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->GetFrictionType(), 0);
    EXPECT_FALSE(own->HasFrictionOverride());
    EXPECT_TRUE(own->IsAlreadyUsed());
    system.SetMaterialManager(nullptr);

    // Without a manager the built-in record of 1.0 serves.
    collide.SetFrictionOverride(NPlatform::CPhysicsVehicle::kNoOverride);
    collide.CollideCallback(*car->GetVehicleInstance(), 0, hit, friction);
    EXPECT_FLOAT_EQ(friction, 1.0f);
}

TEST_F(Car, FrictionTypeOutsideTheColumnsIsClamped)
{
    auto car = MakeCar();
    CDiagnostics diagnostics;
    // Pairs of a given value and the value kept. Three of the four lie outside 0 to 3, which
    // matches the three messages expected below.
    const std::pair<int32_t, int32_t> cases[] = {{-1, 0}, {2, 2}, {4, 3}, {1000, 3}};
    for (const auto& [given, kept] : cases)
    {
        Collide(*car).SetFrictionType(given);
        EXPECT_EQ(Collide(*car).GetFrictionType(), kept);
    }
    EXPECT_EQ(diagnostics.CountContaining("out of 0..3"), 3u);
}

TEST_F(Car, WheelPoseCarriesThePhaseOfItsWheel)
{
    auto car = MakeCar();
    auto& v = *car->GetVehicleInstance();
    v.m_wheelsInfo[0].spinAngle = 0.03f;
    SPhysicsVector position;
    NPlatform::SPhysicsTransform rotation;
    v.CalcWheelTransform(0, position, rotation);
    const NPlatform::SPhysicsTransform identity;
    // These are the nine rotation entries of a matrix stored in strides of four. A plain turn of
    // 0.03 would shift some entries by 0.03, far beyond the tolerance, so the phase of wheel 0 has
    // to cancel the angle.
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10})
        EXPECT_NEAR(rotation.m[i], identity.m[i], 1e-6f) << i;
    // Hardpoint plus the suspension length down.
    EXPECT_NEAR(position.y, 1.2f - kHalf.y * 0.5f - v.m_wheelsInfo[0].currentSuspensionLength, 1e-5f);
    v.CalcWheelTransform(1, position, rotation);
    // The angle of wheel 1 was not set here, so the turn comes from its phase. A difference of
    // 0.001 in a cosine means an angle above about 0.045.
    EXPECT_GT(std::fabs(rotation.m[5] - 1.0f), 1e-3f); // wheel 1 keeps its own angle
    EXPECT_EQ(hkCustomVehicleInstance::PhaseOf(13), hkCustomVehicleInstance::PhaseOf(1));
}

// A car file: the box chassis, the four-wheel instance with its friction
// type, and AI data when given.
std::vector<uint8_t> CarFile(int32_t frictionType, const pfxAiData* ai = nullptr)
{
    CPfxCarBuilder writer(nullptr, nullptr, 4);
    SPfxShapeRecord box;
    box.halfExtents = kHalf;
    SPfxRigidBodyRecord body;
    // Records refer to one another by the index AddObject returns, so a record must be added
    // before the one that names it: shape, body, then physics data.
    body.shape = writer.AddObject(box);
    body.mass = 1200.0f;
    SPfxPhysicsDataRecord data;
    data.bodies = {writer.AddObject(body)};
    writer.SetPhysicsDataObject(writer.AddObject(data));
    SPfxVehicleInstanceRecord vehicle = MakeFourWheelCarRecord(kHalf);
    // The friction type goes into the file as given, without clamping, so a test can store 7 or -4
    // and watch the load deal with it.
    vehicle.wheelCollide = writer.AddObject(SPfxWheelCollideRecord{frictionType, 0});
    writer.SetVehicleInstanceObject(writer.AddObject(vehicle));
    if (ai)
        writer.SetAiData(ai->Copy());
    std::vector<uint8_t> bytes;
    // An ASSERT cannot be used in a function that returns a value. A failed save is recorded here,
    // and the caller goes on with the bytes it gets.
    EXPECT_TRUE(SavePfxFile(writer, 4, bytes));
    return bytes;
}

std::shared_ptr<CPfxCar> LoadCar(const std::vector<uint8_t>& bytes)
{
    NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
    // The cast gives null both for a failed load and for an instance that is not a car, so callers
    // need one check.
    return std::dynamic_pointer_cast<CPfxCar>(CPfxBuilder::Load(&stream, nullptr));
}

TEST_F(Car, FileCarsTakeTheStoredFrictionTypeClampedAndNoOverride)
{
    CPhysicsSystem::SetInstance(&system);
    struct SCase
    {
        int32_t stored, kept;
        bool warned;
    };
    const SCase cases[] = {{2, 2, false}, {7, 3, true}, {-4, 0, true}};
    for (const SCase& c : cases)
    {
        const std::vector<uint8_t> bytes = CarFile(c.stored);
        // Capture starts after the file is written, so the count covers the load alone.
        CDiagnostics diagnostics;
        auto car = LoadCar(bytes);
        ASSERT_TRUE(car) << c.stored;
        EXPECT_EQ(Collide(*car).GetFrictionType(), c.kept);
        EXPECT_FALSE(Collide(*car).HasFrictionOverride());
        EXPECT_EQ(diagnostics.CountContaining("out of 0..3") == 1, c.warned) << c.stored;
        // The file's plain instance has no torque cut: asking for one does nothing.
        EXPECT_FALSE(dynamic_cast<hkCustomVehicleInstance*>(car->GetVehicleInstance().get()));
        car->CutEngineTorque();
    }
}

// The stored controllers and speeds come back; the stopping controller is
// not stored and loads as {1, 1, 1}; a file without AI data gives the
// defaults, and a value that is not a number keeps its default.
TEST_F(Car, AiDataRoundTripsThroughTheCarFile)
{
    CPhysicsSystem::SetInstance(&system);
    const pfxAiData defaults;
    pfxAiData tuned;
    tuned.turning.p = 3.0f;
    tuned.acceleration.d = 0.7f;
    tuned.speed = {30.0f, 5.0f};
    // Values unlike the {1, 1, 1} expected after loading show that the stopping controller did not
    // travel through the file.
    tuned.stopping = {9.0f, 9.0f, 9.0f};
    pfxAiData broken = tuned;
    // One value that is not a number and one infinity, in different groups, with good values left
    // beside them.
    broken.turning.i = std::nanf("");
    broken.speed.forward = std::numeric_limits<float>::infinity();

    // One capture spans the three loads below: no message may come from the first, and the total
    // must still be one after the third, although that file has two bad values.
    CDiagnostics diagnostics;
    auto car = LoadCar(CarFile(0, &tuned));
    ASSERT_TRUE(car && car->GetAiData());
    // The reference points to the data of the first car, so it must not be used once car is
    // assigned again below.
    const pfxAiData& loaded = *car->GetAiData();
    EXPECT_FLOAT_EQ(loaded.turning.p, 3.0f);
    EXPECT_FLOAT_EQ(loaded.acceleration.d, 0.7f);
    EXPECT_FLOAT_EQ(loaded.speed.forward, 30.0f);
    EXPECT_FLOAT_EQ(loaded.speed.backwards, 5.0f);
    EXPECT_FLOAT_EQ(loaded.stopping.p, 1.0f);
    EXPECT_FLOAT_EQ(loaded.stopping.i, 1.0f);
    EXPECT_FLOAT_EQ(loaded.stopping.d, 1.0f);
    EXPECT_EQ(diagnostics.CountContaining("pfxAiData"), 0u);

    car = LoadCar(CarFile(0));
    // A file without AI data still yields a car with an AI data object, filled with the defaults.
    ASSERT_TRUE(car && car->GetAiData());
    EXPECT_FLOAT_EQ(car->GetAiData()->turning.p, defaults.turning.p);
    EXPECT_FLOAT_EQ(car->GetAiData()->stopping.p, defaults.stopping.p);
    EXPECT_FLOAT_EQ(car->GetAiData()->speed.forward, defaults.speed.forward);

    car = LoadCar(CarFile(0, &broken));
    ASSERT_TRUE(car && car->GetAiData());
    EXPECT_FLOAT_EQ(car->GetAiData()->turning.i, defaults.turning.i);
    EXPECT_FLOAT_EQ(car->GetAiData()->speed.forward, defaults.speed.forward);
    // The good value in the same controller as the bad one is kept, so replacement works per value
    // and not per controller.
    EXPECT_FLOAT_EQ(car->GetAiData()->turning.p, 3.0f);
    EXPECT_EQ(diagnostics.CountContaining("pfxAiData: values that are not numbers keep their defaults"), 1u);

    // A record cut short, or one with bytes past its fields, is refused.
    SPfxContents contents;
    contents.objects.push_back({kPfxAiDataClass, SPfxAiDataRecord{}});
    contents.variants.push_back({kPfxAiDataName, kPfxAiDataClass, 0});
    std::vector<uint8_t> payload = WritePfxPayload(contents, false);
    SPfxContents read;
    std::string error;
    // The intact payload must read first, so that the refusals below can be put down to the
    // changed size.
    ASSERT_TRUE(ReadPfxPayload(payload.data(), payload.size(), false, read, error)) << error;
    ASSERT_TRUE(std::holds_alternative<SPfxAiDataRecord>(read.objects[0].record));
    for (const int change : {-4, 4})
    {
        SPfxContents damaged = contents;
        // The class name stays while the record becomes raw zero bytes: 28 of them, then 36,
        // against the 32 that fit.
        damaged.objects[0].record = SPfxOpaqueRecord{std::vector<uint8_t>(size_t(32 + change), 0)};
        payload = WritePfxPayload(damaged, false);
        EXPECT_FALSE(ReadPfxPayload(payload.data(), payload.size(), false, read, error)) << change;
    }
    // The registered system is a member of the fixture and goes with it, so the global pointer is
    // cleared first.
    CPhysicsSystem::SetInstance(nullptr);
}

// ---------------------------------------------------------------------------
// Part copies

TEST(VehicleParts, OwnedPartKeepsItsObjectFileHeldOneIsReplacedForThisVehicleOnly)
{
    NPlatform::SVehicleEngine source;
    source.maxTorque = 700.0f;

    auto owned = std::make_shared<NPlatform::SVehicleEngine>();
    auto alsoHolder = owned;
    const NPlatform::SVehicleEngine* object = owned.get();
    // This slot is not marked as the file's, so the source is copied into the existing object. The
    // second holder sees 700 too, and the count of 2 shows that the slot still points to the same
    // object.
    NVehicleParts::AssignEngine(owned, source);
    EXPECT_EQ(owned.get(), object);
    EXPECT_EQ(owned.use_count(), 2);
    EXPECT_EQ(alsoHolder->maxTorque, 700.0f);

    auto fromFile = std::make_shared<NPlatform::SVehicleEngine>();
    fromFile->inFile = true;
    // This stands for another car holding the same file part. It must keep the old object with its
    // torque of 500 and its mark, while the assigned slot moves to a new one.
    auto otherVehicle = fromFile;
    NVehicleParts::AssignEngine(fromFile, source);
    EXPECT_NE(fromFile, otherVehicle);
    EXPECT_FALSE(fromFile->inFile);
    EXPECT_EQ(fromFile->maxTorque, 700.0f);
    EXPECT_EQ(otherVehicle->maxTorque, 500.0f);
    EXPECT_TRUE(otherVehicle->inFile);

    // Arrays take the source's size.
    NPlatform::SVehicleTransmission gears;
    gears.gearsRatio = {3.0f, 2.0f, 1.5f, 1.2f, 1.0f, 0.8f};
    auto transmission = std::make_shared<NPlatform::SVehicleTransmission>();
    NVehicleParts::AssignTransmission(transmission, gears);
    EXPECT_EQ(transmission->gearsRatio, gears.gearsRatio);
}

TEST(VehicleParts, MakeOwnVehicleDataAlwaysMakesAFreshCopy)
{
    auto data = std::make_shared<NPlatform::SVehicleData>();
    data->wheelParams.resize(3);
    data->wheelParams[2].radius = 0.5f;
    auto held = data;
    // inFile is not set on this data, and a copy is made all the same, unlike the in-place
    // assignment of an owned engine above.
    NVehicleParts::MakeOwnVehicleData(data);
    EXPECT_NE(data, held);
    EXPECT_EQ(held.use_count(), 1); // the slot released it
    EXPECT_EQ(data->wheelParams[2].radius, 0.5f);
}
} // namespace NCarTest
