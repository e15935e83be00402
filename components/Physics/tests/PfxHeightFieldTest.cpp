/*
 * Checks the height field built from a height function through two routes: the field's own sphere
 * query and the rays of the physics system. MakeField wraps a function in a CFunctionHeightField,
 * and building the instance also puts its body into the world. Sphere queries take coordinates
 * relative to the field's corner, while rays take world coordinates, so ray tests add the corner.
 * The later tests follow the body's life: repeated adding and removing, a body that outlives its
 * instance, and destruction in the middle of a step.
 */
#include "Physics/PfxHeightFieldInstance.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>

namespace
{
using HeightFunction = std::function<float(int, int)>;

// Heights from a function of the sample position.
class CFunctionHeightField final : public CPfxSampledHeightField
{
public:
    // The base is constructed before m_heights, so a height asked for during base construction
    // cannot reach the function through this override.
    CFunctionHeightField(CPhysicsSystem& system, const SPfxHeightFieldInfo& info, IPfxInstance* instance,
                         const CVector3f& corner, HeightFunction heights)
        : CPfxSampledHeightField(system, info, corner, instance), m_heights(std::move(heights))
    {
    }
    // Once HasBody() turns false the function is no longer called and the surface reads as height
    // 0, which lets the shape be queried after its instance is gone.
    float GetHeightAt(int x, int z) const override { return HasBody() ? m_heights(x, z) : 0.0f; }

private:
    HeightFunction m_heights;
};

// The builder lambda captures the corner and the function by reference, so it is valid only while
// this call runs. The function is copied into the field, not moved out of the capture.
std::shared_ptr<CPfxHeightFieldInstance> MakeField(CPhysicsSystem& system, const CVector3f& corner,
                                                   HeightFunction heights,
                                                   CVector3f extent = CVector3f(516.0f, 2200.0f, 516.0f))
{
    return MakePfxInstance<CPfxHeightFieldInstance>(
        system, extent, CVector3f(1.0f, 1.0f, 1.0f),
        [&](CPhysicsSystem& owner, const SPfxHeightFieldInfo& info, IPfxInstance* instance) {
            return std::make_unique<CFunctionHeightField>(owner, info, instance, corner, heights);
        });
}

// A bumpy surface whose quads are not planar, so the diagonal matters.
float Bumpy(int x, int z) { return 100.0f + static_cast<float>((x * 7 + z * 13) % 5) * 0.8f; }

// The four floats must stay in this order and next to each other, because the query writes the
// normal and then the distance through a pointer to nx.
struct SSphereOut
{
    float nx, ny, nz, distance;
};

// Runs the batch query for a single sphere. The position is relative to the field's corner, and
// the distance is measured from the sphere's underside: over ground at 40, a sphere of radius 1 at
// 43 gives 43 - 1 - 40 = 2.
SSphereOut Collide(const CPfxSampledHeightField& shape, float x, float y, float z, float radius)
{
    const float sphere[4] = {x, y, z, radius};
    SSphereOut out{};
    shape.CollideSpheres(sphere, 1, &out.nx);
    return out;
}
} // namespace

class PfxHeightField : public testing::Test
{
protected:
    CPhysicsSystem system;
};

TEST_F(PfxHeightField, ResolutionsAreTheExtentTruncatedAndTheBodyEntersTheWorldAtItsCorner)
{
    const CVector3f corner(-512.0f, 0.0f, 1024.0f);
    // Both extents have a fraction, and 516.9 would round to 517, so a result of 516 for x shows
    // truncation.
    auto field = MakeField(
        system, corner, [](int, int) { return 10.0f; }, CVector3f(516.9f, 2200.0f, 516.2f));
    const SPfxHeightFieldInfo& info = field->GetShape()->GetInfo();
    EXPECT_EQ(info.xResolution, 516);
    EXPECT_EQ(info.zResolution, 516);
    EXPECT_EQ(info.maxHeight, 2200.0f);
    EXPECT_TRUE(field->IsBodyInWorld());
    EXPECT_EQ(field->GetType(), E_PFX_HEIGHT_FIELD);
    EXPECT_FALSE(field->IsOfType(E_PFX_RIGID_BODY));
    EXPECT_EQ(field->GetShape()->GetBody()->GetFilterWord(), 19u);
    EXPECT_EQ(GetPfxInstance(field->GetShape()->GetBody().get()), field.get());

    // Sample (0, 0) is the corner: a ray straight down there meets height 10.
    SPfxRayResult result;
    // The quarter-unit offset keeps the ray inside the first cell and off its edges. A hit on
    // height 10 has fraction 0.4, since 50 - 0.4 * 100 = 10.
    const SPfxRay ray{CVector3f(corner.x + 0.25f, 50.0f, corner.z + 0.25f), CVector3f(0.0f, -1.0f, 0.0f)};
    ASSERT_TRUE(system.CastRayHeightField(ray, 0.0f, 100.0f, result));
    EXPECT_NEAR(50.0f - result.fraction * 100.0f, 10.0f, 1e-3f);
}

TEST_F(PfxHeightField, SphereQueryOnFlatAndSlopedGroundAndPastTheLastRow)
{
    auto flat = MakeField(system, CVector3f(), [](int, int) { return 40.0f; });
    SSphereOut out = Collide(*flat->GetShape(), 20.5f, 43.0f, 30.25f, 1.0f);
    EXPECT_FLOAT_EQ(out.ny, 1.0f);
    EXPECT_FLOAT_EQ(out.distance, 2.0f);

    // The last sample row has no cell beyond it.
    for (const float x : {515.0f, 515.5f, 600.0f, -0.5f})
    {
        // With 516 samples the last index is 515, so the last cell starts at 514 and x = 515
        // already misses. At -0.5, truncation towards zero would wrongly pick cell 0. A miss
        // reports FLT_MAX with an upward normal.
        out = Collide(*flat->GetShape(), x, 43.0f, 30.0f, 1.0f);
        EXPECT_EQ(out.distance, FLT_MAX) << x;
        EXPECT_EQ(out.ny, 1.0f);
    }

    // A plane rising 0.5 per metre along x: normal (-0.5, 1, 0) normalised,
    // on both triangles of a cell.
    auto slope = MakeField(system, CVector3f(2048.0f, 0.0f, 0.0f),
                           [](int x, int) { return 0.5f * static_cast<float>(x); });
    // With x in the middle of the cell, 0.2 and 0.8 fall on opposite sides of the split, whichever
    // diagonal is used.
    for (const float fz : {0.2f, 0.8f})
    {
        out = Collide(*slope->GetShape(), 10.5f, 20.0f, 4.0f + fz, 0.0f);
        EXPECT_NEAR(out.nx, -0.5f / std::sqrt(1.25f), 1e-6f);
        EXPECT_NEAR(out.ny, 1.0f / std::sqrt(1.25f), 1e-6f);
        // The ground at x = 10.5 is 5.25 high, so the result is 14.75: the distance is vertical,
        // not perpendicular to the slope.
        EXPECT_NEAR(out.distance, 20.0f - 5.25f, 1e-5f);
    }
}

TEST_F(PfxHeightField, RaysMeetTheSameTrianglesAsTheSphereQuery)
{
    // Bullet triangulates the field itself; both must split each quad along
    // the same diagonal, or rays and the sphere query disagree by up to 2 m.
    const CVector3f corner(-1024.0f, 0.0f, -1024.0f);
    auto field = MakeField(system, corner, Bumpy);
    // The first two points lie on either side of the diagonal in one cell. Its corners are 100 at
    // (3, 3) and (4, 4), 101.6 at (4, 3) and 102.4 at (3, 4), so the cell's centre is at 100 along
    // one diagonal and at 102 along the other.
    for (const auto& [lx, lz] : {std::pair{3.2f, 3.7f}, {3.7f, 3.2f}, {100.9f, 100.1f}, {41.1f, 41.8f}})
    {
        const SSphereOut sphere = Collide(*field->GetShape(), lx, 0.0f, lz, 0.0f);
        const float expected = -sphere.distance; // vertical distance below the point
        SPfxRayResult result;
        const SPfxRay ray{CVector3f(corner.x + lx, 200.0f, corner.z + lz), CVector3f(0.0f, -1.0f, 0.0f)};
        ASSERT_TRUE(system.CastRayHeightField(ray, 0.0f, 200.0f, result));
        EXPECT_NEAR(200.0f - result.fraction * 200.0f, expected, 2e-3f) << lx << ", " << lz;
        // The same ray is cast before and after the accelerator is built, because both paths have
        // to give the same height.
        field->GetShape()->BuildRayAccelerator();
        ASSERT_TRUE(system.CastRayHeightField(ray, 0.0f, 200.0f, result));
        EXPECT_NEAR(200.0f - result.fraction * 200.0f, expected, 2e-3f) << lx << ", " << lz;
    }
}

TEST_F(PfxHeightField, RemovalAddAndDestructionEachTakeTheBodyOutOnce)
{
    NPlatform::CPhysicsWorld& world = system.GetWorld();
    const size_t before = world.GetObjectCount();
    auto field = MakeField(system, CVector3f(), [](int, int) { return 1.0f; });
    // This extra reference keeps the body alive past field.reset(), so its state can still be read
    // afterwards.
    std::shared_ptr<NPlatform::CPhysicsBody> body = field->GetShape()->GetBody();
    EXPECT_EQ(world.GetObjectCount(), before + 1);
    field->RemoveFromWorld();
    field->RemoveFromWorld();
    EXPECT_FALSE(field->IsBodyInWorld());
    field->AddToWorld();
    field->AddToWorld();
    // One more object than before, not two: the second AddToWorld changed nothing.
    EXPECT_EQ(world.GetObjectCount(), before + 1);
    field->RemoveFromWorld();
    field.reset();
    EXPECT_EQ(world.GetObjectCount(), before);
    // The body outlived the instance here: it no longer names it and reads flat.
    EXPECT_FALSE(body->IsInWorld());
    EXPECT_EQ(GetPfxInstance(body.get()), nullptr);
    // The property itself stays on the body; it just no longer leads to an instance.
    EXPECT_TRUE(body->HasProperty(kPfxPropertyInstance));
}

TEST_F(PfxHeightField, ADestroyedFieldDuringAStepLeavesAfterTheStep)
{
    NPlatform::CPhysicsWorld& world = system.GetWorld();
    const size_t before = world.GetObjectCount();
    auto field = MakeField(system, CVector3f(), Bumpy);
    world.BeginStep();
    field.reset(); // queued: the world still holds the body, with no heights behind it
    // The step runs with the body still in the world, so any height it asks for must not depend on
    // the destroyed instance. The count is checked after EndStep, when the queued removal has been
    // done.
    world.Step(1.0f / 60.0f);
    world.EndStep();
    EXPECT_EQ(world.GetObjectCount(), before);
}
