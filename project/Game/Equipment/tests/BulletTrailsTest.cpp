/*
 * Checks the geometry built for bullet trails without a graphics device. Each test initialises the
 * trails, passes a list of entries and a camera position to UpdateTrails, then reads the vertices
 * or the render block's triangle count.
 */
#include "Game/Equipment/Item/BulletTrails.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace BulletTrailsTests
{
TEST(BulletTrails, InitialisedAssetsDrawNothingUntilTheListHoldsTrails)
{
    CBulletTrails trails;
    trails.Initialize();
    ASSERT_NE(trails.GetRenderBlock(), nullptr);
    EXPECT_EQ(trails.GetRenderBlock()->triangleCount, 0u);
    EXPECT_STREQ(trails.GetRenderBlock()->GetType()->GetName(), "Bullet");
    const CMatrix4f identity;
    const NGraphicsEngine::SRenderInstanceData& data = trails.GetInstanceData();
    // The comparison is byte by byte, so even a negative zero in a matrix would fail.
    for (const CMatrix4f* matrix : {&data.world[0], &data.world[1], &data.previousWorld})
        EXPECT_EQ(std::memcmp(matrix, &identity, sizeof(CMatrix4f)), 0);

    trails.UpdateTrails({}, CVector3f(), SBulletSoundSets());
    EXPECT_EQ(trails.GetRenderBlock()->triangleCount, 0u);
}

TEST(BulletTrails, EachTrailIsTwoTrianglesAlongItsPathWithTheFireWidth)
{
    CBulletTrails trails;
    trails.Initialize();
    STracerParameters tracer;
    tracer.fireWidth = 0.2f;
    tracer.fireLength = 2.0f;
    STrailEntry entry;
    entry.tracer = &tracer;
    entry.start = CVector3f(0.0f, 1.0f, 0.0f);
    entry.previous = CVector3f(0.0f, 1.0f, 8.0f);
    entry.current = CVector3f(0.0f, 1.0f, 10.0f);
    STrailEntry untraced = entry;
    untraced.tracer = nullptr;
    // The path runs along z and the camera lies off to the side in x, so the quad can only widen
    // in y. Half the width of 0.2 puts its edges at y 0.9 and 1.1.
    const CVector3f camera(5.0f, 1.0f, 0.0f);

    trails.UpdateTrails({entry, untraced}, camera, SBulletSoundSets());
    ASSERT_EQ(trails.GetVertices().size(), 12u);
    // No device here: the trail buffer takes nothing, so the block draws nothing.
    EXPECT_EQ(trails.GetRenderBlock()->triangleCount, 0u);
    // These six vertices lie between previous and current, z 8 to 10, and do not reach back to
    // start at 0.
    for (size_t i = 0; i < 6; ++i)
    {
        const STrailVertex& vertex = trails.GetVertices()[i];
        // The quad faces the camera: it spreads across the path, never off it.
        EXPECT_NEAR(std::fabs(vertex.y - 1.0f), 0.1f, 1e-4f) << i;
        EXPECT_NEAR(vertex.x, 0.0f, 1e-4f) << i;
        EXPECT_GE(vertex.z, 8.0f - 1e-4f) << i;
        EXPECT_LE(vertex.z, 10.0f + 1e-4f) << i;
    }
}
} // namespace BulletTrailsTests
