/*
 * Sweeps a sphere down through two stacked boxes and checks which hit the collector keeps, first
 * with no instance ignored and then with the upper one ignored.
 */
#include "Physics/PfxIgnorePfxCollector.h"

#include "Physics/PhysicsSystem.h"
#include "PhysicsTestSupport.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <vector>

using NPhysicsTest::CTestBoxInstance;

// A sphere swept down through two stacked boxes: the closest hit is the top
// box unless its instance is ignored.
TEST(PfxIgnorePfxCollector, KeepsTheClosestHitPastTheIgnoredInstance)
{
    CPhysicsSystem system;
    auto top = MakePfxInstance<CTestBoxInstance>(system, 0.0f, 4.0f, 0.0f, 0.0f);
    auto bottom = MakePfxInstance<CTestBoxInstance>(system, 0.0f, 1.0f, 0.0f, 0.0f);
    top->AddToWorld();
    bottom->AddToWorld();
    // The casts give both entries one type, which the braced list needs.
    for (const IPfxInstance* ignore :
         {static_cast<const IPfxInstance*>(nullptr), static_cast<const IPfxInstance*>(top.get())})
    {
        // A new collector for each pass, so that the first pass's hit cannot count in the second.
        CPfxIgnorePfxCollector collector(ignore);
        std::vector<NPlatform::SPhysicsStartContact> contacts;
        EXPECT_TRUE(
            system.GetWorld().CollideSphere({0, 10, 0}, {0, -5, 0}, 0.25f, 0, 0.01f, contacts, collector));
        ASSERT_TRUE(collector.HasHit());
        const NPlatform::CPhysicsObject* expected = ignore ? bottom->GetBody().get() : top->GetBody().get();
        EXPECT_EQ(collector.GetHit().object, expected);
        // The contact lies on the box's upper face, half a unit above its centre: 4.5 for the top
        // box, 1.5 for the bottom one.
        EXPECT_NEAR(collector.GetHit().position.y, ignore ? 1.5f : 4.5f, 0.02f);
    }
}
