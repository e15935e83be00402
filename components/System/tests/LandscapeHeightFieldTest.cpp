/*
 * Checks the collision that a loaded terrain patch gives the physics world against the map's own
 * ground height. The fixture joins physics, diagnostics and the landscape parts, and Load takes a
 * generated patch through its stream slot into a map record that holds a height field. The tests
 * compare that record's shape, rays and a falling ball with Ground, or read the shape's samples in
 * two ways. The physics instance has to be set before a patch is loaded, since loading puts a body
 * into its world.
 */
#include "LandscapeTestSupport.h"

#include "Base/Vector.h"
#include "Physics/PfxHeightFieldInstance.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "System/Landscape/LandscapeHeightField.h"
#include "TerrainTool.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// Member order matters: m_parts is destroyed first, so its streamer flush and the end of its map
// still find m_diagnostics and m_physics alive.
class LandscapeHeightField : public testing::Test
{
protected:
    static constexpr int kPx = 32; // x and z 0..512
    static constexpr int kPz = 32;

    LandscapeHeightField()
    {
        CPhysicsSystem::SetInstance(&m_physics);
        // Material 1 is displaced by up to 0.6 m; the generated ground uses it.
        STerrainMaterial& material = m_parts.map->EditMaterial(1);
        material.displacementMap = 2;
        material.displacementStrength = 0.6f;
        material.displacementBias = -0.1f;
        // Neighbouring texels differ strongly, so the displaced ground is uneven: texel (1, 2)
        // holds 59, and (7, 0) wraps from 259 to 3.
        for (int u = 0; u < 256; ++u)
            for (int v = 0; v < 256; ++v)
                m_parts.map->SetDisplacementTexel(2, u, v, static_cast<uint8_t>((u * 37 + v * 11) & 255));
    }

    CTerrainMapStreamPatchGame& Load(int px, int pz)
    {
        // The generated bytes are handed straight to the slot. LoadASync comes first and tells the
        // slot which patch it is to hold; for 32, 32 the matching request name is "3232".
        CStreamTerrainPatch& slot = m_parts.manager->GetSlot(px, pz);
        slot.LoadASync(px, pz);
        const std::vector<uint8_t> file = NTerrainTool::BuildPatchFile(px, pz);
        const std::string name = std::to_string(px * 100 + pz); // the request name: two digits each
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return a reference.
        EXPECT_TRUE(slot.ResourceCreated(name, file.data(), static_cast<uint32_t>(file.size())));
        return m_parts.map->GetPatch(NPatchGrid::RingSlot(px, pz));
    }

    float Ground(float x, float z) const { return m_parts.map->GetTerrainHeight(CVector3f(x, 0.0f, z)); }

    CPhysicsSystem m_physics; // outlives the map's collision
    CLandscapeDiagnostics m_diagnostics;
    SLandscapeParts m_parts;
};

TEST_F(LandscapeHeightField, RaysAndSpheresMeetTheTerrainHeight)
{
    CTerrainMapStreamPatchGame& record = Load(kPx, kPz);
    ASSERT_NE(record.heightField, nullptr);
    const CPfxSampledHeightField& shape = *record.heightField->GetShape();
    EXPECT_TRUE(record.heightField->IsBodyInWorld());

    // Patch 32 starts at -16384 + 32 * 512 = 0, so the same whole numbers serve as world metres
    // for Ground and as sample indices for the shape.
    for (const auto& [x, z] : {std::pair{0, 0}, {17, 300}, {255, 256}, {511, 3}, {400, 511}, {128, 64}})
    {
        const float h = Ground(static_cast<float>(x), static_cast<float>(z));
        EXPECT_FLOAT_EQ(shape.GetHeightAt(x, z), h) << x << ", " << z;
        SPfxRayResult result;
        const SPfxRay ray{CVector3f(static_cast<float>(x), 2300.0f, static_cast<float>(z)),
                          CVector3f(0.0f, -1.0f, 0.0f)};
        ASSERT_TRUE(m_physics.CastRayHeightField(ray, 0.0f, 2400.0f, result)) << x << ", " << z;
        // The fraction is a share of the 2400 m ray that starts at 2300: a hit at 0.9 would lie at
        // 2300 - 2160 = 140 m.
        EXPECT_NEAR(2300.0f - result.fraction * 2400.0f, h, 0.05f) << x << ", " << z;
    }
}

TEST_F(LandscapeHeightField, ADroppedSphereComesToRestOnTheGround)
{
    Load(kPx, kPz);
    const float x = 200.0f, z = 150.0f;
    const float h = Ground(x, z);
    NPlatform::SPhysicsTransform at;
    at.SetPosition({x, h + 3.0f, z});
    auto ball = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateSphere(0.5f), 10.0f, at,
                                                NPlatform::EMotionType::Dynamic);
    NPlatform::CPhysicsWorld& world = m_physics.GetWorld();
    world.Add(ball);
    // 180 steps of 1/60 s give the ball three seconds to fall and settle.
    for (int i = 0; i < 180; ++i)
    {
        world.BeginStep();
        world.Step(1.0f / 60.0f);
        world.EndStep();
    }
    const NPlatform::SPhysicsVector p = ball->GetTransform().GetPosition();
    // The ball may roll after landing, so the ground is sampled below its final position; its
    // centre rests one radius, 0.5 m, above that.
    EXPECT_NEAR(p.y - 0.5f, Ground(p.x, p.z), 0.1f);
    world.Remove(*ball);
}

TEST_F(LandscapeHeightField, ARereadPatchReplacesItsCollision)
{
    NPlatform::CPhysicsWorld& world = m_physics.GetWorld();
    const size_t before = world.GetObjectCount();
    CTerrainMapStreamPatchGame& first = Load(kPx, kPz);
    EXPECT_EQ(world.GetObjectCount(), before + 1);
    // The slot's next patch (8 further along x) takes the old one's place.
    CTerrainMapStreamPatchGame& next = Load(kPx + 8, kPz);
    EXPECT_EQ(&next, &first);
    EXPECT_EQ(world.GetObjectCount(), before + 1);
    CMatrix4f transform;
    next.heightField->GetBodyTransform(transform);
    // The body sits at the patch corner plus Bullet's centring.
    EXPECT_FLOAT_EQ(transform.m[3][0], -16384.0f + 512.0f * (kPx + 8) + 257.5f);
    EXPECT_FLOAT_EQ(transform.m[3][1], 1100.0f);
}

// The accelerator reads the heights as whole rows: every row value is the
// very float a single sample gives, across cells of mixed materials and at
// the field's far edges.
TEST_F(LandscapeHeightField, HeightRowsAreTheSingleSamples)
{
    STerrainMaterial& other = m_parts.map->EditMaterial(3);
    other.displacementMap = 1;
    other.displacementStrength = 1.7f;
    other.displacementBias = 0.25f;
    for (int u = 0; u < 256; ++u)
        for (int v = 0; v < 256; ++v)
            m_parts.map->SetDisplacementTexel(1, u, v, static_cast<uint8_t>((u * 5 + v * 91) & 255));
    CTerrainMapStreamPatchGame& record = Load(kPx, kPz);
    // Multiples of 5 get material 3, other multiples of 3 get 0 and the rest get 1, so the list
    // starts 3, 1, 1, 0, 1, 3. Both ways of reading heights run after this change.
    for (size_t n = 0; n < record.materials.size(); ++n)
        record.materials[n] = static_cast<uint8_t>((n * 7919) % 5 == 0 ? 3 : (n % 3 == 0 ? 0 : 1));
    ASSERT_NE(record.heightField, nullptr);
    const CPfxSampledHeightField& shape = *record.heightField->GetShape();
    const SPfxHeightFieldInfo& info = shape.GetInfo();
    std::vector<float> rows(size_t(info.xResolution) * size_t(info.zResolution));
    ASSERT_TRUE(shape.GetHeightRows(info.xResolution, info.zResolution, rows.data()));
    int differing = 0;
    // The rows are stored z by z, and the floats are compared exactly. Mismatches are counted so
    // that a broken row gives one failure instead of thousands.
    for (int z = 0; z < info.zResolution; ++z)
        for (int x = 0; x < info.xResolution; ++x)
            differing += rows[size_t(z) * size_t(info.xResolution) + size_t(x)] != shape.GetHeightAt(x, z);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(info.xResolution, 516);
}
