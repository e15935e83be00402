/*
 * Exercises vehicle damage, world membership, entering and leaving, and the reading of AI
 * settings. The fixture builds a vehicle from a one-box chassis with a chosen number of damage
 * zones and registers an owner that records zone reports. Damage arrives either by kind, which
 * picks a zone and lowers its health, or as a hit, whose leaf shape decides between a zone's hit
 * points and the breakable parts. The tests then compare the recorded reports with the state of
 * the zones and parts.
 */
#include "Physics/PfxVehicle.h"

#include "Physics/PfxPhantom.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "Physics/VehicleSetup.h"
#include "PhysicsTestSupport.h"
#include "TestSupport/Diagnostics.h"
#include "platform/Physics/PhysicsObjects.h"

#include <gtest/gtest.h>

using NPhysicsTest::At;

namespace NVehicleTest
{
using NPlatform::CPhysicsBody;
using NPlatform::CPhysicsShape;

// Only the zone reports matter here; the two part calls return 0 and build nothing.
class CZoneOwner final : public IPfxPartOwner
{
public:
    intptr_t SetupPartGraphics(const std::string*, uint32_t, const CMatrix4f&, intptr_t) override { return 0; }
    intptr_t SpawnPart(uint32_t, const std::string&, const std::string&, const CMatrix4f&,
                       std::shared_ptr<IPfxInstance>&, intptr_t) override
    {
        return 0;
    }
    void OnZoneDestroyed(int32_t zone) override { destroyed.push_back(zone); }
    void OnZoneDamaged(int32_t zone, float level) override { damaged.emplace_back(zone, level); }

    std::vector<int32_t> destroyed;
    std::vector<std::pair<int32_t, float>> damaged;
};

class CCountingVehicle final : public CPfxVehicle
{
public:
    using CPfxVehicle::CPfxVehicle;
    // Does not call the base version, so a report that still reaches the owner does not depend on
    // this method passing it on.
    void OnZoneDestroyed(int32_t zone) override { ownDestroyed.push_back(zone); }
    std::vector<int32_t> ownDestroyed;
};

class Vehicle : public testing::Test
{
protected:
    // Zones are spheres of radius 0.4 one unit apart along x. With zones at 0 both arrays are
    // empty, so their data pointers must not be read. The vehicle starts outside the world.
    std::shared_ptr<CCountingVehicle> Make(int zones)
    {
        chassisBox = CPhysicsShape::CreateBox({1.0f, 0.5f, 2.0f});
        auto chassis = CPhysicsBody::Create(CPhysicsShape::CreateList({{chassisBox, At(0, 0, 0), 0}}), 1000.0f,
                                            At(0, 5, 0), NPlatform::EMotionType::Dynamic);
        auto vehicle = MakePfxInstance<CCountingVehicle>(system, chassis, nullptr);
        std::vector<CVector3f> centres;
        std::vector<float> radii;
        for (int i = 0; i < zones; ++i)
        {
            centres.emplace_back(float(i), 0.0f, 0.0f);
            radii.push_back(0.4f);
        }
        vehicle->CreateDamageZones(zones, centres.data(), radii.data());
        // A plain pointer to the fixture's member, which outlives the vehicles made inside the
        // tests.
        vehicle->SetPartOwner(&owner);
        return vehicle;
    }

    CPhysicsSystem system;
    CZoneOwner owner;
    // Kept so that a test can name the chassis leaf as the shape a ray hit.
    std::shared_ptr<CPhysicsShape> chassisBox;
};

TEST_F(Vehicle, DamageKindsPickTheirZoneByTheZoneCount)
{
    struct SCase
    {
        int zones;
        int32_t expected[4]; // for kinds 0..3
    };
    // With two zones, kinds 1 to 3 fall together on zone 1. With three, kinds 0 and 1 share zone 0
    // and the rest move down by one.
    const SCase cases[] = {{4, {0, 1, 2, 3}}, {2, {0, 1, 1, 1}}, {3, {0, 0, 1, 2}}};
    for (const SCase& c : cases)
        for (int32_t kind = 0; kind < 4; ++kind)
        {
            // A new vehicle for each kind, so earlier damage does not count. 600 exceeds a zone's
            // health of 500, which makes sure there is a report.
            auto vehicle = Make(c.zones);
            vehicle->ApplyDamage(kind, 600);
            ASSERT_EQ(owner.damaged.size(), 1u) << c.zones << " zones, kind " << kind;
            EXPECT_EQ(owner.damaged[0].first, c.expected[kind]) << c.zones << " zones, kind " << kind;
            // The owner is shared by the vehicles of this test, so old reports would spoil the
            // next size check.
            owner.damaged.clear();
        }
}

TEST_F(Vehicle, AOneZoneVehicleIgnoresKindsThatPickASecondZone)
{
    auto vehicle = Make(1);
    NTest::CDiagnostics diagnostics;
    vehicle->ApplyDamage(2, 600);
    vehicle->ApplyDamage(3, 600);
    EXPECT_TRUE(owner.damaged.empty());
    EXPECT_EQ(vehicle->GetZones()[0].health, 500);
    // Each ignored call leaves one diagnostic line instead of failing silently.
    EXPECT_EQ(diagnostics.Lines().size(), 2u);
    vehicle->ApplyDamage(0, 600);
    // 500 - 600 is held at 0.
    EXPECT_EQ(vehicle->GetZones()[0].health, 0);
}

TEST_F(Vehicle, ZoneHealthReportsFromHalfOnAndOnceAtZero)
{
    auto vehicle = Make(4);
    vehicle->ApplyDamage(0, 200);
    // 300 of 500 is left, still above half, so nothing is reported.
    EXPECT_TRUE(owner.damaged.empty());
    vehicle->ApplyDamage(0, 100);
    ASSERT_EQ(owner.damaged.size(), 1u);
    // The level runs from 0 at half health to 1 at none: with 200 left it is (250 - 200) / 250 =
    // 0.2.
    EXPECT_FLOAT_EQ(owner.damaged[0].second, 0.2f);
    vehicle->ApplyDamage(0, 300);
    ASSERT_EQ(owner.damaged.size(), 2u);
    EXPECT_FLOAT_EQ(owner.damaged[1].second, 1.0f);
    EXPECT_EQ(vehicle->GetZones()[0].health, 0);
    vehicle->ApplyDamage(0, 300);
    // The zone was already at zero, so more damage adds no report.
    EXPECT_EQ(owner.damaged.size(), 2u);
}

TEST_F(Vehicle, HitsOnAZoneDestroyItOnceAndHitsElsewhereReachTheParts)
{
    auto vehicle = Make(4);
    SPfxRayResult onZone;
    // A hit is matched to its zone by the leaf shape's address, so the test uses the very shape of
    // zone 2's phantom.
    onZone.hitLeaf = vehicle->GetZones()[2].phantom->GetGhost()->GetShape().get();
    vehicle->OnHit(0, &onZone, 30, false);
    // Zone hits use the third argument: 80 - 30 = 50. The first argument is 0 here and plays no
    // part.
    EXPECT_EQ(vehicle->GetZones()[2].hitPoints, 50);
    EXPECT_TRUE(owner.destroyed.empty());
    // Goes from 50 to 20 and then to 0, with two more hits on a zone already destroyed, which must
    // not report again.
    for (int i = 0; i < 4; ++i)
        vehicle->OnHit(0, &onZone, 30, false);
    EXPECT_EQ(vehicle->GetZones()[2].hitPoints, 0);
    EXPECT_EQ(owner.destroyed, std::vector<int32_t>{2});
    EXPECT_EQ(vehicle->ownDestroyed, std::vector<int32_t>{2});

    auto desc = std::make_shared<SPfxPartDesc>();
    desc->partId = 9;
    desc->shouldBreak = true;
    SPfxPart part;
    part.health = 100;
    part.desc = desc;
    vehicle->SetParts({part}, {});
    SPfxRayResult onChassis;
    onChassis.hitLeaf = chassisBox.get();
    vehicle->OnHit(25, &onChassis, 30, false);
    // Hits outside the zones use the first argument instead: 100 - 25 = 75.
    EXPECT_EQ(vehicle->GetParts()[0].health, 75);
    vehicle->SetDamageEnabled(false);
    vehicle->OnHit(25, &onChassis, 30, false);
    EXPECT_EQ(vehicle->GetParts()[0].health, 75);
}

TEST_F(Vehicle, EnteringAndLeavingTheWorldKeepsTheCounts)
{
    auto vehicle = Make(2);
    EXPECT_TRUE(vehicle->IsOfType(E_PFX_VEHICLE) && vehicle->IsOfType(E_PFX_BREAKABLE));
    // IsOfType accepts both kinds, while GetType names just one, so a check for a vehicle has to
    // go through IsOfType.
    EXPECT_EQ(vehicle->GetType(), E_PFX_BREAKABLE);
    EXPECT_FLOAT_EQ(vehicle->GetKindScalar(), 4000.0f);
    vehicle->RemoveFromWorld(); // not in the world: no count moves
    EXPECT_EQ(system.VehicleCount().load(), 0);
    vehicle->AddToWorld();
    // Entering again must not count the vehicle or its body twice.
    vehicle->AddToWorld();
    EXPECT_EQ(system.VehicleCount().load(), 1);
    EXPECT_EQ(system.DynamicBodyCount().load(), 1);
    // The zone phantoms enter and leave together with the vehicle.
    EXPECT_TRUE(vehicle->GetZones()[1].phantom->GetGhost()->IsInWorld());
    vehicle->RemoveFromWorld();
    EXPECT_EQ(system.VehicleCount().load(), 0);
    EXPECT_EQ(system.DynamicBodyCount().load(), 0);
    EXPECT_FALSE(vehicle->GetZones()[1].phantom->GetGhost()->IsInWorld());
}

TEST_F(Vehicle, EnteringTwiceWarnsOnceAndKeepsTheBodyAwake)
{
    auto vehicle = Make(0);
    NTest::CDiagnostics diagnostics;
    vehicle->OnEnter();
    // The repeated call leaves the state as it is and writes the one warning.
    vehicle->OnEnter();
    EXPECT_TRUE(vehicle->GetRigidBody()->NeverSleeps());
    ASSERT_EQ(diagnostics.Lines().size(), 1u);
    EXPECT_NE(diagnostics.Text().find("CPfxVehicle::OnEnter()"), std::string::npos);
    vehicle->OnExit();
    EXPECT_FALSE(vehicle->GetRigidBody()->NeverSleeps());
    // Leaving without having entered warns as well.
    vehicle->OnExit();
    EXPECT_NE(diagnostics.Text().find("CPfxVehicle::OnExit()"), std::string::npos);
}

TEST_F(Vehicle, TheAiModuleOverwritesOnlyTheKeysItHas)
{
    auto vehicle = Make(0);
    CPropertyContainer setup;
    // Sets a single key, so the other values checked below must come from the defaults in
    // pfxAiData.
    setup.CreateChild(CPropertyContainer::MakeKey("CAiModule")).SetFloat(CPropertyContainer::MakeKey("acc_i"), 0.5f);
    // Must return without touching anything while no AI data is set.
    vehicle->ReadAiModule(setup); // no AI data: nothing to fill
    vehicle->SetAiData(std::make_shared<pfxAiData>());
    vehicle->ReadAiModule(setup);
    const pfxAiData& data = *vehicle->GetAiData();
    EXPECT_FLOAT_EQ(data.acceleration.i, 0.5f);
    // Even a neighbour in the same group keeps its default when its key is absent.
    EXPECT_FLOAT_EQ(data.acceleration.p, 0.2f);
    EXPECT_FLOAT_EQ(data.turning.p, 1.95f);
    EXPECT_FLOAT_EQ(data.speed.forward, 50.0f);
    EXPECT_FLOAT_EQ(data.stopping.d, 0.05f);
}
} // namespace NVehicleTest
