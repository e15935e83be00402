/*
 * Checks how bodies float and how boats are driven, from the arithmetic of one sphere cut by the
 * water up to whole vehicles rebuilt from stored records. The fixture gives a physics system a
 * flat sea; a test then attaches a model of sample spheres to a box and either calls Apply by hand
 * or adds the pair to the world and steps it. With a single sphere at the body's origin, the
 * body's height is also the sphere's, so expected values can be worked out on paper. Apply changes
 * the mass of the body as well as its velocity, and thrust depends on the submerged volume it
 * leaves behind, so the order of calls matters. The record tests write objects that link to each
 * other by index, read them back and expect a link of the wrong kind to be refused.
 */
#include "Physics/PfxBoyancy.h"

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
using NPlatform::CPhysicsBody;
using NPlatform::CPhysicsShape;
using NPlatform::SPhysicsVector;

namespace NBoyancyTest
{
constexpr float kFrame = 1.0f / 60.0f;

// The water has the same height everywhere, so x and z are ignored. Tests write level directly,
// and the next query sees the new value.
class CFlatSea final : public CPhysicsSystem::IPfxSea
{
public:
    float GetSeaLevel() const override { return level; }
    float GetWaterHeight(float, float) const override { return level; }
    float level = 0.0f;
};

// The box sizes are half extents, so this is a cube of side 1 centred at (0, y, 0). It is not
// added to a world; callers that step it must do that through their own object.
std::shared_ptr<CPhysicsBody> MakeBox(float mass, float y, NPlatform::EMotionType motion = NPlatform::EMotionType::Dynamic)
{
    return CPhysicsBody::Create(CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}), mass, At(0, y, 0), motion);
}

// The only sphere sits at the local origin, so turning the body does not change how much of it is
// under water, and its centre height is simply the body's y.
std::shared_ptr<hkBoyancy> OneSphere(float boyancy, float drag, float radius = 1.0f)
{
    hkBoyancyCinfo info;
    info.sphereRadius = radius;
    info.boyancy = boyancy;
    info.drag = drag;
    info.spheres = {CVector3f()};
    return std::make_shared<hkBoyancy>(info);
}

// The system keeps a pointer to the sea, not a copy. Members are destroyed in reverse order, so
// sea goes before system; TearDown takes the pointer back while both still exist.
class Boyancy : public testing::Test
{
protected:
    void SetUp() override { system.SetSea(&sea); }
    void TearDown() override { system.SetSea(nullptr); }
    // Each kick is waited for before the next, so when this returns the last step is finished and
    // the poses can be read.
    void Step(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            system.KickStep(kFrame);
            system.WaitForStep();
        }
    }

    CPhysicsSystem system;
    CFlatSea sea;
};

// Here d is the height of the sphere's centre above the water, for radius 1. For d = 0.5 the wet
// cap has height h = 0.5: its volume is pi h^2 (3 - h) / 3 = 0.6545 and its centroid lies 3 (2 -
// h)^2 / (4 (3 - h)) = 0.675 from the centre. For d = -0.5 the same cap is dry, which leaves
// 4.18879 - 0.6545 = 3.5343 under water.
TEST(BoyancySphere, CutsOfOneSphereByTheWaterLine)
{
    struct SCase
    {
        float d, volume, area, lift;
    };
    const float pi = 3.1415927f;
    const SCase cases[] = {
        {1.0f, 0.0f, 0.0f, 0.0f},             // touching from above: dry
        {0.5f, 0.6545f, 0.6142f, 0.675f},       // wet cap of height 0.5
        {0.0f, 2.0944f, pi / 2.0f, 0.375f},    // centre on the surface
        {-0.5f, 3.5343f, 0.6142f, 0.675f},      // dry cap of height 0.5 taken off the whole
        {-1.5f, 4.18879f, pi, 0.0f},           // under
    };
    for (const SCase& c : cases)
    {
        const hkBoyancy::SSphereCut cut = hkBoyancy::CutSphere(1.0f, c.d);
        EXPECT_NEAR(cut.volume, c.volume, 1e-3f) << c.d;
        EXPECT_NEAR(cut.area, c.area, 1e-3f) << c.d;
        EXPECT_NEAR(cut.liftHeight, c.lift, 1e-3f) << c.d;
    }
}

TEST_F(Boyancy, CentreOnTheSurfaceLiftsByHalfASphereAboveTheCentre)
{
    // Outside a world the impulse acts at once: lift x dt over the body's own mass.
    auto body = MakeBox(1000.0f, 0.0f);
    auto model = OneSphere(1.0f, 0.0f);
    model->Attach(body.get());
    model->Apply(system, 0.01f);
    EXPECT_NEAR(model->GetVolume(), 2.0944f, 1e-3f);
    EXPECT_TRUE(model->IsInWater());
    // Volume times water density 1000, gravity and time gives the impulse; divided by the body's
    // own 1000 it is about 0.206 m/s.
    const float lift = 2.0944f * 1000.0f * 9.82f * 0.01f / 1000.0f;
    // The submerged volume also adds mass, 1100 per unit of volume. That is 2303.8 here, so
    // momentum is spread over 3303.8 instead of 1000 and the speed falls to 0.303 of the lift
    // value, about 0.062 m/s.
    const float ratio = 1000.0f / (1000.0f + 2.0944f * 1100.0f);
    EXPECT_NEAR(body->GetLinearVelocity().y, lift * ratio, 1e-3f);
    EXPECT_NEAR(body->GetMass(), 1000.0f + 2.0944f * 1100.0f, 0.5f);
    EXPECT_NEAR(model->GetCurrentTime(), 0.01f, 1e-6f);
}

// Counts what the physics layer draws through its debugger.
class CCountingDebugger final : public CPhysicsSystem::IPfxDebugger
{
public:
    explicit CCountingDebugger(int& crosses) : m_crosses(crosses) {}
    void DrawTransform(const CMatrix4f&, float) override {}
    void DrawLine(const CVector3f&, const CVector3f&, uint32_t, uint32_t) override {}
    void DrawWhiteLine(const CVector3f&, const CVector3f&) override {}
    void DrawBox(const CVector3f&, const CVector3f&, uint32_t) override {}
    void DrawCross(const CVector3f&, float, uint32_t) override { ++m_crosses; }
    // Nothing is culled, so a count that stays at zero can't be blamed on visibility.
    bool IsVisible(const CAABB&) const override { return true; }

private:
    // The system takes ownership of the debugger, so the count lives in the test, where it can
    // still be read. The referenced int has to be alive whenever something is drawn.
    int& m_crosses;
};

// The sample spheres are drawn only while the debug display is on; a
// debugger installed for the phantoms' debug view draws nothing of them
// during play.
TEST_F(Boyancy, SpheresAreDrawnOnlyWhileTheDebugDisplayIsOn)
{
    int crosses = 0;
    system.SetDebugger(std::make_unique<CCountingDebugger>(crosses));
    auto body = MakeBox(1000.0f, 0.0f);
    auto model = OneSphere(1.0f, 0.0f);
    model->Attach(body.get());
    model->Apply(system, 0.01f);
    // A debugger is installed but the display is off, so the first Apply adds nothing. With the
    // display on, the model's one sphere gives one cross, and after switching off the count stays
    // at 1.
    EXPECT_EQ(crosses, 0);
    system.SetDebugDisplay(true);
    model->Apply(system, 0.01f);
    EXPECT_EQ(crosses, 1);
    system.SetDebugDisplay(false);
    model->Apply(system, 0.01f);
    EXPECT_EQ(crosses, 1);
}

TEST_F(Boyancy, EnteringTheWaterSlowsTheFallAndLeavingItNeverSpeedsItUp)
{
    // At y = -3 a sphere of radius 1 is wholly under sea level 0, so its full volume of 4.18879
    // counts.
    auto body = MakeBox(100.0f, -3.0f);
    const SPhysicsVector inertia = body->GetLocalInertia();
    auto model = OneSphere(0.0f, 0.0f); // no lift, no drag: only the mass
    model->Attach(body.get());
    body->SetLinearVelocity({0.0f, -2.0f, 0.0f});
    model->Apply(system, kFrame);
    // Added water brings the mass to 100 + 4607.7 = 4707.7. Momentum is kept, so -2 m/s drops to
    // about -0.042 m/s, and the inertia grows by the same factor of 47.
    const float wet = 100.0f + 4.18879f * 1100.0f;
    EXPECT_NEAR(body->GetMass(), wet, 0.5f);
    EXPECT_NEAR(body->GetLinearVelocity().y, -2.0f * 100.0f / wet, 1e-4f);
    EXPECT_NEAR(body->GetLocalInertia().x, inertia.x * wet / 100.0f, 1e-2f);

    // Five units up the sphere is dry, so mass and inertia must return to their own values. The
    // speed must stay at 1: keeping momentum in this direction too would multiply it by 47 and
    // throw the body out of the water.
    body->SetPosition({0.0f, 5.0f, 0.0f});
    body->SetLinearVelocity({0.0f, 1.0f, 0.0f});
    model->Apply(system, kFrame);
    EXPECT_FALSE(model->IsInWater());
    EXPECT_FLOAT_EQ(body->GetMass(), 100.0f);
    EXPECT_NEAR(body->GetLocalInertia().x, inertia.x, 1e-4f);
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().y, 1.0f);
}

TEST_F(Boyancy, FloatingCrateSettlesAtTheDepthItsSphereGivesAndClonesFloatAlike)
{
    // Weight of body and added water against the lift: V (1000 B - 1100) = m.
    const float mass = 200.0f, strength = 2.0f;
    // 200 / (2000 - 1100) = 0.2222. The divisor is positive only while strength is above 1.1;
    // below that the added water weighs more than the lift carries and no floating depth exists.
    const float volume = mass / (1000.0f * strength - 1100.0f);
    float lo = -1.0f, hi = 1.0f; // the centre's height that displaces that volume
    // Bisection: the submerged volume shrinks as the centre rises, so too much volume means the
    // answer is higher and lo moves up. It ends near 0.72, which leaves a wet cap about 0.28 high.
    for (int i = 0; i < 60; ++i)
    {
        const float mid = 0.5f * (lo + hi);
        (hkBoyancy::CutSphere(1.0f, mid).volume > volume ? lo : hi) = mid;
    }
    // A level other than zero makes the final height, about 0.3 + 0.72 = 1.02, depend on the sea
    // being asked for it.
    sea.level = 0.3f;
    auto body = MakeBox(mass, 2.0f);
    body->SetDamping(0.0f, 0.5f);
    hkFloatingRigidBody crate(system, body, OneSphere(strength, 2.0f));
    EXPECT_FALSE(crate.GetAction().IsInWorld());
    crate.AddToWorld(system.GetWorld());
    EXPECT_TRUE(crate.GetAction().IsInWorld());
    // 1200 frames are 20 seconds, time for the bobbing to die down under the drag of 2 before the
    // height is compared.
    Step(1200);
    EXPECT_NEAR(body->GetTransform().GetPosition().y, sea.level + lo, 0.02f);

    crate.RemoveFromWorld();
    EXPECT_FALSE(crate.GetAction().IsInWorld());
    auto copy = crate.Clone();
    // The clone needs a model of its own, attached to its own body. Sharing one would let two
    // bodies change the mass and submerged state held for a single body.
    EXPECT_NE(copy->GetBoyancyComponent(), crate.GetBoyancyComponent());
    EXPECT_EQ(copy->GetBoyancyComponent()->GetFloatingBody(), copy->GetBody().get());
    EXPECT_FLOAT_EQ(copy->GetBody()->GetMass(), mass); // not the mass the water added to
    copy->GetBody()->SetPosition({0.0f, 1.5f, 0.0f});
    copy->AddToWorld(system.GetWorld());
    Step(1200);
    EXPECT_NEAR(copy->GetBody()->GetTransform().GetPosition().y, sea.level + lo, 0.02f);
    copy->RemoveFromWorld();
}

TEST_F(Boyancy, KeyframedBodyIsNeverPushed)
{
    auto body = MakeBox(100.0f, -2.0f, NPlatform::EMotionType::Keyframed);
    auto model = OneSphere(1.0f, 1.0f);
    hkFloatingRigidBody floating(system, body, model);
    floating.AddToWorld(system.GetWorld());
    Step(5);
    // The sphere is fully under water at y = -2, so dryness can't explain the result: the model's
    // clock still reads zero after five steps because no Apply advanced it.
    EXPECT_EQ(model->GetCurrentTime(), 0.0f);
    floating.RemoveFromWorld();
}

TEST(BoatBoyancyModel, HullSpheresFromTheDimensions)
{
    pfxBoatBoyancyModelCinfo info;
    info.sphereRadius = 0.5f;
    info.padding = 1.0f;
    info.length = 4.0f;
    info.width = 1.0f;
    info.height = 1.0f;
    pfxBoatBoyancyModel model(info);
    ASSERT_EQ(model.GetSpheres().size(), 4u); // kL = 3: one layer, one column, four rows
    for (size_t k = 0; k < 4; ++k)
    {
        // The rows run from half the length at one end to half at the other, 4 / 3 apart: z = 2,
        // 0.667, -0.667 and -2.
        EXPECT_FLOAT_EQ(model.GetSpheres()[k].x, 0.0f);
        EXPECT_NEAR(model.GetSpheres()[k].z, 2.0f - 1.3333f * float(k), 1e-3f);
    }
    EXPECT_EQ(model.GetModifier(), 0.0f);

    // The clone regenerates the same hull.
    auto clone = std::static_pointer_cast<pfxBoatBoyancyModel>(model.Clone());
    ASSERT_EQ(clone->GetSpheres().size(), 4u);
    EXPECT_FLOAT_EQ(clone->GetSpheres()[3].z, model.GetSpheres()[3].z);

    // A wider, taller hull narrowed below and shortened at the stern.
    info.width = 3.0f;
    info.height = 2.0f;
    info.padding = 2.0f;
    info.frontLeaning = 0.5f;
    info.sideNarrowing = 0.5f;
    pfxBoatBoyancyModel wide(info);
    // Only broad properties are checked for this shape: more spheres than before, the first one at
    // y = 0, and the first leading the second in z by less than 1.0, where the plain hull had
    // 1.3333.
    EXPECT_GT(wide.GetSpheres().size(), 4u);
    EXPECT_FLOAT_EQ(wide.GetSpheres().front().y, 0.0f);
    EXPECT_LT(wide.GetSpheres().front().z - wide.GetSpheres()[1].z, 1.0f);
}

TEST(BoatBoyancyModel, HullsThatCannotBeFilledHaveNoSpheresAndSaySo)
{
    struct SCase
    {
        float radius, padding, length;
    };
    // Zero padding, negative padding, a length no greater than the sphere's diameter, and a zero
    // radius. Each must leave an empty hull and exactly one message, instead of dividing by zero
    // or failing silently.
    const SCase cases[] = {{0.5f, 0.0f, 4.0f}, {0.5f, -1.0f, 4.0f}, {0.5f, 1.0f, 1.0f}, {0.0f, 1.0f, 4.0f}};
    for (const SCase& c : cases)
    {
        // A new collector for each case ties the count of one to this hull alone.
        NTest::CDiagnostics diagnostics;
        pfxBoatBoyancyModelCinfo info;
        info.sphereRadius = c.radius;
        info.padding = c.padding;
        info.length = c.length;
        info.width = 2.0f;
        pfxBoatBoyancyModel model(info);
        EXPECT_TRUE(model.GetSpheres().empty());
        EXPECT_EQ(diagnostics.CountContaining("pfxBoatBoyancyModel"), 1u);
    }
}

TEST(BoatEngine, RudderLiftCurve)
{
    // The lift takes the sign of the angle, given in degrees. It is 0.114 per degree at 4, and it
    // is zero both at 180 and past the half turn at -200.
    const std::pair<float, float> cases[] = {{0.0f, 0.0f},   {4.0f, 0.456f},  {-10.0f, -0.857f}, {22.0f, 0.96f},
                                             {90.0f, 0.8f}, {180.0f, 0.0f}, {-200.0f, 0.0f}};
    for (const auto& [alpha, lift] : cases)
        EXPECT_NEAR(pfxBoatEngine::RudderLiftCurve(alpha), lift, 1e-4f) << alpha;
}

TEST_F(Boyancy, EngineSteersLessAtSpeedAndItsRudderNeedsFlow)
{
    pfxSeaVehicle boat(system);
    boat.ChassiMotionState = MakeBox(1000.0f, 0.0f);
    boat.ChassiMass = 1000.0f;
    boat.BoyancyComponent = OneSphere(2.0f, 0.0f);
    boat.EngineComponent = std::make_shared<pfxBoatEngine>();
    // Init comes after the parts are set, because it links the engine to this vehicle and puts the
    // chassis mass and inertia on the body. The expected 10000 about y is the mass of 1000 times a
    // factor of 10.
    boat.Init();
    pfxBoatEngine& engine = *boat.EngineComponent;
    EXPECT_EQ(engine.GetOwner(), &boat);
    EXPECT_FLOAT_EQ(boat.ChassiMotionState->GetLocalInertia().y, 10000.0f);
    engine.MaxPropAngle = 0.5f;
    boat.ChassiMotionState->SetLinearVelocity({0.0f, 0.0f, -40.0f});
    engine.SetSteering(1.0f);
    // Forward is -z. At speed 40 full steering gives only a quarter of MaxPropAngle, 0.5 / 4 =
    // 0.125; at speed 10 the whole 0.5 is available, with the sign of the steering.
    EXPECT_NEAR(engine.PropAngle, 0.125f, 1e-6f);
    boat.ChassiMotionState->SetLinearVelocity({0.0f, 0.0f, -10.0f});
    engine.SetSteering(-1.0f);
    EXPECT_FLOAT_EQ(engine.PropAngle, -0.5f);

    // The rudder force stops below 0.5 m/s and never passes the cap x the curve.
    engine.TurnForce = 1.0e6f;
    engine.MaxTurnForce = 100.0f;
    engine.PropAngle = 0.2f;
    const std::pair<float, float> speeds[] = {{0.49f, 0.0f}, {5.0f, 100.0f * 1.144f / 1000.0f}};
    for (const auto& [speed, limit] : speeds)
    {
        boat.ChassiMotionState->SetLinearVelocity({0.0f, 0.0f, -speed});
        // Spin left from an earlier pass would otherwise carry over into this one.
        boat.ChassiMotionState->SetAngularVelocity({0.0f, 0.0f, 0.0f});
        engine.ApplyEngine(boat.ChassiMotionState->GetTransform(), 1.0f);
        const SPhysicsVector v = boat.ChassiMotionState->GetLinearVelocity();
        // The boat started at z = -speed, so adding speed back leaves only what the engine
        // changed, in whatever direction it pushed.
        const float change = std::hypot(v.x, v.y, v.z + speed);
        EXPECT_LE(change, limit + 1e-4f) << speed;
        // An upper bound alone would also pass if the engine did nothing, so the faster case must
        // show some push.
        if (limit > 0.0f)
        {
            EXPECT_GT(change, 0.0f);
        }
    }
}

TEST_F(Boyancy, ThrustNeedsWaterUnderTheHullAndAnUprightBoat)
{
    pfxSeaVehicle boat(system);
    boat.ChassiMotionState = MakeBox(1000.0f, -0.2f);
    boat.ChassiMass = 1000.0f;
    // Without lift or drag the model still measures the submerged volume, which is all the engine
    // needs from it here.
    boat.BoyancyComponent = OneSphere(0.0f, 0.0f);
    boat.EngineComponent = std::make_shared<pfxBoatEngine>();
    boat.Init();
    boat.EngineComponent->Acceleration = 1000.0f;
    boat.EngineComponent->PropulsionDisplacementLimit = 0.5f;
    struct SCase
    {
        float y;
        bool onSide;
        bool pushed;
    };
    // At y = 5 the volume is zero; at -0.2 it is about 2.71 of 4.19, well over the limit of 0.5.
    // The third case is just as wet, since the sphere is at the centre, so only the roll can stop
    // the thrust.
    const SCase cases[] = {{5.0f, false, false}, {-0.2f, false, true}, {-0.2f, true, false}};
    for (const SCase& c : cases)
    {
        NPlatform::SPhysicsTransform t = At(0, c.y, 0);
        if (c.onSide) // rolled by 90 degrees about z
        {
            t.m[0] = 0, t.m[1] = 1, t.m[4] = -1, t.m[5] = 0;
        }
        boat.ChassiMotionState->SetTransform(t);
        boat.ChassiMotionState->SetLinearVelocity({0.0f, 0.0f, 0.0f});
        // This has to run before the engine, which would otherwise work from the volume of the
        // previous case's pose.
        boat.BoyancyComponent->Apply(system, kFrame); // the submerged volume of this pose
        // Apply may have changed the velocity, so it is cleared again and whatever z speed remains
        // comes from the engine.
        boat.ChassiMotionState->SetLinearVelocity({0.0f, 0.0f, 0.0f});
        boat.EngineComponent->Apply(1.0f);
        const SPhysicsVector v = boat.ChassiMotionState->GetLinearVelocity();
        EXPECT_EQ(std::fabs(v.z) > 0.1f, c.pushed) << c.y << " " << c.onSide;
    }
}

TEST_F(Boyancy, SeaVehicleCopyOwnsItsPartsAndHorizontalLockKeepsOnlyTheFall)
{
    pfxSeaVehicle boat(system);
    boat.ChassiMotionState = MakeBox(1000.0f, 3.0f);
    boat.ChassiMass = 800.0f;
    boat.UnitInertiaRollFactor = 2.0f;
    boat.FrontArea = 2.0f;
    boat.Drag = 0.5f;
    pfxBoatBoyancyModelCinfo info;
    info.sphereRadius = 0.5f;
    info.padding = 1.0f;
    info.length = 4.0f;
    info.width = 1.0f;
    boat.BoyancyComponent = std::make_shared<pfxBoatBoyancyModel>(info);
    boat.EngineComponent = std::make_shared<pfxBoatEngine>();
    boat.EngineComponent->TurnForce = 7.0f;
    boat.Init();
    // Init replaces the 1000 the box was made with by ChassiMass.
    EXPECT_FLOAT_EQ(boat.ChassiMotionState->GetMass(), 800.0f);

    auto copy = boat.Copy();
    EXPECT_NE(copy->ChassiMotionState, boat.ChassiMotionState);
    EXPECT_NE(copy->EngineComponent, boat.EngineComponent);
    // The copied parts must point back at the copy. An engine or model still linked to the
    // original would act on the wrong boat.
    EXPECT_EQ(copy->EngineComponent->GetOwner(), copy.get());
    EXPECT_FLOAT_EQ(copy->EngineComponent->TurnForce, 7.0f);
    EXPECT_EQ(copy->BoyancyComponent->GetSpheres().size(), 4u);
    EXPECT_EQ(copy->BoyancyComponent->GetFloatingBody(), copy->ChassiMotionState.get());
    // Roll inertia is mass times the factor: 800 * 2 = 1600.
    EXPECT_FLOAT_EQ(copy->ChassiMotionState->GetLocalInertia().z, 1600.0f);
    EXPECT_FALSE(copy->HorizontalLock);

    copy->ChassiMotionState->SetLinearVelocity({10.0f, -1.0f, 0.0f});
    copy->Step(kFrame); // dry: only the air drag
    EXPECT_LT(copy->ChassiMotionState->GetLinearVelocity().x, 10.0f);
    copy->HorizontalLock = true;
    copy->Step(kFrame);
    const SPhysicsVector v = copy->ChassiMotionState->GetLinearVelocity();
    // Exact zeros show that the lock sets x and z outright instead of damping them, while the fall
    // in y is left to go on.
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_NE(v.y, 0.0f);
}

TEST(BoyancyRecord, RoundTripsWithItsHullAndRefusesALinkToAnythingButABody)
{
    SPfxContents contents;
    // Links are positions in this list, so the order counts: shape 0, body 1, buoyancy record 2.
    contents.objects.push_back({"hkpBoxShape", SPfxShapeRecord{}});
    SPfxRigidBodyRecord body;
    body.shape = 0;
    contents.objects.push_back({"hkpRigidBody", body});
    SPfxBoyancyRecord boat;
    boat.body = 1;
    boat.boatHull = true;
    boat.sphereRadius = 0.5f;
    boat.spheres = {{1.0f, 2.0f, 3.0f}};
    boat.hull[7] = 0.25f;
    contents.objects.push_back({GetPfxClassName(boat), boat});
    std::string error;
    SPfxContents read;
    // Both byte orders are written and read, and the same result object is used again for the
    // second pass.
    for (const bool big : {false, true})
    {
        const std::vector<uint8_t> bytes = WritePfxPayload(contents, big);
        ASSERT_TRUE(ReadPfxPayload(bytes.data(), bytes.size(), big, read, error)) << error;
        const auto& back = std::get<SPfxBoyancyRecord>(read.objects[2].record);
        EXPECT_TRUE(back.boatHull);
        EXPECT_EQ(back.body, 1u);
        ASSERT_EQ(back.spheres.size(), 1u);
        EXPECT_FLOAT_EQ(back.spheres[0].z, 3.0f);
        EXPECT_FLOAT_EQ(back.hull[7], 0.25f);
    }
    // Index 0 exists, so a range check would accept it; the refusal has to come from the kind of
    // object found there.
    std::get<SPfxBoyancyRecord>(contents.objects[2].record).body = 0; // a shape
    const std::vector<uint8_t> bytes = WritePfxPayload(contents, false);
    EXPECT_FALSE(ReadPfxPayload(bytes.data(), bytes.size(), false, read, error));
}
TEST_F(Boyancy, SeaVehicleFromItsStoredRecords)
{
    pfxBoatEngine engine;
    engine.TurnForce = 3.0f;
    engine.EngineAxis = CVector3f(0.0f, 0.0f, 1.0f);
    engine.LeanLimit = 0.7f;
    pfxBoatBoyancyModelCinfo hull;
    hull.sphereRadius = 0.5f;
    hull.padding = 1.0f;
    hull.length = 4.0f;
    hull.width = 1.0f;
    hull.boyancy = 1.5f;
    const pfxBoatBoyancyModel model(hull);

    SPfxContents contents;
    contents.objects.push_back({"hkpBoxShape", SPfxShapeRecord{}});
    SPfxRigidBodyRecord body;
    body.shape = 0;
    contents.objects.push_back({"hkpRigidBody", body});
    // The second argument is the index of the body the record links to. It must match where the
    // body was added above.
    const SPfxBoyancyRecord storedModel = MakeBoyancyRecord(model, 1);
    contents.objects.push_back({GetPfxClassName(storedModel), storedModel});
    const SPfxBoatEngineRecord storedEngine = MakeBoatEngineRecord(engine);
    contents.objects.push_back({GetPfxClassName(storedEngine), storedEngine});
    SPfxSeaVehicleRecord stored;
    stored.boyancy = 2;
    stored.engine = 3;
    stored.chassis = 1;
    stored.chassiMass = 900.0f;
    contents.objects.push_back({GetPfxClassName(stored), stored});
    const std::vector<uint8_t> bytes = WritePfxPayload(contents, false);
    SPfxContents read;
    std::string error;
    ASSERT_TRUE(ReadPfxPayload(bytes.data(), bytes.size(), false, read, error)) << error;

    // The body passed in has a mass of 100, so the 900 checked below can only come from the stored
    // record.
    auto vehicle = BuildPfxSeaVehicle(system, read, std::get<SPfxSeaVehicleRecord>(read.objects[4].record),
                                      MakeBox(100.0f, 0.0f));
    ASSERT_TRUE(vehicle && vehicle->BoyancyComponent && vehicle->EngineComponent);
    EXPECT_EQ(vehicle->BoyancyComponent->GetSpheres().size(), 4u); // regenerated from the hull
    EXPECT_NE(dynamic_cast<pfxBoatBoyancyModel*>(vehicle->BoyancyComponent.get()), nullptr);
    EXPECT_FLOAT_EQ(vehicle->EngineComponent->TurnForce, 3.0f);
    EXPECT_FLOAT_EQ(vehicle->EngineComponent->EngineAxis.z, 1.0f);
    EXPECT_FLOAT_EQ(vehicle->EngineComponent->LeanLimit, 0.7f);
    EXPECT_EQ(vehicle->EngineComponent->GetOwner(), vehicle.get());
    EXPECT_FLOAT_EQ(vehicle->ChassiMotionState->GetMass(), 900.0f);

    // Index 2 is the buoyancy record: within the list, but the wrong kind for an engine link, so
    // the whole read must fail.
    std::get<SPfxSeaVehicleRecord>(contents.objects[4].record).engine = 2; // not an engine
    const std::vector<uint8_t> damaged = WritePfxPayload(contents, false);
    EXPECT_FALSE(ReadPfxPayload(damaged.data(), damaged.size(), false, read, error));
}
} // namespace NBoyancyTest
