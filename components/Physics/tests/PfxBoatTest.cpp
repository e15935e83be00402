/*
 * Tests boats and submarines from set-up to simulation: floating and steering, banking, centre of
 * mass, swapping physics with another vehicle, and loading and cloning. Vehicles come either from
 * a property container or from file bytes that a builder writes and loads again. Both routes must
 * end in a sea vehicle whose motion state is the instance's own body. The fixture gives the system
 * a flat sea at height 0, and tests that load files must also make that system the global instance
 * first.
 */
#include "Physics/PfxBoat.h"

#include "Base/PropertyContainer.h"
#include "Base/Stream.h"
#include "Physics/PfxBoyancy.h"
#include "Physics/PfxBuilder.h"
#include "Physics/PfxFile.h"
#include "Physics/PfxSeaVehicle.h"
#include "Physics/PhysicsSystem.h"
#include "PhysicsTestSupport.h"
#include "TestSupport/Diagnostics.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>

using NPhysicsTest::At;

namespace NBoatTest
{
using NPlatform::CPhysicsBody;
using NPlatform::CPhysicsShape;
using NPlatform::SPhysicsVector;

constexpr float kFrame = 1.0f / 60.0f;
// The hull is 2 m wide, 1 m high and 6 m long, with z as its long axis.
constexpr SPhysicsVector kHalf{1.0f, 0.5f, 3.0f};

uint32_t K(const char* text) { return CPropertyContainer::MakeKey(text); }

// With the water at 0 everywhere, a body's y position reads directly as its height above the
// surface.
class CFlatSea final : public CPhysicsSystem::IPfxSea
{
public:
    float GetSeaLevel() const override { return 0.0f; }
    float GetWaterHeight(float, float) const override { return 0.0f; }
};

// At the default height of 1 the underside starts 0.5 m above the water, so the hull drops in.
std::shared_ptr<CPhysicsBody> MakeChassis(const NPlatform::SPhysicsTransform& at = At(0, 1, 0))
{
    return CPhysicsBody::Create(CPhysicsShape::CreateBox(kHalf), 2000.0f, at,
                                NPlatform::EMotionType::Dynamic);
}

// A 2 t boat on eight buoyancy spheres with a stern propeller and rudder.
CPropertyContainer BoatSetup()
{
    CPropertyContainer c;
    CPropertyContainer& hull = c.CreateChild(K("CBoatGeneralModule"));
    hull.SetFloat(K("chassi_mass"), 2000.0f);
    hull.SetFloat(K("boyancy"), 2.0f); // the displaced water also weighs on the hull
    hull.SetFloat(K("frontal_area"), 2.0f);
    hull.SetFloat(K("drag"), 0.5f);
    CPropertyContainer& engine = c.CreateChild(K("CBoatEngineModule"));
    engine.SetFloat(K("max_acceleration"), 20000.0f);
    engine.SetFloat(K("turn_force"), 2000.0f);
    engine.SetFloat(K("max_turn_force"), 40000.0f);
    engine.SetVec3(K("engine_axis"), CVector3f(0, 1, 0));
    // The ExchangePhysics test depends on this z of 3 and on the zero z in the graphical offset
    // below.
    engine.SetVec3(K("engine_pos"), CVector3f(0, -0.5f, 3));
    engine.SetVec3(K("graphical_offset"), CVector3f(0, 0.2f, 0));
    c.CreateChild(K("CBoatRudderModule")).SetVec3(K("rudder_pos"), CVector3f(0, -0.5f, 3));
    CPropertyContainer& steering = c.CreateChild(K("CBoatSteeringModule"));
    steering.SetFloat(K("max_propellerangle"), 0.5f);
    steering.SetVec3(K("propeller_offset"), CVector3f());
    CPropertyContainer& group = c.CreateChild(K("CGroupModule_CBoyancyModule"));
    group.SetInt(K("num_parts"), 8);
    for (int i = 0; i < 8; ++i)
    {
        CPropertyContainer& sphere = group.CreateChild(K(("CBoyancyModule_" + std::to_string(i)).c_str()));
        // Odd parts go to +0.5 in x and even ones to -0.5, while the integer division i / 2 picks
        // one of four rows. Part 5, for example, sits at x = 0.5 and z = -2.25 + 1.5 * 2 = 0.75.
        sphere.SetVec3(K("position"),
                       CVector3f(i % 2 ? 0.5f : -0.5f, -0.3f, -2.25f + 1.5f * static_cast<float>(i / 2)));
        // Radius, drag and side area are given on part 0 alone; the other seven carry just a
        // position.
        if (i == 0)
        {
            sphere.SetFloat(K("radius"), 0.5f);
            sphere.SetFloat(K("drag"), 0.5f);
            sphere.SetFloat(K("side_area"), 2.0f);
        }
    }
    return c;
}

class Boat : public testing::Test
{
protected:
    void SetUp() override { system.SetSea(&sea); }
    void TearDown() override
    {
        // The sea is declared after the system and so destroyed first, which is why the system
        // must drop its pointer here. Resetting the global instance matters to the loading tests,
        // which set it, and does no harm to the others.
        system.SetSea(nullptr);
        CPhysicsSystem::SetInstance(nullptr);
    }
    void Step(int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
        {
            system.KickStep(kFrame);
            system.WaitForStep();
        }
    }
    // Takes the x and z parts of the body's forward axis, so an unturned boat has heading 0. The
    // result lies between -pi and pi.
    static float Heading(const CPfxBoat& boat)
    {
        const NPlatform::SPhysicsTransform t = boat.GetRigidBody()->GetTransform();
        return std::atan2(t.m[8], t.m[10]);
    }

    CPhysicsSystem system;
    CFlatSea sea;
};

TEST_F(Boat, DefaultBoatFloatsAndTurnsUnderSteering)
{
    auto boat = MakePfxInstance<CPfxBoat>(system, nullptr, MakeChassis(), BoatSetup());
    boat->AddToWorld();
    EXPECT_TRUE(boat->IsStepActionInWorld());
    // Eight seconds let the drop into the water settle. The loose bounds on height and vertical
    // speed leave room for bobbing.
    Step(480);
    const float y = boat->GetRigidBody()->GetTransform().GetPosition().y;
    EXPECT_GT(y, -0.6f);
    EXPECT_LT(y, 0.5f);
    EXPECT_NEAR(boat->GetRigidBody()->GetLinearVelocity().y, 0.0f, 0.5f); // bobbing, not sinking
    EXPECT_TRUE(boat->GetSeaVehicle()->BoyancyComponent->IsInWater());

    // Measured after settling, so any drift until then does not count as steering.
    const float heading = Heading(*boat);
    boat->SetAccelerator(1.0f);
    // Two seconds of thrust give the boat way before the rudder is tried for three more. The check
    // takes the absolute change, so it does not fix the direction of the turn.
    Step(120);
    boat->SetSteering(1.0f);
    Step(180);
    EXPECT_GT(std::fabs(Heading(*boat) - heading), 0.2f);
    boat->RemoveFromWorld();
    EXPECT_FALSE(boat->IsStepActionInWorld());
}

// Each case runs one step of 1/60 s. Full input banks a level submarine at 2 rad/s, so its right
// axis rises to sin(2/60), about 0.033. The bank does the turning, at 0.3 rad/s or 0.005 rad per
// step, and at 0.7 it is no faster than at 0.5. At 0.1 m/s the factor sqrt(0.05), about 0.224,
// lowers it to some 0.067 rad/s.
TEST_F(Boat, SubmarineBanksIntoTurnsAndTurnsByItsBank)
{
    struct SCase
    {
        const char* name;
        float turnInput, rightY, speed;
        float expectedRightY, expectedYaw;
    };
    const float dt = kFrame;
    const SCase cases[] = {
        {"level, no input", 0.0f, 0.0f, 10.0f, 0.0f, 0.0f},
        {"level, full input: two banks, no turn", 1.0f, 0.0f, 10.0f, std::sin(2.0f * dt), 0.0f},
        {"banked to 0.7: no more bank, a turn", 1.0f, 0.7f, 10.0f, 0.7f, 0.3f * dt},
        {"banked to 0.5 at 10 m/s: 0.3 rad/s", 0.0f, 0.5f, 10.0f, 0.5f, 0.3f * dt},
        {"banked to 0.5 at 0.1 m/s: slower", 0.0f, 0.5f, 0.1f, 0.5f, 0.3f * std::sqrt(0.05f) * dt},
    };
    for (const SCase& c : cases)
    {
        // Rolled about the forward axis so that the right axis rises to rightY.
        NPlatform::SPhysicsTransform t = At(0, 0, 0);
        // The cosine is derived from the sine so that the right and up axes stay unit length and
        // perpendicular: 0.7 goes with about 0.714.
        const float s = c.rightY, co = std::sqrt(1.0f - s * s);
        t.m[0] = co, t.m[1] = s, t.m[4] = -s, t.m[5] = co;
        auto sub = MakePfxInstance<CPfxSubmarine>(system, nullptr, MakeChassis(t), BoatSetup());
        sub->SetSteering(c.turnInput);
        sub->GetRigidBody()->SetLinearVelocity({0.0f, 0.0f, c.speed});
        // Called directly, with the submarine never added to the world, so gravity and buoyancy
        // from a world step cannot blur the expected angles.
        sub->OnPhysicsStep(dt);
        const NPlatform::SPhysicsTransform after = sub->GetRigidBody()->GetTransform();
        EXPECT_NEAR(after.m[1], c.expectedRightY, 1e-4f) << c.name;
        EXPECT_NEAR(std::fabs(std::atan2(after.m[8], after.m[10])), c.expectedYaw, 1e-4f) << c.name;
        const SPhysicsVector v = sub->GetRigidBody()->GetLinearVelocity();
        EXPECT_NEAR(std::fabs(std::atan2(v.x, v.z)), c.expectedYaw, 1e-4f)
            << c.name; // the velocity turns along
        // The step turns the body but does not move it: at 10 m/s, integrating the position would
        // have shown up as about 0.17 m in z.
        EXPECT_NEAR(after.m[14], 0.0f, 1e-6f) << c.name;
    }
}

TEST_F(Boat, OnlyTheSubmarineRestoresItsCentreOfMassOnExit)
{
    auto boat = MakePfxInstance<CPfxBoat>(system, nullptr, MakeChassis(), BoatSetup());
    auto sub = MakePfxInstance<CPfxSubmarine>(system, nullptr, MakeChassis(), BoatSetup());
    EXPECT_EQ(sub->GetSeaVehicle()->EngineComponent->LeanLimit, -10.0f);
    EXPECT_EQ(boat->GetSeaVehicle()->EngineComponent->LeanLimit, 0.85f);
    // Both kinds go through the CPfxBoat interface, so the differing result comes from the
    // submarine's own behaviour behind the same calls.
    for (CPfxBoat* b : std::initializer_list<CPfxBoat*>{boat.get(), sub.get()})
    {
        b->OnEnter();
        // Moved between enter and exit, so that a centre back at zero can only be the work of
        // OnExit. The boat keeps the moved one.
        b->GetRigidBody()->SetCenterOfMassLocal({0.0f, -1.0f, 0.5f});
        b->OnExit();
    }
    EXPECT_EQ(boat->GetRigidBody()->GetCenterOfMassLocal().y, -1.0f);
    EXPECT_EQ(sub->GetRigidBody()->GetCenterOfMassLocal().y, 0.0f);
    EXPECT_EQ(sub->GetRigidBody()->GetCenterOfMassLocal().z, 0.0f);
}

// The partner's engine sits 1 m further along z and has an offset of (5, 5, 5) that must not be
// taken over. Instead the own offset absorbs the shift: 3 + 0 before equals 4 - 1 after, so the
// picture stays put.
TEST_F(Boat, ExchangePhysicsTakesTheOthersPartsAndKeepsTheEnginePictureInPlace)
{
    auto mine = MakePfxInstance<CPfxBoat>(system, nullptr, MakeChassis(), BoatSetup());
    CPropertyContainer other = BoatSetup();
    CPropertyContainer& engine = other.GetChild(K("CBoatEngineModule"));
    engine.SetVec3(K("engine_pos"), CVector3f(0, -0.5f, 4));
    engine.SetVec3(K("graphical_offset"), CVector3f(5, 5, 5));
    engine.SetFloat(K("max_acceleration"), 123.0f);
    other.GetChild(K("CBoatGeneralModule")).SetFloat(K("chassi_mass"), 900.0f);
    auto theirs = MakePfxInstance<CPfxBoat>(system, nullptr, MakeChassis(), other);

    mine->ExchangePhysics(*theirs);
    const pfxBoatEngine& e = *mine->GetSeaVehicle()->EngineComponent;
    EXPECT_NEAR(e.GraphicalOffset.y, 0.2f, 1e-6f);
    EXPECT_NEAR(e.GraphicalOffset.z, -1.0f, 1e-6f); // 0 + (3 - 4)
    EXPECT_EQ(e.MaxAcceleration, 123.0f);
    // The values are taken over but the engine object is not shared: it belongs to this boat's sea
    // vehicle and differs from the partner's.
    EXPECT_EQ(e.GetOwner(), mine->GetSeaVehicle().get());
    EXPECT_NE(mine->GetSeaVehicle()->EngineComponent, theirs->GetSeaVehicle()->EngineComponent);
    EXPECT_FLOAT_EQ(mine->GetSeaVehicle()->ChassiMass, 900.0f);
    EXPECT_FLOAT_EQ(mine->GetMass(), 900.0f);
    EXPECT_EQ(mine->GetSeaVehicle()->BoyancyComponent->GetSpheres().size(), 8u);

    NPhysicsTest::CTestBoxInstance box(system, 0.0f, 5.0f, 0.0f, 10.0f);
    // A plain box has no boat parts to give, so the engine keeps what it got from the first
    // exchange.
    mine->ExchangePhysics(box);
    EXPECT_EQ(e.MaxAcceleration, 123.0f);
}

// Builds a file in memory for either kind of vehicle. AddObject returns the reference that later
// records use, so an object must be added before whatever points to it: shape, body, physics data,
// then engine, buoyancy and sea vehicle.
std::vector<uint8_t> BoatFile(bool submarine, bool withBody, const SPfxSeaVehicleRecord* sea = nullptr,
                              bool withBoyancy = false)
{
    std::unique_ptr<CPfxBoatBuilder> writer =
        submarine ? std::make_unique<CPfxSubmarineBuilder>(nullptr, nullptr, 4)
                  : std::make_unique<CPfxBoatBuilder>(nullptr, nullptr, 4);
    SPfxPhysicsDataRecord data;
    if (withBody)
    {
        SPfxShapeRecord box;
        box.halfExtents = kHalf;
        SPfxRigidBodyRecord body;
        // The box is the first object added and so gets reference 0, which the bad-reference test
        // relies on.
        body.shape = writer->AddObject(box);
        body.mass = 2000.0f;
        data.bodies = {writer->AddObject(body)};
    }
    writer->SetPhysicsDataObject(writer->AddObject(data));
    if (sea)
    {
        // Works on a copy because the engine reference has to be filled in. The buoyancy reference
        // is replaced only when a model is written; otherwise the caller's value goes into the
        // file as it is.
        SPfxSeaVehicleRecord stored = *sea;
        SPfxBoatEngineRecord engine;
        engine.maxAcceleration = 5000.0f;
        engine.graphicalOffset = {0.0f, 0.5f, 0.0f};
        stored.engine = writer->AddObject(engine);
        if (withBoyancy)
        {
            SPfxBoyancyRecord model;
            model.sphereRadius = 0.5f;
            model.boyancy = 2.0f;
            model.spheres = {
                {-0.5f, -0.3f, -2.0f}, {0.5f, -0.3f, -2.0f}, {-0.5f, -0.3f, 2.0f}, {0.5f, -0.3f, 2.0f}};
            stored.boyancy = writer->AddObject(model);
        }
        writer->SetSeaVehicleObject(writer->AddObject(stored));
    }
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(SavePfxFile(*writer, 4, bytes));
    return bytes;
}

TEST_F(Boat, BuildersMakeTheSeaVehicleFromItsStoredRecordAndRefuseABadReference)
{
    // Load is given no system, so the global instance is set beforehand; TearDown clears it again.
    CPhysicsSystem::SetInstance(&system);
    SPfxSeaVehicleRecord stored;
    stored.chassiMass = 1800.0f;
    for (bool submarine : {false, true})
    {
        const std::vector<uint8_t> bytes = BoatFile(submarine, true, &stored, true);
        NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
        auto boat = std::dynamic_pointer_cast<CPfxBoat>(CPfxBuilder::Load(&stream, nullptr));
        ASSERT_TRUE(boat) << submarine;
        const pfxSeaVehicle& v = *boat->GetSeaVehicle();
        EXPECT_EQ(v.EngineComponent->MaxAcceleration, 5000.0f);
        EXPECT_EQ(v.EngineComponent->GraphicalOffset.y, 0.5f);
        // The record holds no lean limit here, so the difference comes from the kind of vehicle
        // being built.
        EXPECT_EQ(v.EngineComponent->LeanLimit, submarine ? -10.0f : 0.85f);
        EXPECT_EQ(v.BoyancyComponent->GetSpheres().size(), 4u);
        EXPECT_EQ(v.ChassiMotionState, boat->GetRigidBody());
        // The sea vehicle's 1800 takes precedence over the 2000 stored with the rigid body.
        EXPECT_FLOAT_EQ(boat->GetMass(), 1800.0f);
    }
    // The buoyancy reference must name a buoyancy model.
    SPfxSeaVehicleRecord bad = stored;
    // No buoyancy model is requested from BoatFile, so this reference reaches the file unchanged
    // and the whole load must fail.
    bad.boyancy = 0; // the box shape
    const std::vector<uint8_t> bytes = BoatFile(false, true, &bad);
    NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
    EXPECT_FALSE(CPfxBuilder::Load(&stream, nullptr));
}

TEST_F(Boat, BuildersUseTheDefaultSetUpWithoutASeaVehicleAndClonesKeepTheirKind)
{
    CPhysicsSystem::SetInstance(&system);
    for (bool submarine : {false, true})
    {
        const std::vector<uint8_t> bytes = BoatFile(submarine, true);
        NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
        auto boat = std::dynamic_pointer_cast<CPfxBoat>(CPfxBuilder::Load(&stream, nullptr));
        ASSERT_TRUE(boat) << submarine;
        EXPECT_EQ(boat->GetType(), submarine ? E_PFX_SUBMARINE : E_PFX_BOAT);
        ASSERT_TRUE(boat->GetSeaVehicle()); // a submarine too: it is stepped
        EXPECT_EQ(boat->GetSeaVehicle()->ChassiMotionState, boat->GetRigidBody());
        EXPECT_TRUE(boat->GetAiData());
        EXPECT_FLOAT_EQ(boat->GetKindScalar(), 1000.0f);
        CMatrix4f at;
        // Row 3 holds the translation, so the clone is placed at y = 3.
        at.m[3][1] = 3.0f;
        auto clone = std::dynamic_pointer_cast<CPfxBoat>(boat->Clone(at));
        ASSERT_TRUE(clone);
        EXPECT_EQ(clone->GetType(), boat->GetType());
        // A clone needs its own sea vehicle tied to its own body; a shared one would drive the
        // original's body.
        EXPECT_NE(clone->GetSeaVehicle(), boat->GetSeaVehicle());
        EXPECT_EQ(clone->GetSeaVehicle()->ChassiMotionState, clone->GetRigidBody());
        EXPECT_FLOAT_EQ(clone->GetRigidBody()->GetTransform().GetPosition().y, 3.0f);
    }
    // Created after the successful loads, so the counts below concern the two loads without a
    // body. One message per kind shows that a failing submarine does not also report as a boat.
    NTest::CDiagnostics diagnostics;
    for (bool submarine : {false, true})
    {
        const std::vector<uint8_t> bytes = BoatFile(submarine, false);
        NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
        EXPECT_FALSE(CPfxBuilder::Load(&stream, nullptr));
    }
    EXPECT_EQ(diagnostics.CountContaining("CPfxBoatBuilder::CreateInstance can not create Instance"), 1u);
    EXPECT_EQ(diagnostics.CountContaining("CPfxSubmarineBuilder::CreateInstance can not create Instance"),
              1u);
}
} // namespace NBoatTest
