/*
 * Tests the parts that draw a map display on a unit-square screen: image quads, the pool of render
 * entries they draw into, and the display that ties both to a world position. Quads are culled,
 * turned, cut at the screen's edge and faded; each draw takes one entry from a pool, and
 * BeginFrame on the display makes the entries of its pools free again.
 */
#include "Game/Equipment/Item/TervokMate/GpsDisplay.h"

#include <gtest/gtest.h>

namespace NGpsDisplayTest
{
using SVertex = CImageQuad::SVertex;

CImageQuad Quad(float x, float y, float w, float h, bool clip)
{
    CImageQuad quad;
    quad.clip = clip ? 1 : 0;
    quad.width = w;
    quad.height = h;
    quad.SetPosition(x, y);
    return quad;
}

TEST(GpsDisplay, QuadsOutsideTheScreenAreSkippedOnlyWhenClipping)
{
    // Screen coordinates run from 0 to 1. A quad from 1.5 to 1.8 lies wholly past the right edge,
    // while one from 0.9 to 1.2 still shows a strip and has to stay visible.
    EXPECT_FALSE(Quad(1.5f, 0.2f, 0.3f, 0.3f, true).IsVisible());
    EXPECT_TRUE(Quad(1.5f, 0.2f, 0.3f, 0.3f, false).IsVisible());
    EXPECT_TRUE(Quad(0.9f, 0.2f, 0.3f, 0.3f, true).IsVisible());

    // Rotation turns the corners about the pivot: a quarter turn of a unit
    // quad at the origin puts corner 1 at (0, -1).
    CImageQuad turned;
    turned.SetRotation(1.5707964f);
    EXPECT_NEAR(turned.corners[1].x, 0.0f, 1e-6f);
    EXPECT_NEAR(turned.corners[1].y, -1.0f, 1e-6f);
}

TEST(GpsDisplay, TrianglesAcrossAnEdgeAreCutWithTheirTextureCoordinates)
{
    // The triangle's lower edge runs from x 0.5 to 1.5 as u goes from 0 to 1. The cut at x = 1 is
    // halfway along, so u must be 0.5 there. The output holds whole triangles, hence a count
    // divisible by 3.
    const CImageQuad quad = Quad(0.5f, 0.25f, 1.0f, 0.5f, true);
    const SVertex triangle[3] = {
        {0.5f, 0.25f, 0, 0, 0.0f, 1.0f}, {1.5f, 0.25f, 0, 0, 1.0f, 1.0f}, {1.5f, 0.75f, 0, 0, 1.0f, 0.0f}};
    SVertex out[48];
    const uint32_t count = quad.EmitClippedTriangle(triangle, out);
    ASSERT_EQ(count % 3, 0u);
    ASSERT_GT(count, 0u);
    bool cutAtEdge = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        EXPECT_LE(out[i].x, 1.0f + 1e-6f);
        if (out[i].x == 1.0f && out[i].y == 0.25f)
        {
            cutAtEdge = true;
            EXPECT_NEAR(out[i].u, 0.5f, 1e-6f) << "the picture is cut, not squeezed";
        }
    }
    EXPECT_TRUE(cutAtEdge);

    // Without clipping the triangle is written whole; wholly outside it is
    // dropped when clipping.
    const CImageQuad unclipped = Quad(0.5f, 0.25f, 1.0f, 0.5f, false);
    EXPECT_EQ(unclipped.EmitClippedTriangle(triangle, out), 3u);
    const SVertex outside[3] = {{2, 2, 0, 0, 0, 0}, {3, 2, 0, 0, 0, 0}, {3, 3, 0, 0, 0, 0}};
    EXPECT_EQ(quad.EmitClippedTriangle(outside, out), 0u);
}

TEST(GpsDisplay, PoolHandsOutAtMost512EntriesAFrame)
{
    CRenderBlockPool pool;
    pool.Create(1.0f, -0.035f, -0.015f, 0.069f);
    SGpsDisplay display;
    display.Init();
    // BeginFrame resets only the pools listed in the display, so without this line the used count
    // would stay at its limit.
    display.pools.push_back(&pool);
    CImageQuad quad = Quad(0.1f, 0.1f, 0.2f, 0.2f, true);
    for (int i = 0; i < CRenderBlockPool::kCapacity; ++i)
        ASSERT_NE(quad.Draw(pool), nullptr) << i;
    EXPECT_EQ(quad.Draw(pool), nullptr);
    display.BeginFrame();
    EXPECT_EQ(pool.GetUsedCount(), 0);

    // The entry carries the display's transform into the frame's slot.
    CMatrix4f transform;
    transform.SetTranslation(CVector3f(1.0f, 2.0f, 3.0f));
    // The transform is set before the entry is acquired. An entry has two world slots, and the
    // test accepts the transform in either.
    display.SetTransform(transform);
    SDisplayPoolEntry* entry = pool.Acquire();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->instance->GetRenderData(), &entry->data);
    const bool either = entry->data.world[0].GetTranslation() == transform.GetTranslation() ||
                        entry->data.world[1].GetTranslation() == transform.GetTranslation();
    EXPECT_TRUE(either);
}

TEST(GpsDisplay, FadesSnapAndOutlastThePulse)
{
    CImageQuad quad;
    quad.fadeValue = 0.0f;
    // At a rate of 10 per second, 0.095 s moves the fade from 0 to 0.95. The 0.05 left is below 2
    // x 0.095 = 0.19, so it ends at exactly 1.
    quad.SetFade(1.0f, 10.0f);
    quad.Animate(0.095f); // 0.95 left 0.05 short: within 2 x dt, snaps
    EXPECT_EQ(quad.fadeValue, 1.0f);
    EXPECT_EQ(quad.colour[3], 1.0f);

    CImageQuad pulse;
    pulse.pulsing = 1;
    pulse.SetFade(0.5f, 0.1f);
    pulse.Animate(0.25f);
    // Even while pulsing, the alpha ends at the fade value.
    EXPECT_FLOAT_EQ(pulse.colour[3], pulse.fadeValue);
}

TEST(GpsDisplay, WorldToScreenCovers512MetresWithTheDefaultWindow)
{
    SGpsDisplay display;
    display.Init();
    // The world's lowest corner falls on the window's left edge, at y = 1 and not 0.
    const CVector2f origin = display.WorldToScreen(-16384.0f, -16384.0f);
    EXPECT_FLOAT_EQ(origin.x, 0.0f);
    EXPECT_FLOAT_EQ(origin.y, 1.0f);
    // 128 map units of 8191 over the 32768 m world: about 512 m.
    const CVector2f far = display.WorldToScreen(-16384.0f + 128.0f * 32768.0f / 8191.0f, -16384.0f);
    EXPECT_NEAR(far.x, 1.0f, 1e-3f);
}
} // namespace NGpsDisplayTest
