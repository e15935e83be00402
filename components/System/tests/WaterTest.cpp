/*
 * Checks the sea's arithmetic and bookkeeping without drawing: wave noise and the height read from
 * it, the placing of water blocks, the mirrored camera, surface constants, light shafts and shore
 * waves. Expected values are mostly worked out by hand around the surface at 200 m, with cases on
 * both sides of each limit. The patch tests share static state, namely the holder pool, the
 * frame's allowance and the mask flag, so they set what they need and compare against a count
 * taken at the start. The shaft and shore wave tests advance a block step by step and look at its
 * state after each call.
 */
#include "System/Landscape/Patch.h"
#include "System/Landscape/RenderBlockHolder.h"
#include "System/Landscape/WaterHeight.h"
#include "System/Landscape/WaterPatchManager.h"
#include "System/Landscape/WaterRenderBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

namespace NWaterTest
{
using NGraphicsEngine::CWaterGodraysRenderBlock;
using NGraphicsEngine::CWaterHighEndRenderBlock;
using NGraphicsEngine::CWaterWavesRenderBlock;

// ---------------------------------------------------------------- waves and noise

TEST(WaterNoiseTest, TableIsTheSameAtEveryBuildAndTurnsWithTheClock)
{
    // The table has 34 rows of 4 floats. Columns 0 and 2 hold a gradient, column 1 is zero and
    // column 3 holds a permutation entry.
    NWaterSurface::NoiseTable a = {};
    NWaterSurface::NoiseTable b = {};
    NWaterSurface::BuildWaveNoiseTable(1234, a);
    NWaterSurface::BuildWaveNoiseTable(1234, b);
    // Walks the table as one flat run of 136 floats and asks for bitwise repeatable values, not
    // merely close ones.
    EXPECT_TRUE(std::equal(&a[0][0], &a[0][0] + 34 * 4, &b[0][0]));
    std::set<int> permutation;
    for (int k = 0; k < 16; ++k)
    {
        // The gradient must have unit length in the x and z plane, whatever angle the clock has
        // turned it to.
        EXPECT_NEAR(std::hypot(a[k][0], a[k][2]), 1.0f, 1e-5f) << k;
        EXPECT_EQ(a[k][1], 0.0f);
        permutation.insert(int(a[k][3]));
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(a[k + 16][c], a[k][c]);
    }
    // A set drops duplicates, so 16 entries mean that no permutation value occurs twice.
    EXPECT_EQ(permutation.size(), 16u);
    for (int c = 0; c < 4; ++c)
    {
        // Rows 16 to 31 repeat rows 0 to 15, and rows 32 and 33 repeat rows 0 and 1, so the table
        // has a period of 16 rows right to its end.
        EXPECT_EQ(a[32][c], a[0][c]);
        EXPECT_EQ(a[33][c], a[1][c]);
    }
    // Only the low 22 bits of the count turn the gradients.
    NWaterSurface::BuildWaveNoiseTable(1234 + (1u << 22), b);
    // Adding 4194304 changes the count above the low 22 bits only, so the two tables must match
    // exactly.
    EXPECT_TRUE(std::equal(&a[0][0], &a[0][0] + 34 * 4, &b[0][0]));
    NWaterSurface::BuildWaveNoiseTable(1300, b);
    EXPECT_NE(a[0][0], b[0][0]);
    EXPECT_EQ(a[0][3], b[0][3]) << "the permutation does not turn";
}

// The noise is even in both coordinates: changing the sign of u or v leaves the value as it was.
TEST(WaterNoiseTest, NoiseIsMirroredPeriodicAndZeroOnTheLattice)
{
    NWaterSurface::NoiseTable table = {};
    NWaterSurface::BuildWaveNoiseTable(77, table);
    float largest = 0.0f;
    for (float u : {0.3f, 2.7f, 7.45f, 11.9f})
        for (float v : {0.6f, 5.25f, 13.1f})
        {
            const float n = NWaterSurface::WaveNoise(table, u, v);
            EXPECT_FLOAT_EQ(NWaterSurface::WaveNoise(table, -u, v), n);
            EXPECT_FLOAT_EQ(NWaterSurface::WaveNoise(table, u, -v), n);
            // Shifts u by 16 and v by 32, both whole multiples of the table's period. The
            // tolerance covers the fraction bits lost at the larger coordinates.
            EXPECT_NEAR(NWaterSurface::WaveNoise(table, u + 16.0f, v + 32.0f), n, 1e-4f);
            largest = std::max(largest, std::fabs(n));
        }
    // Guards the checks above, which a noise that is zero everywhere would also pass.
    EXPECT_GT(largest, 0.01f);
    // At whole-numbered coordinates the noise is exactly 0, so a sample taken there says nothing
    // about the gradients.
    for (float u : {0.0f, 3.0f, 15.0f})
        EXPECT_EQ(NWaterSurface::WaveNoise(table, u, 4.0f), 0.0f);
}

// The fade factor is 1 - 0.015 x distance, which reaches 0 at 66.67 m. At 66.7 m it would be
// -0.0005, so the exact 0 expected there shows that it is cut off and does not turn the wave
// upside down.
TEST(WaterNoiseTest, WaveOffsetFadesOutBeyondAbout67Metres)
{
    NWaterSurface::NoiseTable table = {};
    NWaterSurface::BuildWaveNoiseTable(5, table);
    const CVector3f camera(10.0f, 250.0f, -20.0f);
    EXPECT_EQ(NWaterSurface::WaveOffset(table, 10.0f + 66.7f, -20.0f, camera), 0.0f);
    EXPECT_EQ(NWaterSurface::WaveOffset(table, 10.0f, 200.0f, camera), 0.0f);
    // Near the camera the full wave: 0.3 x the noise at five times the position.
    const float x = 10.07f, z = -19.93f;
    // Only the horizontal distance counts; the camera's height of 250 m does not enter. Here it is
    // about 0.099 m, which gives a factor of about 0.9985.
    const float distance = std::hypot(x - camera.x, z - camera.z);
    EXPECT_NEAR(NWaterSurface::WaveOffset(table, x, z, camera),
                NWaterSurface::WaveNoise(table, 5.0f * x, 5.0f * z) * 0.3f * (1.0f - 0.015f * distance), 1e-6f);
}

// The height must follow the flat triangles that are drawn, not the smooth wave function between
// their vertices, or things floating on the water would not sit on the visible surface.
TEST(WaterNoiseTest, MeshOffsetFollowsTheTrianglesOfTheDrawnGrid)
{
    NWaterSurface::NoiseTable table = {};
    NWaterSurface::BuildWaveNoiseTable(9, table);
    const CVector3f camera(0.0f, 201.0f, 0.0f);
    // A level-3 node at cell (2048, 2048): origin (0, 0), grid step 8/3.
    const float s = 8.0f / 3.0f;
    // Takes positions relative to the world, which equal positions inside the node because its
    // origin is (0, 0).
    auto mesh = [&](float x, float z) {
        return NWaterSurface::MeshWaveOffset(table, 3, 2048, 2048, CVector3f(x, 0.0f, z), camera);
    };
    // The reference: the wave function itself, evaluated at the grid's vertices.
    auto wave = [&](float x, float z) { return NWaterSurface::WaveOffset(table, x, z, camera); };
    EXPECT_NEAR(mesh(s, s), wave(s, s), 1e-5f) << "the mesh's vertices carry the waves";
    // Inside the lower triangle the plane of (0, 0), (s, 0), (0, s).
    const float a = wave(0, 0), b = wave(s, 0), c = wave(0, s);
    // The weights are 0.25 for a, 0.25 for b and 0.5 for c. They add up to 1 and lead back to the
    // point (0.25 s, 0.5 s).
    EXPECT_NEAR(mesh(0.25f * s, 0.5f * s), a + 0.25f * (b - a) + 0.5f * (c - a), 1e-5f);
    // On the diagonal: the upper triangle (s, s), (s, 0), (0, s); both agree
    // along their shared edge.
    const float d = wave(s, s);
    // Halfway along the diagonal neither a nor d has any weight, so it does not matter which
    // triangle is picked.
    EXPECT_NEAR(mesh(0.5f * s, 0.5f * s), 0.5f * (b + c), 1e-5f);
    // Here 0.9 + 0.6 is above 1, so the point lies in the upper triangle, with weights of 0.5 for
    // d, 0.1 for c and 0.4 for b.
    EXPECT_NEAR(mesh(0.9f * s, 0.6f * s), d + 0.1f * (c - d) + 0.4f * (b - d), 1e-5f);
}

// ---------------------------------------------------------------- water height

// Patches with no render engine, outside the world where every level places.
class WaterHeightTest : public ::testing::Test
{
protected:
    // The water manager is made and initialised before the patches, and TearDown releases them in
    // the opposite order.
    void SetUp() override
    {
        water = std::make_unique<CWaterPatchManager>();
        water->Init();
        patches = std::make_unique<CPatchManager>();
    }
    void TearDown() override
    {
        patches.reset();
        water.reset();
    }

    // Puts a level camera looking along +z at the position, then runs the patches for the given
    // number of frames. FinishUpdate ends each round, so the visibility work is done before the
    // next Update or a test's queries.
    void Frames(const CVector3f& at, int count)
    {
        CMatrix4f world;
        world.SetRow(0, CVector3f(-1.0f, 0.0f, 0.0f), 0.0f);
        world.SetRow(1, CVector3f(0.0f, 1.0f, 0.0f), 0.0f);
        world.SetRow(2, CVector3f(0.0f, 0.0f, -1.0f), 0.0f);
        world.SetTranslation(at);
        camera.SetAspect(4.0f / 3.0f);
        camera.SetWorld(world);
        camera.Update();
        for (int f = 0; f < count; ++f)
        {
            patches->Update(camera);
            patches->FinishUpdate();
        }
    }

    NGraphicsEngine::CCamera camera;
    std::unique_ptr<CWaterPatchManager> water;
    std::unique_ptr<CPatchManager> patches;
};

// The height returned is an offset from the calm surface, not a world height: it is 0 on still
// water and within 0.3 m near the camera, although the surface lies at 200 m.
TEST_F(WaterHeightTest, CoveredPositionsWaveNearTheCameraAndAreStillFarFromIt)
{
    // 100004 / 8 = 12500.5, so the eye stands in the middle of a level-3 node, well outside the
    // terrain's 16384 m on either side.
    const CVector3f eye(100004.0f, 2.0f, 100004.0f);
    EXPECT_EQ(GetWaterHeight(eye, eye), 0.0f) << "nothing drawn yet";
    Frames(eye, 80);
    int level = 0, x = 0, z = 0;
    // Without a drawn node under the eye the heights below would be 0 for the wrong reason, so
    // this stops the test early.
    ASSERT_TRUE(patches->FindDrawnNode(eye, level, x, z));
    EXPECT_EQ(level, 3);
    NWaterSurface::NoiseTable table = {};
    water->CopyNoiseTable(table);
    float largest = 0.0f;
    // The farthest sample is 5.5 m along x and 4.4 m along z, about 7 m from the eye and far
    // inside the fade distance.
    for (float dx : {0.3f, 1.7f, 2.9f, 5.5f})
    {
        const CVector3f at(eye.x + dx, 0.0f, eye.z - 0.8f * dx);
        const float height = GetWaterHeight(at, eye);
        // The form without a manager must find the live one and give exactly the same result.
        EXPECT_EQ(height, GetWaterHeight(water.get(), at, eye));
        EXPECT_LE(std::fabs(height), 0.3f);
        largest = std::max(largest, std::fabs(height));
    }
    // At least one sample must differ from 0, otherwise the bound of 0.3 m would prove nothing.
    EXPECT_GT(largest, 0.0f);
    // Far enough that the coarser node there has no vertex within 67 m.
    for (float far : {90.0f, 300.0f, 4000.0f})
        EXPECT_EQ(GetWaterHeight(CVector3f(eye.x + far, 0.0f, eye.z), eye), 0.0f) << far;
    // With no water manager the result is 0, even at a covered position.
    EXPECT_EQ(GetWaterHeight(nullptr, eye, eye), 0.0f);
}

// The limit is inclusive: a patch whose lowest point is exactly 200 m still gets water, and one at
// 200.01 m does not.
TEST(WaterPatchTest, LowestPointAtSeaLevelGetsWaterAndJustAboveDoesNot)
{
    struct SCase
    {
        float lowest;
        bool water;
    };
    for (const SCase& c : {SCase{200.0f, true}, SCase{200.01f, false}, SCase{-40.0f, true}})
    {
        CPatch patch;
        patch.level = 5;
        patch.boxMin[0] = 64.0f;
        patch.boxMin[1] = c.lowest;
        patch.boxMin[2] = -32.0f;
        patch.water.Alloc(5);
        ASSERT_NE(patch.water.slot, CWaterPatch::kNoSlot);
        // Refilled for each case, because placing a block spends it and the value is shared by all
        // patches.
        CWaterPatchManager::s_allowance = 1;
        // The camera is over the middle of the 32 m patch: 64 + 16 = 80 along x and -32 + 16 = -16
        // along z.
        patch.water.Update(patch, CVector3f(80.0f, c.lowest + 10.0f, -16.0f));
        EXPECT_EQ(patch.water.IsPresent(), c.water) << c.lowest;
        // The distance class is set whether or not the patch turns out to have water.
        EXPECT_EQ(patch.water.distanceClass, 16);
        const auto* block =
            static_cast<CWaterHighEndRenderBlock*>(GetWaterHolderPool().Get(patch.water.slot).block);
        // The slot has its block even when no water is present, so the pointer is checked before
        // the branch.
        ASSERT_NE(block, nullptr);
        if (c.water)
        {
            // Level 5 gives a side of 32 m, and the block is centred on the patch, not on its
            // lower corner.
            EXPECT_EQ(block->GetSize(), 32.0f);
            EXPECT_EQ(block->GetCentreX(), 80.0f);
            EXPECT_EQ(block->GetCentreZ(), -16.0f);
            EXPECT_EQ(CWaterPatchManager::s_allowance, 0);
        }
    }
}

// Follows one record through allocation, a second allocation, class changes and destruction,
// watching the pool's free count.
TEST(WaterPatchTest, AllocationTakesTheTopSlotAndAClassChangeWaitsForTheAllowance)
{
    CRenderBlockHolderPool& pool = GetWaterHolderPool();
    // The pool is shared with the other tests, so the counts below are relative to this one and
    // not absolute.
    const int free = pool.GetFreeCount();
    {
        // The inner scope ends the patch's life before the last check, which needs the slot to be
        // back in the pool.
        CPatch patch;
        patch.level = 4;
        patch.boxMin[1] = 0.0f;
        patch.water.Alloc(4);
        EXPECT_EQ(pool.GetFreeCount(), free - 1);
        // 127 is the value straight after allocation, before an Update has worked out a class.
        EXPECT_EQ(patch.water.distanceClass, 127);
        EXPECT_EQ(patch.water.GetLevel(), 4);
        // A second allocation gives the first record back before taking one.
        patch.water.Alloc(4);
        EXPECT_EQ(pool.GetFreeCount(), free - 1);
        CWaterPatchManager::s_allowance = 1;
        patch.water.Update(patch, CVector3f(8.0f, 0.0f, 8.0f));
        EXPECT_EQ(patch.water.distanceClass, 16);
        // Far away now, but the frame's allowance is spent: the class stays.
        patch.water.Update(patch, CVector3f(8000.0f, 0.0f, 8.0f));
        EXPECT_EQ(patch.water.distanceClass, 16);
        CWaterPatchManager::s_allowance = 1;
        // The same call as the one before, now with an allowance, moves the class from 16 to 4.
        patch.water.Update(patch, CVector3f(8000.0f, 0.0f, 8.0f));
        EXPECT_EQ(patch.water.distanceClass, 4);
    }
    EXPECT_EQ(pool.GetFreeCount(), free) << "the record's destruction gives the slot back";
}

// Three low level-4 patches placed in one frame, seen from above and in
// front: the visibility run decides every new handle, whatever the frame's
// allowance; a placed block whose distance class changes waits for it.
TEST(WaterPatchTest, NewHandlesAreDecidedAtOnceAndClassChangesWaitForTheAllowance)
{
    // Places the camera 10 m above the sea, looking along +z. Its x of 24 is the middle of the
    // three patches, which together span 0 to 48.
    auto look = [](NGraphicsEngine::CCamera& camera, float z) {
        CMatrix4f world;
        world.SetRow(0, CVector3f(-1.0f, 0.0f, 0.0f), 0.0f);
        world.SetRow(1, CVector3f(0.0f, 1.0f, 0.0f), 0.0f);
        world.SetRow(2, CVector3f(0.0f, 0.0f, -1.0f), 0.0f);
        world.SetTranslation(CVector3f(24.0f, 210.0f, z));
        camera.SetAspect(4.0f / 3.0f);
        camera.SetWorld(world);
        camera.Update();
    };
    NGraphicsEngine::CCamera camera;
    look(camera, -60.0f);
    // A plain array with no patch manager, so the fields that UpdateVisibility works from are
    // filled in by hand below.
    CPatch patches[3];
    for (int i = 0; i < 3; ++i)
    {
        CPatch& patch = patches[i];
        patch.level = 4;
        // Level-4 cells are 16 m wide, so cell 1024 begins at 1024 x 16 - 16384 = 0 and matches
        // the box set below.
        patch.x = 1024 + i;
        patch.z = 1024;
        // 1024 & 7 is 0, so the three patches clear the bytes at (0, 0), (1, 0) and (2, 0). The
        // grid is not part of the patch, so it has to be set separately.
        ChildGridByte(1, patch.x & 7, patch.z & 7) = 0;
        const float minimum[3] = {16.0f * float(i), 150.0f, 0.0f};
        // The top at 190 m keeps the whole box below the sea at 200 m, so each of the patches
        // needs water.
        const float maximum[3] = {minimum[0] + 16.0f, 190.0f, 16.0f};
        std::copy(minimum, minimum + 3, patch.boxMin);
        std::copy(maximum, maximum + 3, patch.boxMax);
        patch.water.Alloc(4);
        ASSERT_NE(patch.water.slot, CWaterPatch::kNoSlot);
        patch.marked = true;
    }
    // Sets both shared values before visiting the patches in order, as one frame's visibility run.
    // The allowance is then used up by whichever patch comes first.
    auto run = [&patches, &camera](bool maskChanged, int allowance) {
        CPatchManager::s_maskChanged = maskChanged;
        CWaterPatchManager::s_allowance = allowance;
        for (CPatch& patch : patches)
            patch.UpdateVisibility(camera, nullptr);
    };
    // Three new handles against an allowance of 1: all three are placed, and the counter stops at
    // 0 instead of going to -2.
    run(true, 1);
    EXPECT_EQ(CWaterPatchManager::s_allowance, 0) << "spent, and never below 0";
    for (const CPatch& patch : patches)
    {
        EXPECT_TRUE(patch.waterDraw);
        EXPECT_TRUE(patch.water.IsPresent());
        EXPECT_EQ(patch.water.distanceClass, 16);
        const auto* block =
            static_cast<CWaterHighEndRenderBlock*>(GetWaterHolderPool().Get(patch.water.slot).block);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->GetSize(), 16.0f);
        EXPECT_EQ(block->GetCentreX(), patch.boxMin[0] + 8.0f);
        EXPECT_EQ(block->GetCentreZ(), 8.0f);
    }

    // About 210 m away now: every class changes, one a frame.
    look(camera, -200.0f);
    // The classes are out of date now, but with nothing to spend the patches keep 16.
    run(false, 0);
    for (const CPatch& patch : patches)
        EXPECT_EQ(patch.water.distanceClass, 16) << "no allowance, no refresh";
    run(false, 1);
    // Exactly one patch may have moved to class 4; the other two wait for later frames.
    EXPECT_EQ(std::count_if(std::begin(patches), std::end(patches),
                            [](const CPatch& patch) { return patch.water.distanceClass == 4; }),
              1);
    // Puts the static flag back so that it does not leak into tests that run later.
    CPatchManager::s_maskChanged = false;
}

// ---------------------------------------------------------------- reflection camera

TEST(WaterReflectionTest, AboveTheSurfaceTheEyeAndViewAreMirrored)
{
    CMatrix4f main;
    main.SetIdentity();
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    // Looking along +z and 0.3 rad down: back axis (0, s, -c) for a camera
    // that looks along -row 2.
    main.SetRow(0, CVector3f(-1.0f, 0.0f, 0.0f), 0.0f);
    main.SetRow(1, CVector3f(0.0f, c, s), 0.0f);
    main.SetRow(2, CVector3f(0.0f, s, -c), 0.0f);
    main.SetTranslation(CVector3f(5.0f, 230.0f, 7.0f));
    CMatrix4f out;
    CWaterPatchManager::BuildReflectionWorld(main, out);
    // Mirrored in the surface, the eye goes from 230 m to 2 x 200 - 230 = 170 m, while x stays as
    // it is.
    EXPECT_FLOAT_EQ(out.m[3][1], 170.0f);
    EXPECT_FLOAT_EQ(out.m[3][0], 5.0f);
    // The back axis changes the sign of its y only, so the view tilts up by the same 0.3 rad by
    // which the main camera tilts down.
    EXPECT_NEAR(out.m[2][1], -s, 1e-6f) << "looking up at the mirrored scene";
    EXPECT_NEAR(out.m[2][2], -c, 1e-6f);
    // The up axis now points downwards, so the reflected picture stands on its head. The right
    // axis has to flip with it, or the matrix would be a mirror and not a rotation.
    EXPECT_NEAR(out.m[1][1], -c, 1e-6f);
    // Still a rotation: right = up x back.
    EXPECT_NEAR(out.m[0][0], 1.0f, 1e-6f);

    // At exactly 200 m the under-water set-up: first two axes negated.
    main.SetTranslation(CVector3f(5.0f, 200.0f, 7.0f));
    CWaterPatchManager::BuildReflectionWorld(main, out);
    // The eye stays where it is and the back axis is unchanged. Negating the other two axes is a
    // half turn about the view direction, which keeps the matrix a rotation.
    EXPECT_FLOAT_EQ(out.m[3][1], 200.0f);
    EXPECT_FLOAT_EQ(out.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(out.m[1][1], -c);
    EXPECT_FLOAT_EQ(out.m[2][1], s);
}

// ---------------------------------------------------------------- surface constants and placement

TEST(WaterSurfaceTest, CameraAtSeaLevelUsesTheAboveWaterConstants)
{
    const float sun[3] = {0.2f, -0.9f, 0.1f};
    const float colour[3] = {1.0f, 0.9f, 0.8f};
    const CVector3f light(0.0f, -0.5f, 0.8f);
    // Varies the camera height alone, so differences between the results come from crossing the
    // surface or from the distance to it.
    auto at = [&](float y) { return CWaterHighEndRenderBlock::ComputeConstants(y, sun, light, colour, 0.25f, 3.0f); };
    // Exactly 200 m counts as above water for these constants, while BuildReflectionWorld treats
    // the same height as under water. The two limits must not be merged.
    const auto above = at(200.0f);
    // 1 - 0.25, the weather value passed in the lambda.
    EXPECT_FLOAT_EQ(above.c9[0], 0.75f);
    EXPECT_FLOAT_EQ(above.c9[1], 0.003f);
    EXPECT_FLOAT_EQ(above.p1[0], 0.1f);
    EXPECT_FLOAT_EQ(above.p1[1], 0.05f);
    EXPECT_FLOAT_EQ(above.c4[0], 3.0f);
    // Matches the size of the sun's y of -0.9. The last check below uses a y of 0.1, where the
    // floor takes over.
    EXPECT_FLOAT_EQ(above.c6[1], 0.9f);
    // k = 1, h = 1, (1 - weather) = 0.75.
    EXPECT_FLOAT_EQ(above.p0[0], 0.75f);
    EXPECT_FLOAT_EQ(above.p0[3], 256.0f);
    // Only 0.1 m lower, both c9 values drop to 0 and p1 switches to its other pair.
    const auto below = at(199.9f);
    EXPECT_EQ(below.c9[0], 0.0f);
    EXPECT_EQ(below.c9[1], 0.0f);
    EXPECT_FLOAT_EQ(below.p1[0], 1.0f);
    EXPECT_FLOAT_EQ(below.p1[1], 0.2f);
    // High above, the glint dims to 0.6.
    EXPECT_FLOAT_EQ(at(600.0f).p0[0], 0.75f * 0.6f);
    // The sun low in the sky: c6 keeps a floor of 0.3.
    const float low[3] = {0.9f, 0.1f, 0.0f};
    EXPECT_FLOAT_EQ(CWaterHighEndRenderBlock::ComputeConstants(250.0f, low, light, colour, 0.0f, 0.0f).c6[1], 0.3f);
}

// With both the sun's and the light's y at 0, the three colour parts of p0 vanish, while its
// fourth value keeps its usual 256.
TEST(WaterSurfaceTest, SunAtTheHorizonGivesNoGlint)
{
    const float sun[3] = {1.0f, 0.0f, 0.0f};
    const float colour[3] = {1.0f, 1.0f, 1.0f};
    const auto k =
        CWaterHighEndRenderBlock::ComputeConstants(230.0f, sun, CVector3f(1.0f, 0.0f, 0.0f), colour, 0.0f, 0.0f);
    EXPECT_EQ(k.p0[0], 0.0f);
    EXPECT_EQ(k.p0[1], 0.0f);
    EXPECT_EQ(k.p0[2], 0.0f);
    EXPECT_EQ(k.p0[3], 256.0f);
}

// A block wider than 512 m, or one lying outside the world, is mapped over the full 32768 m. The
// others are mapped within a 512 m tile.
TEST(WaterSurfaceTest, WideOrOutsideBlocksUseTheGlobalMask)
{
    struct SCase
    {
        float size, centreX, centreZ;
        bool mask;
        float u, v, t;
    };
    // The coordinates belong to the block's lower corner. In the first case 512 - 512 + 16384
    // gives 16384 for u, and 0 - 512 + 16384 gives 15872 for v. In the last, 96 - 32 is 64 m from
    // the world's edge, so u is 64 / 512 = 0.125. t is the block's size over the same width.
    const SCase cases[] = {
        {1024.0f, 512.0f, 0.0f, true, 16384.0f / 32768.0f, 15872.0f / 32768.0f, 1024.0f / 32768.0f},
        {512.0f, 16384.0f + 256.0f, 0.0f, true, 1.0f, 16128.0f / 32768.0f, 512.0f / 32768.0f},
        {512.0f, 256.0f, 768.0f, false, 0.0f, 0.0f, 1.0f},
        {64.0f, 96.0f - 16384.0f, 32.0f, false, 0.125f, 0.0f, 0.125f},
    };
    for (const SCase& c : cases)
    {
        const auto p = CWaterHighEndRenderBlock::Place(c.size, c.centreX, c.centreZ);
        EXPECT_EQ(p.globalMask, c.mask) << c.size << " at " << c.centreX;
        EXPECT_FLOAT_EQ(p.u, c.u) << c.size << " at " << c.centreX;
        EXPECT_FLOAT_EQ(p.v, c.v) << c.size << " at " << c.centreX;
        EXPECT_FLOAT_EQ(p.t, c.t) << c.size << " at " << c.centreX;
    }
}

TEST(WaterSurfaceTest, CompositeClockRestartsAbove10000)
{
    // 1 + 2 x 0.45 = 1.9, so the clock runs slower than real time.
    EXPECT_FLOAT_EQ(NGraphicsEngine::CReflectionPass::AdvanceCompositeTime(1.0f, 2.0f), 1.9f);
    // Past the limit the clock starts again at exactly 0; the part above 10000 is not carried
    // over.
    EXPECT_EQ(NGraphicsEngine::CReflectionPass::AdvanceCompositeTime(9999.9f, 1.0f), 0.0f);
    float quad[4][16];
    NGraphicsEngine::CReflectionPass::BuildBlurQuad(1.3125f, quad);
    EXPECT_FLOAT_EQ(quad[3][0], 1.0f);
    EXPECT_FLOAT_EQ(quad[3][2], 1.0f + 0.001953125f);
    // 0.001953125 is 1 / 512, half of the 1 / 256 step by which the blur offset is scaled. The
    // offset is added on top of that half step.
    EXPECT_FLOAT_EQ(quad[0][4], 0.001953125f + 1.3125f / 256.0f);
}

// ---------------------------------------------------------------- light shafts

class WaterShaftTest : public ::testing::Test
{
protected:
    // One shaft active at full fade, hanging from the surface ahead of the camera.
    void OneShaft(const CVector3f& at)
    {
        // Clears the other shafts too, so the first vertex that AlphaAt reads belongs to the shaft
        // set up here.
        for (auto& shaft : block.GetShafts())
            shaft = CWaterGodraysRenderBlock::SShaft();
        auto& shaft = block.GetShafts()[0];
        shaft.position[0] = at.x;
        shaft.position[1] = at.y;
        shaft.position[2] = at.z;
        shaft.width = 3.0f;
        shaft.length = 20.0f;
        shaft.fade = 0.5f;
        shaft.fadeTarget = 0.0f;
    }

    // Returns -1 when nothing is drawn, which keeps that case apart from a shaft that is drawn
    // with an alpha of 0.
    int AlphaAt(float hours, const CVector3f& camera)
    {
        CWaterGodraysRenderBlock::SFrame frame;
        // No time passes, so the shaft keeps the fade that OneShaft gave it.
        frame.frameTime = 0.0f;
        frame.camera = camera;
        frame.timeOfDay = hours;
        frame.light = CVector3f(0.6f, -0.8f, 0.0f);
        std::vector<CWaterGodraysRenderBlock::SVertex> out;
        if (block.Simulate(frame, out) == 0)
            return -1;
        // The alpha sits in the packing's top six bits.
        return int(std::floor(out[0].colour / 4096.0f));
    }

    CWaterGodraysRenderBlock block;
};

// Covers both limits: a camera at exactly 200 m still sees the shafts, and they are already drawn
// at exactly 6 h.
TEST_F(WaterShaftTest, DrawnOnlyFromUnderTheSurfaceInDaytime)
{
    struct SCase
    {
        float height, hours;
        bool drawn;
    };
    for (const SCase& c : {SCase{200.5f, 12.0f, false}, SCase{200.0f, 12.0f, true}, SCase{180.0f, 18.5f, false},
                           SCase{180.0f, 5.9f, false}, SCase{180.0f, 6.0f, true}})
    {
        // Set up afresh for each case, so nothing that Simulate changed is carried into the next.
        OneShaft(CVector3f(4.0f, 200.0f, 8.0f));
        const int alpha = AlphaAt(c.hours, CVector3f(0.0f, c.height, 0.0f));
        // Asks whether the shaft was drawn, not whether it can be seen, so an alpha of 0 passes as
        // drawn.
        EXPECT_EQ(alpha >= 0, c.drawn) << c.height << " m at " << c.hours << " h";
    }
}

TEST_F(WaterShaftTest, HalfAlphaAtHalfPastSixAndNoneAtTheSunsCrossing)
{
    const CVector3f camera(0.0f, 195.0f, 0.0f);
    OneShaft(CVector3f(4.0f, 200.0f, 8.0f));
    const int noon = AlphaAt(12.0f, camera);
    // The same shaft again, so the hour is the one difference between the two alphas.
    OneShaft(CVector3f(4.0f, 200.0f, 8.0f));
    const int morning = AlphaAt(6.5f, camera);
    // The alpha is a small whole number, and the tolerance of 1 below means little unless the noon
    // value is large enough.
    ASSERT_GT(noon, 10);
    EXPECT_NEAR(float(morning), 0.5f * float(noon), 1.0f);
    // P: the ray from the camera towards the sun meets the surface there.
    const CVector3f light(0.6f, -0.8f, 0.0f);
    // The light points downwards, so going against it leads up to the sun. The camera is 5 m deep,
    // so the ray is 5 / 0.8 = 6.25 m long and meets the surface at (-3.75, 200, 0).
    const CVector3f crossing = camera - light * ((200.0f - camera.y) / 0.8f);
    OneShaft(crossing);
    // Exactly 0 and not -1: the shaft is still drawn, but it has no strength at this spot.
    EXPECT_EQ(AlphaAt(12.0f, camera), 0);
}

// Takes the shafts through a full life: start, fade in, turn round, fade out.
TEST_F(WaterShaftTest, ShaftsStartFadeInAndFreeThemselves)
{
    for (auto& shaft : block.GetShafts())
        shaft = CWaterGodraysRenderBlock::SShaft();
    CWaterGodraysRenderBlock::SFrame frame;
    frame.frameTime = 1.0f; // every free shaft starts
    frame.camera = CVector3f(10.0f, 190.0f, -5.0f);
    std::vector<CWaterGodraysRenderBlock::SVertex> out;
    block.Simulate(frame, out);
    for (const auto& shaft : block.GetShafts())
    {
        // A new shaft heads for a fade of 1 and hangs from the surface, within 30 m of the camera
        // along x and 2 to 5 m wide.
        EXPECT_EQ(shaft.fadeTarget, 1.0f);
        EXPECT_LE(std::fabs(shaft.position[0] - 10.0f), 30.0f);
        EXPECT_EQ(shaft.position[1], 200.0f);
        EXPECT_GE(shaft.width, 2.0f);
        EXPECT_LE(shaft.width, 5.0f);
    }
    // Steps of 0.5 s add up exactly in floating point, so the fades below can be compared without
    // a tolerance.
    frame.frameTime = 0.5f;
    block.Simulate(frame, out); // fade 0.5
    block.Simulate(frame, out); // fade 1: the target turns to 0
    EXPECT_EQ(block.GetShafts()[0].fade, 1.0f);
    EXPECT_EQ(block.GetShafts()[0].fadeTarget, 0.0f);
    // The third step brings the fade back down to 0.5, where the shafts are still drawn; the
    // fourth takes it to 0.
    EXPECT_EQ(block.Simulate(frame, out), CWaterGodraysRenderBlock::kShafts);
    block.Simulate(frame, out);
    EXPECT_EQ(block.GetShafts()[0].fade, 0.0f) << "faded out and free again";
}

// ---------------------------------------------------------------- shore waves

class WaterWavesTest : public ::testing::Test
{
protected:
    static constexpr float kRadius = 150.0f;

    // The field reaches 150 m to either side, so it is 300 m across, which is the distance a wave
    // jumps when it wraps.
    void SetUp() override { waves.SetUp(kRadius); }

    // A beach along z: land for x below shoreX, the sea floor falling 0.1 m
    // per metre beyond it; the game zone value 3 everywhere.
    static CWaterWavesRenderBlock::SGround Beach(float shoreX, float barX = 1e9f)
    {
        CWaterWavesRenderBlock::SGround ground;
        // The ground crosses 200 m exactly at shoreX. From barX on it stands 1 m above the
        // surface; the default of 1e9 puts that out of reach.
        ground.height = [shoreX, barX](float x, float) { return x >= barX ? 201.0f : 200.0f - 0.1f * (x - shoreX); };
        ground.normal = [](float, float) {
            // A fall of 0.1 per metre gives the normal (0.1, 1, 0), and its length is the root of
            // 1.01.
            const float n = 1.0f / std::sqrt(1.01f);
            return CVector3f(0.1f * n, n, 0.0f);
        };
        // The zone value sits above the two lowest bits, hence the shift by 2.
        ground.zone = [](float, float) { return uint8_t(3 << 2); };
        return ground;
    }

    CWaterWavesRenderBlock waves;
};

// With the camera at x = 20 the field runs from -130 to 170, so waves left behind on the low side
// return 300 m further on, just off the shore at 161.
TEST_F(WaterWavesTest, WavesLeavingTheFieldComeBackOnTheOtherSideAndArePlaced)
{
    const auto ground = Beach(161.0f);
    std::vector<float> before(64);
    // Takes one wave from each of the 64 rows, the same column near the low edge.
    for (int i = 0; i < 64; ++i)
        before[size_t(i)] = waves.GetWave(1, 64 * i + 4).position[0];
    // The third argument is the frame number, and its lowest bit picks the copy that is written: 1
    // writes copy 1, while 2 and 4 write copy 0.
    waves.Update(CVector3f(20.0f, 230.0f, 0.0f), 0.1f, 1, ground);
    for (int i = 0; i < 64; ++i)
    {
        const auto& moved = waves.GetWave(1, 64 * i + 4);
        EXPECT_FLOAT_EQ(moved.position[0], before[size_t(i)] + 2.0f * kRadius) << i;
        EXPECT_TRUE(moved.active) << i;
        EXPECT_EQ(moved.position[1], 200.0f);
        // The sea floor falls towards +x, so seaward is +x and the crest runs along the beach, in
        // z.
        EXPECT_NEAR(moved.seaward[0], 1.0f, 1e-3f);
        EXPECT_NEAR(moved.crest[2], 1.0f, 1e-3f);
        // Row 0 on the sea side at 200.2 m: red = trunc(0.2 x 51).
        const auto* v = waves.GetVertices(1, 64 * i + 4);
        EXPECT_EQ((v[0].colour >> 16) & 0xFF, 10u);
        // Four rows of four vertices span 8 m across the crest, with row 0 on the sea side and
        // vertex 12 starting the last row on the land side.
        EXPECT_NEAR(v[0].x, moved.position[0] + 4.0f, 1e-3f);
        EXPECT_NEAR(v[12].x, moved.position[0] - 4.0f, 1e-3f);
        // The wave that did not move keeps its state.
        EXPECT_FALSE(waves.GetWave(1, 64 * i + 32).active);
    }
    // The mend: the other copy, which the last frame's draw reads, is left
    // alone and catches up on the next update.
    EXPECT_FLOAT_EQ(waves.GetWave(0, 4).position[0], before[0]);
    waves.Update(CVector3f(20.0f, 230.0f, 0.0f), 0.1f, 2, ground);
    EXPECT_FLOAT_EQ(waves.GetWave(0, 4).position[0], before[0] + 2.0f * kRadius);
    EXPECT_TRUE(waves.GetWave(0, 4).active);
    // After two updates both copies have caught up with the camera and agree on how many waves are
    // active.
    EXPECT_EQ(waves.GetActiveCount(0), waves.GetActiveCount(1));
    // A frame left out writes the same copy again: nothing stale comes back.
    waves.Update(CVector3f(20.0f, 230.0f, 0.0f), 0.1f, 4, ground);
    EXPECT_FLOAT_EQ(waves.GetWave(0, 4).position[0], before[0] + 2.0f * kRadius);
    EXPECT_TRUE(waves.GetWave(0, 4).active);
}

// The bar begins at 215 m, seaward of the waves that wrapped to just below 170 m, and it keeps
// them out although their own ground lies under water.
TEST_F(WaterWavesTest, BeachWithGroundAboveTheSurfaceOutAtSeaStaysInactive)
{
    waves.Update(CVector3f(20.0f, 230.0f, 0.0f), 0.1f, 1, Beach(161.0f, 215.0f));
    EXPECT_EQ(waves.GetActiveCount(1), 0);
    // A wave whose ground is at the surface is no wave either.
    CWaterWavesRenderBlock::CWaveObject wave;
    // Half a metre past the shore the ground is at 199.95 m, only 5 cm under the surface.
    wave.position[0] = 160.5f;
    std::vector<CWaterWavesRenderBlock::SVertex> vertices(16);
    // Place is called directly on a loose wave and a buffer of its 16 vertices, so the field's own
    // waves do not take part.
    waves.Place(wave, vertices.data(), Beach(160.0f));
    EXPECT_FALSE(wave.active);
    // Another game zone keeps it out too.
    auto elsewhere = Beach(160.0f);
    elsewhere.zone = [](float, float) { return uint8_t(2 << 2); };
    // 8 m past the shore the ground is at 199.2 m, which is deep enough, so the zone alone decides
    // here.
    wave.position[0] = 168.0f;
    waves.Place(wave, vertices.data(), elsewhere);
    EXPECT_FALSE(wave.active);
    // The counter-check: the same wave at the same spot becomes active once the zone is 3.
    waves.Place(wave, vertices.data(), Beach(160.0f));
    EXPECT_TRUE(wave.active);
}

// The fade is 1 up to 0.8 of the radius and falls in a straight line from there. At 135 m it is
// (150 - 135) / 30 = 0.5.
TEST_F(WaterWavesTest, FadeIsHalfAtNineTenthsOfTheRadiusAndGoneAtIt)
{
    EXPECT_EQ(CWaterWavesRenderBlock::Fade(0.8f * kRadius, kRadius), 1.0f);
    EXPECT_NEAR(CWaterWavesRenderBlock::Fade(0.9f * kRadius, kRadius), 0.5f, 1e-5f);
    EXPECT_LE(CWaterWavesRenderBlock::Fade(kRadius, kRadius), 0.0f);
    // The value is not cut off at 0 and goes negative beyond the radius, so a caller has to allow
    // for that.
    EXPECT_LT(CWaterWavesRenderBlock::Fade(1.2f * kRadius, kRadius), 0.0f);
    // The intensity is 0 early in the cycle, full at pi and at 1.5 pi, and back to 0 shortly
    // before the cycle closes at 2 pi.
    EXPECT_EQ(CWaterWavesRenderBlock::LayerIntensity(1.0f), 0.0f);
    EXPECT_EQ(CWaterWavesRenderBlock::LayerIntensity(3.14159265f), 1.0f);
    EXPECT_NEAR(CWaterWavesRenderBlock::LayerIntensity(1.5f * 3.14159265f), 1.0f, 1e-5f);
    EXPECT_EQ(CWaterWavesRenderBlock::LayerIntensity(6.2f), 0.0f);
}

TEST_F(WaterWavesTest, PhasesWrap)
{
    const auto ground = Beach(160.0f);
    // The frame number grows with each update, so the two copies take turns while the phases add
    // up over 20 s.
    for (uint32_t f = 1; f <= 20; ++f)
        waves.Update(CVector3f(0.0f, 230.0f, 0.0f), 1.0f, f, ground);
    // 20 s at 0.45 a second make 9.0, and less one full turn of 6.283 that leaves about 2.717.
    EXPECT_NEAR(waves.GetPhase1(), std::fmod(9.0f, 6.28318531f), 1e-3f);
    // The second phase wraps at 1 and not at 2 pi. After 20 s it has made whole turns and stands
    // at its start again, give or take rounding.
    EXPECT_NEAR(waves.GetPhase2(), 0.0f, 1e-3f);
    EXPECT_LT(waves.GetPhase2(), 1.0f);
}
} // namespace NWaterTest
