/*
 * Checks how the physics system answers rays, sphere sweeps and sea level crossings. The fixture
 * puts one fixed box on a ground plane, and most rays drop from y = 10 over 20 m. The box top at y
 * = 1 then gives the fraction 0.45 and the ground 0.5, so the fraction alone tells which body
 * stopped the ray. The filter tests change the box's filter word, its shape's user word or the
 * collector, and watch the hit move between the two. Apart from the job thread test no step runs,
 * so bodies stay where they were placed.
 */
#include "Physics/PfxGroupFilter.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "PhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using NPhysicsTest::At;
using NPhysicsTest::CTestBoxInstance;

namespace NQueriesTest
{
// A terrain stand-in: a fixed plane at y = 0 whose instance is a height field.
class CTestGroundInstance : public IPfxInstance
{
public:
    explicit CTestGroundInstance(CPhysicsSystem& system)
        : m_system(system),
          m_body(NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreatePlane({0, 1, 0}, 0.0f), 0.0f,
                                                 NPlatform::SPhysicsTransform(),
                                                 NPlatform::EMotionType::Fixed))
    {
        // The body keeps a raw pointer back to this instance, which is how a hit on the plane can
        // be recognised as terrain.
        m_body->SetProperty(kPfxPropertyInstance, static_cast<IPfxInstance*>(this));
        system.GetWorld().Add(m_body);
    }
    ~CTestGroundInstance() override
    {
        // The body is shared and may outlive this object, so the pointer goes before the body
        // leaves the world. Otherwise a holder of the body could still reach a destroyed instance.
        m_body->ClearProperty(kPfxPropertyInstance);
        m_system.GetWorld().Remove(*m_body);
    }
    int32_t GetType() const override { return E_PFX_HEIGHT_FIELD; }
    bool IsOfType(int32_t code) const override { return code == E_PFX_HEIGHT_FIELD; }

private:
    CPhysicsSystem& m_system;
    std::shared_ptr<NPlatform::CPhysicsBody> m_body;
};

struct CSeaAt : CPhysicsSystem::IPfxSea
{
    float level = 200.0f;
    float GetSeaLevel() const override { return level; }
    float GetWaterHeight(float, float) const override { return level; }
};

// The address serves as an identity to compare with. No game object stands behind it, so nothing
// may call through the pointer.
IPfxGameObject* FakeOwner(int& storage) { return reinterpret_cast<IPfxGameObject*>(&storage); }

class PhysicsQueries : public testing::Test
{
protected:
    PhysicsQueries() : ground(system)
    {
        // Mass 0 makes the box fixed. Its centre at 0.5 and half extent of 0.5 make it span y = 0
        // to 1, standing exactly on the ground.
        box = MakePfxInstance<CTestBoxInstance>(system, 0.0f, 0.5f, 0.0f, 0.0f);
        box->SetOwner(FakeOwner(boxOwner));
        box->AddToWorld();
    }

    // Each value set here differs from the one ExpectMiss wants, so a cast that returns false
    // without resetting the result is caught.
    SPfxRayResult Garbage()
    {
        SPfxRayResult r;
        r.fraction = 0.25f;
        r.normal = {9, 9, 9};
        r.shapeKey = 7;
        r.object = FakeOwner(boxOwner);
        return r;
    }

    // On a miss the fraction is 1, the far end of the ray, the normal points up and the shape key
    // is -1.
    static void ExpectMiss(const SPfxRayResult& r)
    {
        EXPECT_EQ(r.object, nullptr);
        EXPECT_EQ(r.normal, CVector3f(0, 1, 0));
        EXPECT_EQ(r.fraction, 1.0f);
        EXPECT_EQ(r.hitShape, nullptr);
        EXPECT_EQ(r.shapeKey, -1);
    }

    // Straight down from 10 m above (x, z) to 10 m below.
    static SPfxRay Down(float x, float z) { return {{x, 10.0f, z}, {0.0f, -1.0f, 0.0f}}; }

    // The order of these members matters. They are destroyed in reverse, so the box and the ground
    // take their bodies out of the world while the system they refer to still exists.
    CPhysicsSystem system;
    CTestGroundInstance ground;
    int boxOwner = 0;
    std::shared_ptr<CTestBoxInstance> box;
};
} // namespace NQueriesTest

using namespace NQueriesTest;

TEST_F(PhysicsQueries, ARayHitsTheClosestBodyAndReportsItsOwner)
{
    SPfxRayResult result;
    ASSERT_TRUE(system.CastRay(Down(0, 0), 0.0f, 20.0f, result, 0, true, nullptr, 0));
    EXPECT_EQ(result.object, FakeOwner(boxOwner));
    // The ray travels from y = 10 to the box top at y = 1, which is 9 of its 20 m.
    EXPECT_NEAR(result.fraction, 9.0f / 20.0f, 1e-4f);
    EXPECT_NEAR(result.normal.y, 1.0f, 1e-4f);
    EXPECT_EQ(result.hitBody, box->GetBody().get());
    EXPECT_EQ(result.hitShape, box->GetBody()->GetShape().get());
    EXPECT_EQ(result.shapeKey, -1);

    // Through the floating origin the same world ray finds the same hit.
    system.ShiftWorldOrigin({150.0f, 0.0f, -150.0f});
    ASSERT_TRUE(system.CastRay(Down(0, 0), 0.0f, 20.0f, result, 0, true, nullptr, 0));
    EXPECT_NEAR(result.fraction, 9.0f / 20.0f, 1e-4f);
}

TEST_F(PhysicsQueries, MissesAndBadRaysGiveTheMissValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const SPfxRay rays[] = {Down(0, 0), Down(0, 0), {{nan, 10.0f, 0.0f}, {0.0f, -1.0f, 0.0f}}, Down(0, 0)};
    // Paired by index with the rays: a ray of no length, one that ends at y = 5 above the box, one
    // with a NaN origin and one with a NaN end.
    const float ends[][2] = {{3.0f, 3.0f}, {0.0f, 5.0f}, {0.0f, 20.0f}, {0.0f, nan}};
    for (size_t i = 0; i < std::size(rays); ++i)
    {
        SPfxRayResult result = Garbage();
        EXPECT_FALSE(system.CastRay(rays[i], ends[i][0], ends[i][1], result, 0, true, nullptr, 0)) << i;
        ExpectMiss(result);
    }
}

TEST_F(PhysicsQueries, LayersGroupsIgnoredInstancesAndMasksLetTheRayPass)
{
    SPfxRayResult result;
    // The ignored instance: the ray goes on to the ground.
    ASSERT_TRUE(system.CastRay(Down(0, 0), 0.0f, 20.0f, result, 0, true, box.get(), 0));
    EXPECT_EQ(result.object, nullptr);
    EXPECT_NEAR(result.fraction, 0.5f, 1e-4f);

    // Its own system group.
    const uint32_t group = system.GetGroupFilter().GetNewSystemGroup();
    // A ray given the same group passes the box and reaches the ground at 0.5. With group 0 the
    // same ray stops at the box again.
    box->GetBody()->SetFilterWord(hkpCustomGroupFilter::CalcFilterInfo(10, group));
    ASSERT_TRUE(system.CastRay(Down(0, 0), 0.0f, 20.0f, result, 0, true, nullptr, group));
    EXPECT_NEAR(result.fraction, 0.5f, 1e-4f);
    ASSERT_TRUE(system.CastRay(Down(0, 0), 0.0f, 20.0f, result, 0, true, nullptr, 0));
    EXPECT_NEAR(result.fraction, 0.45f, 1e-4f);

    // Layer 3 meets the full ray but not the solid one.
    box->GetBody()->SetFilterWord(hkpCustomGroupFilter::CalcFilterInfo(3));
    // The flag before the last two arguments picks the ray's kind: true is the full ray, which
    // stops at layer 3, and false the solid one, which passes it.
    ASSERT_TRUE(system.CastRay(Down(0, 0), 0.0f, 20.0f, result, 0, true, nullptr, 0));
    EXPECT_NEAR(result.fraction, 0.45f, 1e-4f);
    ASSERT_TRUE(system.CastRay(Down(0, 0), 0.0f, 20.0f, result, 0, false, nullptr, 0));
    EXPECT_NEAR(result.fraction, 0.5f, 1e-4f);

    // Masks on the shape's user word.
    box->GetBody()->GetShape()->SetUserWord(0x14);
    // The box is still on layer 3, so these casts must keep the full ray for the masks to decide.
    // The user word 0x14 contains bit 0x10, which excludes the box, while requiring 0x14 accepts
    // it.
    CDefaultClosestMaterialRayHitCollector excluding;
    excluding.SetExcludeMask(0x10);
    ASSERT_TRUE(system.CastRay(Down(0, 0), 0.0f, 20.0f, result, 0, true, 0, excluding));
    EXPECT_NEAR(result.fraction, 0.5f, 1e-4f);
    CDefaultClosestMaterialRayHitCollector requiring;
    requiring.SetRequireMask(0x14);
    ASSERT_TRUE(system.CastRay(Down(0, 0), 0.0f, 20.0f, result, 0, true, 0, requiring));
    EXPECT_NEAR(result.fraction, 0.45f, 1e-4f);
}

TEST_F(PhysicsQueries, KindFiltersKeepTerrainOrStaticGeometry)
{
    SPfxRayResult result;
    ASSERT_TRUE(system.CastRayHeightField(Down(0, 0), 0.0f, 20.0f, result));
    EXPECT_NEAR(result.fraction, 0.5f, 1e-4f) << "through the box onto the terrain";
    EXPECT_EQ(result.object, nullptr) << "the terrain has no owner";

    // Hovers with its top at y = 3.5, so an unfiltered ray would stop at 6.5 / 20 = 0.325. Without
    // a step it does not fall.
    auto moving = MakePfxInstance<CTestBoxInstance>(system, 5.0f, 3.0f, 0.0f);
    moving->AddToWorld();
    CStaticAndKeyFramedOnlyRayHitCollector staticOnly;
    ASSERT_TRUE(system.CastRay(Down(5, 0), 0.0f, 20.0f, result, 0, true, 0, staticOnly));
    EXPECT_NEAR(result.fraction, 0.5f, 1e-4f) << "the dynamic box is passed";
    CStaticAndKeyFramedOnlyRayHitCollector fixedToo;
    ASSERT_TRUE(system.CastRay(Down(0, 0), 0.0f, 20.0f, result, 0, true, 0, fixedToo));
    EXPECT_NEAR(result.fraction, 0.45f, 1e-4f) << "the fixed box counts";

    CCharacterOnlyRaycastFilter onlyBox(FakeOwner(boxOwner));
    ASSERT_TRUE(system.CastRay(Down(0, 0), 0.0f, 20.0f, result, 0, true, 0, onlyBox));
    EXPECT_EQ(result.object, FakeOwner(boxOwner));
    // The moving box was given no owner, so a null target matches it. It is hit before the ground,
    // which has no owner either.
    CCharacterOnlyRaycastFilter onlyOther(nullptr);
    ASSERT_TRUE(system.CastRay(Down(5, 0), 0.0f, 20.0f, result, 0, true, 0, onlyOther));
    EXPECT_EQ(result.hitBody, moving->GetBody().get()) << "no owner matches a null target";
}

// The falling box gives the step a moving body while three threads cast at the fixed one. Each
// thread uses its own result and shares only the system and the two atomics. No ASSERT may return
// between starting and joining the threads, because destroying a joinable std::thread ends the
// program.
TEST_F(PhysicsQueries, RaysFromJobThreadsRunBesideTheStep)
{
    auto falling = MakePfxInstance<CTestBoxInstance>(system, 3.0f, 5.0f, 0.0f);
    falling->AddToWorld();
    std::atomic<bool> stop{false};
    std::atomic<int> hits{0};
    std::vector<std::thread> jobs;
    for (int j = 0; j < 3; ++j)
        jobs.emplace_back([&] {
            while (!stop.load())
            {
                SPfxRayResult result;
                hits += system.CastRay(Down(0, 0), 0.0f, 20.0f, result, 0, true, nullptr, 0) ? 1 : 0;
            }
        });
    // Step until the jobs have cast beside the steps for a while (bounded).
    for (int frame = 0; frame < 60 || (hits.load() < 30 && frame < 100000); ++frame)
    {
        system.Update(1.0f / 60.0f);
        system.WaitForStep();
    }
    stop = true;
    for (std::thread& job : jobs)
        job.join();
    EXPECT_GT(hits.load(), 0);
}

TEST(PhysicsSeaLevel, ASegmentCrossingTheSeaLevelAnswersWhere)
{
    CSeaAt sea;
    CPhysicsSystem system;
    system.SetSea(&sea);
    CVector3f out(-1, -1, -1);
    // The height falls from 205 to 195 and meets 200 halfway, so x and z are halved too: 10 gives
    // 5 and 4 gives 2.
    EXPECT_TRUE(system.IntersectSeaLevel({0, 205, 0}, {10, 195, 4}, &out));
    EXPECT_EQ(out, CVector3f(5, 200, 2));
    EXPECT_TRUE(system.IntersectSeaLevel({1, 200, 0}, {2, 200, 0}, &out));
    EXPECT_EQ(out, CVector3f(1, 200, 0)) << "on the level: the first point";
    // A segment that merely ends on the level counts as crossing, and the answer is its end.
    EXPECT_TRUE(system.IntersectSeaLevel({1, 199, 0}, {2, 200, 0}, &out));
    EXPECT_EQ(out, CVector3f(2, 200, 0));
    // A miss must leave the output untouched, so it is set to a value no crossing here would give.
    out = {-1, -1, -1};
    EXPECT_FALSE(system.IntersectSeaLevel({0, 199, 0}, {0, 198, 0}, &out));
    EXPECT_EQ(out, CVector3f(-1, -1, -1));
    EXPECT_TRUE(system.IntersectSeaLevel({0, 205, 0}, {0, 195, 0}, nullptr));

    system.SetSea(nullptr);
    EXPECT_TRUE(system.IntersectSeaLevel({0, 1, 0}, {0, -1, 0}, &out));
    EXPECT_EQ(out, CVector3f(0, 0, 0)) << "without a sea the level is 0";
}

TEST_F(PhysicsQueries, ASphereTouchesOnlyWhenItSinksDeeperThanACentimetre)
{
    struct SCase
    {
        CVector3f start, end;
        bool touches;
        const char* what;
    };
    // The ground plane is at y = 0; the fixed box covers -0.5..0.5 around x = z = 0.
    const SCase cases[] = {
        {{10, 0.495f, 0}, {10, 0.495f, 0}, false, "resting 5 mm deep, no sweep"},
        {{10, 0.48f, 0}, {10, 0.48f, 0}, true, "sunk 2 cm"},
        {{10, 3.0f, 0}, {10, 3.0f, 0}, false, "in the air"},
        {{10, 3.0f, 0}, {10, 0.0f, 0}, true, "swept into the ground"},
        {{-5, 0.7f, 0}, {5, 0.7f, 0}, true, "swept through the box"},
        {{-5, 2.0f, 0}, {5, 2.0f, 0}, false, "swept above everything"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(system.CollideSphere(c.start, c.end, 0.5f, true, true), c.touches) << c.what;
    EXPECT_EQ(system.GetWorld().GetObjectCount(), 2u) << "the sphere never entered the world";
    EXPECT_FALSE(system.CollideSphere({0, 3, 0}, {0, 3, 0}, 0.0f, true, true)) << "no radius";
}

TEST_F(PhysicsQueries, SphereLayersFollowTheTwoChoices)
{
    // Layer 3 is met by layer 5 and 28 but ignored by 9 and 27.
    box->GetBody()->SetFilterWord(hkpCustomGroupFilter::CalcFilterInfo(3));
    // The sphere passes 0.2 above the ground, so the box alone decides the answer. For layer 3 the
    // first flag settles it and the second makes no difference.
    const CVector3f from(-5, 0.7f, 0), to(5, 0.7f, 0);
    EXPECT_TRUE(system.CollideSphere(from, to, 0.5f, true, true));
    EXPECT_TRUE(system.CollideSphere(from, to, 0.5f, true, false));
    EXPECT_FALSE(system.CollideSphere(from, to, 0.5f, false, true));
    EXPECT_FALSE(system.CollideSphere(from, to, 0.5f, false, false));
}
