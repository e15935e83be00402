// The vehicle data's step values on the sample car and motorbike (the set-ups
// tools/pfx stores): each row drives one value at two settings.
#include "Physics/PfxCar.h"

#include "GameSystem/World/GameMaterial.h"
#include "Physics/PfxMotorBike.h"
#include "Physics/PfxVehicleParts.h"
#include "Physics/PhysicsSystem.h"
#include "PhysicsTestSupport.h"
#include "TestSupport/Diagnostics.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace NVehicleDataTest
{
using NPhysicsTest::At;
using NPlatform::CPhysicsBody;
using NPlatform::CPhysicsShape;
using NPlatform::SPhysicsTransform;
using NPlatform::SPhysicsVector;
using NPlatform::SVehicleData;

constexpr float kFrame = 1.0f / 60.0f;
constexpr SPhysicsVector kCarHalf{0.9f, 0.4f, 2.0f}; // the sample car's chassis
constexpr uint32_t kIce = 1;

// Material 1 is ice; everything else grips.
class CIceMaterials final : public CPhysicsSystem::IPfxMaterialManager
{
public:
    CIceMaterials() { ice.friction = 0.05f; }
    const SPfxMaterial& GetMaterial(uint32_t id) const override { return (id & 31) == kIce ? ice : plain; }
    int32_t GetMaterialAt(const CVector3f&) const override { return 0; }
    SPfxMaterial plain, ice;
};

// A rotation about x by angle (rows are the axes), placed at p.
SPhysicsTransform TiltedAbout(float angle, const SPhysicsVector& p)
{
    SPhysicsTransform t = At(p.x, p.y, p.z);
    t.m[5] = std::cos(angle), t.m[6] = std::sin(angle);
    t.m[9] = -std::sin(angle), t.m[10] = std::cos(angle);
    return t;
}

SPhysicsVector Row(const CPhysicsBody& body, int row)
{
    const SPhysicsTransform t = body.GetTransform();
    return {t.m[row * 4], t.m[row * 4 + 1], t.m[row * 4 + 2]};
}

float Length(const SPhysicsVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// One vehicle's world: fixed ground pieces and the steps.
class CScene
{
public:
    CScene() { system.SetMaterialManager(&materials); }
    ~CScene()
    {
        for (const auto& body : m_fixed)
            system.GetWorld().Remove(*body);
        system.SetMaterialManager(nullptr);
    }
    void AddFixed(const SPhysicsVector& half, const SPhysicsTransform& at, uint32_t material = 0)
    {
        auto shape = CPhysicsShape::CreateBox(half);
        shape->SetUserWord(material);
        m_fixed.push_back(CPhysicsBody::Create(shape, 0.0f, at, NPlatform::EMotionType::Fixed));
        system.GetWorld().Add(m_fixed.back());
    }
    // The sample car placed at at, in the world, with the value under test set.
    std::shared_ptr<CPfxCar> MakeCar(SPhysicsTransform at, float SVehicleData::*field, float value)
    {
        auto chassis = CPhysicsBody::Create(CPhysicsShape::CreateBox(kCarHalf), 1200.0f, at,
                                            NPlatform::EMotionType::Dynamic);
        auto car = MakePfxInstance<CPfxCar>(system, nullptr, CreateFourWheelVehicle(system, chassis, kCarHalf),
                                            chassis);
        car->GetVehicleInstance()->m_data.get()->*field = value;
        car->AddToWorld();
        return car;
    }
    void Step(int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
        {
            system.KickStep(kFrame);
            system.WaitForStep();
        }
    }

    CIceMaterials materials;
    CPhysicsSystem system;

private:
    std::vector<std::shared_ptr<CPhysicsBody>> m_fixed;
};

void AddFlatGround(CScene& scene) { scene.AddFixed({500.0f, 1.0f, 500.0f}, At(0, -1, 0)); }

// The longest time (s) the front wheel stays off the ground in the first
// two seconds at full throttle from rest: a spring's bounce is a few
// frames, a wheelie longer.
float BikeFrontWheelAirTime(float SVehicleData::*field, float value)
{
    CScene scene;
    AddFlatGround(scene);
    auto chassis = CPhysicsBody::Create(CPhysicsShape::CreateBox({0.3f, 0.3f, 1.0f}), 1200.0f, At(0, 0.9f, 0),
                                        NPlatform::EMotionType::Dynamic);
    auto bike = MakePfxInstance<CPfxMotorBike>(scene.system, nullptr, chassis, CPropertyContainer());
    bike->GetVehicleInstance()->m_data.get()->*field = value;
    bike->AddToWorld();
    bike->OnEnter();
    scene.Step(60);
    bike->SetAccelerator(1.0f);
    int longest = 0;
    for (int i = 0, off = 0; i < 120; ++i)
    {
        scene.Step();
        off = bike->GetVehicleInstance()->m_wheelsInfo[0].inContact ? 0 : off + 1;
        longest = std::max(longest, off);
    }
    bike->OnExit();
    bike->RemoveFromWorld();
    return static_cast<float>(longest) * kFrame;
}

// The largest lean (degrees) of a car turning at 10 m/s for two seconds.
float CarLeanInATurn(float SVehicleData::*field, float value)
{
    CScene scene;
    AddFlatGround(scene);
    auto car = scene.MakeCar(At(0, 1.2f, 0), field, value);
    scene.Step(60);
    car->SetAccelerator(1.0f);
    for (int i = 0; i < 600 && car->GetRigidBody()->GetLinearVelocity().z < 10.0f; ++i)
        scene.Step();
    EXPECT_GE(car->GetRigidBody()->GetLinearVelocity().z, 10.0f);
    car->SetAccelerator(0.0f);
    car->SetSteering(0.6f);
    float lean = 0.0f;
    for (int i = 0; i < 120; ++i)
    {
        scene.Step();
        lean = std::max(lean, std::fabs(std::asin(std::clamp(Row(*car->GetRigidBody(), 0).y, -1.0f, 1.0f))));
    }
    car->RemoveFromWorld();
    return lean * 57.29578f;
}

// How far (m) a car parked on a 10-degree slope, facing down it, moves in
// ten seconds after it settled.
float CarCreepOnASlope(float SVehicleData::*field, float value)
{
    CScene scene;
    const float slope = 10.0f * 3.1415927f / 180.0f;
    // The slope's top face passes through the origin and falls towards +z.
    const SPhysicsVector up = {0.0f, std::cos(slope), std::sin(slope)};
    scene.AddFixed({50.0f, 1.0f, 50.0f}, TiltedAbout(slope, {-up.x, -up.y, -up.z}));
    auto car = scene.MakeCar(TiltedAbout(slope, {up.x * 1.1f, up.y * 1.1f, up.z * 1.1f}), field, value);
    scene.Step(60);
    const SPhysicsVector start = car->GetRigidBody()->GetTransform().GetPosition();
    scene.Step(600);
    const SPhysicsVector end = car->GetRigidBody()->GetTransform().GetPosition();
    car->RemoveFromWorld();
    return Length({end.x - start.x, end.y - start.y, end.z - start.z});
}

// How far (m) a car driving along a steep bank (87 degrees), its left
// side against it and its left wheels' rays over the bank's face, rides
// higher than the same car on open ground beside it. The sample car's
// springs bounce a centimetre or so, so heights are means over 0.25 s.
float CarRiseAgainstAWall(float SVehicleData::*field, float value)
{
    CScene scene;
    AddFlatGround(scene);
    const float lean = 3.0f * 3.1415927f / 180.0f;
    // The face looks at -x, 3 degrees up, and stands at x = 0.95 at 0.4 m.
    SPhysicsTransform bank;
    bank.m[0] = std::cos(lean), bank.m[1] = -std::sin(lean);
    bank.m[4] = std::sin(lean), bank.m[5] = std::cos(lean);
    bank.SetPosition({0.95f + 0.5f * std::cos(lean), 0.4f - 0.5f * std::sin(lean), 0.0f});
    scene.AddFixed({0.5f, 2.0f, 50.0f}, bank);
    auto car = scene.MakeCar(At(0.06f, 1.2f, 0), field, value);
    auto open = scene.MakeCar(At(-10.0f, 1.2f, 0), field, value);
    // Each car's highest mean height over 0.25 s.
    constexpr size_t kWindow = 15;
    std::vector<float> heights[2];
    float highest[2] = {-1.0f, -1.0f};
    const auto step = [&]() {
        scene.Step();
        for (int k = 0; k < 2; ++k)
        {
            heights[k].push_back((k == 0 ? car : open)->GetRigidBody()->GetTransform().GetPosition().y);
            if (heights[k].size() < kWindow)
                continue;
            float sum = 0.0f;
            for (size_t i = heights[k].size() - kWindow; i < heights[k].size(); ++i)
                sum += heights[k][i];
            highest[k] = std::max(highest[k], sum / kWindow);
        }
    };
    for (int i = 0; i < 60; ++i)
        step();
    car->SetAccelerator(0.5f);
    open->SetAccelerator(0.5f);
    for (int i = 0; i < 180; ++i)
        step();
    car->RemoveFromWorld();
    open->RemoveFromWorld();
    return highest[0] - highest[1];
}

// The heading change (degrees) of a car whose left wheels stand on ice,
// after two seconds of full throttle from rest.
float CarYawWithOneSideOnIce(float SVehicleData::*field, float value)
{
    CScene scene;
    // The car's left (+x) wheels on ice, the right ones on grip.
    scene.AddFixed({250.0f, 1.0f, 500.0f}, At(250.0f, -1.0f, 0.0f), kIce);
    scene.AddFixed({250.0f, 1.0f, 500.0f}, At(-250.0f, -1.0f, 0.0f));
    auto car = scene.MakeCar(At(0, 1.2f, 0), field, value);
    scene.Step(60);
    car->SetAccelerator(1.0f);
    scene.Step(120);
    const SPhysicsVector forward = Row(*car->GetRigidBody(), 2);
    car->RemoveFromWorld();
    return std::fabs(std::atan2(forward.x, forward.z)) * 57.29578f;
}

TEST(VehicleData, EachStepValueChangesTheRideAsItsRowSays)
{
    struct SRow
    {
        const char* name;
        float SVehicleData::*field;
        float value, other;
        std::function<float(float SVehicleData::*, float)> run;
        std::function<void(float, float)> expect;
    };
    const SRow rows[] = {
        {"pitch factor", &SVehicleData::torquePitchFactor, 0.5f, 1.0f, BikeFrontWheelAirTime,
         [](float kept, float full) {
             EXPECT_LT(kept, 0.1f) << "the front wheel came up";
             EXPECT_GT(full, 0.2f) << "the bike did not rear";
         }},
        {"roll factor", &SVehicleData::torqueRollFactor, 0.25f, 1.0f, CarLeanInATurn,
         [](float reduced, float full) { EXPECT_LT(reduced, 0.8f * full); }},
        {"positional friction", &SVehicleData::maxVelocityForPositionalFriction, 1.0f, 0.0f, CarCreepOnASlope,
         [](float held, float free) {
             EXPECT_LT(held, 0.01f);
             EXPECT_GT(free, 0.5f);
         }},
        {"normal clipping", &SVehicleData::normalClippingAngleCos, 0.1f, 0.01f, CarRiseAgainstAWall,
         [](float clipped, float barely) {
             EXPECT_LT(clipped, 0.01f);
             EXPECT_GT(barely, 0.02f);
         }},
        {"friction equalizer", &SVehicleData::frictionEqualizer, 1.0f, 0.0f, CarYawWithOneSideOnIce,
         [](float equal, float own) { EXPECT_LT(equal, 0.5f * own); }},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const float first = row.run(row.field, row.value);
        const float second = row.run(row.field, row.other);
        row.expect(first, second);
    }
}
TEST(VehicleData, ASetUpFactorThatIsNoNumberKeepsItsDefaultAndTheEqualizerIsClamped)
{
    CPhysicsSystem system;
    CPropertyContainer setup;
    CPropertyContainer& raycast = setup.CreateChild(CPropertyContainer::MakeKey("CCarRaycastModule"));
    raycast.SetFloat(CPropertyContainer::MakeKey("TorqueFactorPitch"), std::numeric_limits<float>::quiet_NaN());
    raycast.SetFloat(CPropertyContainer::MakeKey("ExtraTorqueFactor"), std::numeric_limits<float>::infinity());
    raycast.SetFloat(CPropertyContainer::MakeKey("TorqueFactorYaw"), 0.7f);
    raycast.SetFloat(CPropertyContainer::MakeKey("FrictionEqualizer"), 3.0f);
    NTest::CDiagnostics diagnostics;
    auto chassis = CPhysicsBody::Create(CPhysicsShape::CreateBox({0.3f, 0.3f, 1.0f}), 1200.0f, At(0, 0.9f, 0),
                                        NPlatform::EMotionType::Dynamic);
    auto bike = MakePfxInstance<CPfxMotorBike>(system, nullptr, chassis, setup);
    const SVehicleData& data = *bike->GetVehicleInstance()->m_data;
    EXPECT_FLOAT_EQ(data.torquePitchFactor, 0.5f);
    EXPECT_FLOAT_EQ(data.extraTorqueFactor, -0.5f);
    EXPECT_FLOAT_EQ(data.torqueYawFactor, 0.7f);
    EXPECT_FLOAT_EQ(data.frictionEqualizer, 1.0f);
    EXPECT_EQ(diagnostics.CountContaining("torque pitch factor is not a number"), 1u);
    EXPECT_EQ(diagnostics.CountContaining("extra torque factor is not a number"), 1u);
    EXPECT_EQ(diagnostics.CountContaining("is not a number"), 2u);
}
} // namespace NVehicleDataTest
