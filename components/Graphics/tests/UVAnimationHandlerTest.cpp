/*
 * Drives the UV animation handler with hand-picked frame times and checks the texture matrix it
 * leaves in each target. Small builders make the strategies; a test adds one to the handler, calls
 * UpdateAnimations and reads scale from the matrix diagonal and offset from its third row. Later
 * tests cover parameters posted to a running animation, which take effect only in the next update,
 * and the reuse of freed indices.
 */
#include "Graphics/UVAnimationHandler.h"
#include "Graphics/MetaAnimateUV.h"
#include "Graphics/ModelInstance.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace uv_animation_test
{
using NGraphicsEngine::EUVStrategy;
using NGraphicsEngine::SUVAnimationStrategy;

// The frequency is in tiles per second, so 8 gives a period of 0.125 seconds.
SUVAnimationStrategy Tiles(EUVStrategy type, int32_t across, int32_t down, float framesPerSecond)
{
    SUVAnimationStrategy p;
    p.type = type;
    p.width = across;
    p.height = down;
    p.frequency = framesPerSecond;
    return p;
}

SUVAnimationStrategy SequenceOf(std::vector<uint32_t> tiles, int32_t across, int32_t down)
{
    SUVAnimationStrategy p = Tiles(EUVStrategy::Serie, across, down, 1.0f);
    // The count is read before the vector is moved from; after the move its size could no longer
    // be relied on.
    p.count = uint32_t(tiles.size());
    p.indices = std::make_shared<const std::vector<uint32_t>>(std::move(tiles));
    return p;
}

// The scrolled axis moves at speed units per second while the other holds its start value. With
// alongU set, V therefore stays at 0.25.
SUVAnimationStrategy Scroll(float speed, bool alongU)
{
    SUVAnimationStrategy p;
    p.type = EUVStrategy::Translate;
    p.speed = speed;
    p.flag = alongU;
    p.scaleU = 2.0f;
    p.startV = 0.25f;
    return p;
}

class UVAnimationHandlerTest : public testing::Test
{
protected:
    void TearDown() override
    {
        // The handler is emptied before the delete queue is processed, so whatever clearing
        // releases can still be handled in the rounds below.
        handler.ClearAnimations();
        for (int i = 0; i < 3; ++i)
        {
            NModelSystem::CModelInstance::ProcessDeleteQueue();
            NModelSystem::CModelInstance::FlipFrame();
        }
    }
    NModelSystem::CMetaAnimateUV* NewTarget() { return NModelSystem::IMetaDataBase::CreateMetaAnimateUV(); }
    // Coordinates are row vectors multiplied from the left, which puts the translation in the
    // third row.
    static float U(const NModelSystem::CMetaAnimateUV* t) { return t->transform[2][0]; }
    static float V(const NModelSystem::CMetaAnimateUV* t) { return t->transform[2][1]; }

    NGraphicsEngine::CUVAnimationHandler handler;
};

TEST_F(UVAnimationHandlerTest, SequentialTilesStepOncePerPeriodAndWrapToTheFirstTile)
{
    NModelSystem::CMetaAnimateUV* target = NewTarget();
    handler.AddAnimation(target, Tiles(EUVStrategy::Increment, 4, 4, 8.0f));
    // Slightly over a period each frame: one tile per frame.
    const float dt = 0.1251f;
    // The period is 1/8 = 0.125 s, so each frame overshoots by 0.0001 s. Even if carried over
    // sixteen frames, that is only 0.0016 s, too little for an extra step. The first update
    // already moves from tile 0 to tile 1, hence U = 0.25.
    handler.UpdateAnimations(dt);
    EXPECT_FLOAT_EQ(target->transform[0][0], 0.25f);
    EXPECT_FLOAT_EQ(target->transform[1][1], 0.25f);
    EXPECT_FLOAT_EQ(U(target), 0.25f);
    handler.UpdateAnimations(dt);
    handler.UpdateAnimations(dt);
    EXPECT_FLOAT_EQ(U(target), 0.75f);
    EXPECT_FLOAT_EQ(V(target), 0.0f);
    // The fourth step reaches tile 4, which is column 0 of row 1 in a grid four wide.
    handler.UpdateAnimations(dt);
    EXPECT_FLOAT_EQ(U(target), 0.0f);
    EXPECT_FLOAT_EQ(V(target), 0.25f);
    // Eleven more steps make fifteen in all: tile 15, column 3 of row 3.
    for (int i = 0; i < 11; ++i)
        handler.UpdateAnimations(dt);
    EXPECT_FLOAT_EQ(U(target), 0.75f);
    EXPECT_FLOAT_EQ(V(target), 0.75f);
    handler.UpdateAnimations(dt); // the last tile of the last row wraps to the first
    EXPECT_FLOAT_EQ(U(target), 0.0f);
    EXPECT_FLOAT_EQ(V(target), 0.0f);
    // A frame shorter than the period keeps the tile.
    handler.UpdateAnimations(0.01f);
    EXPECT_FLOAT_EQ(U(target), 0.0f);
}

TEST_F(UVAnimationHandlerTest, RandomTileAfterALongFrameLeavesAtMostOnePeriod)
{
    NModelSystem::CMetaAnimateUV* target = NewTarget();
    handler.AddAnimation(target, Tiles(EUVStrategy::Random, 4, 2, 8.0f));
    // This frame is three whole periods plus a millisecond. The leftover time must not build up,
    // or later short frames would each change the tile.
    handler.UpdateAnimations(3.0f * 0.125f + 0.001f);
    EXPECT_LE(target->time, 0.125f);
    EXPECT_GT(target->time, 0.0f);
    // Multiplying by the grid size turns offsets back into column and row, which must be whole
    // numbers within 0 to 3 and 0 to 1.
    const float u = U(target) * 4.0f;
    const float v = V(target) * 2.0f;
    EXPECT_FLOAT_EQ(u, std::round(u));
    EXPECT_FLOAT_EQ(v, std::round(v));
    EXPECT_TRUE(u >= 0.0f && u <= 3.0f && v >= 0.0f && v <= 1.0f) << u << "," << v;
}

TEST_F(UVAnimationHandlerTest, TileSequenceShowsItsTilesInOrderAndStartsAgain)
{
    NModelSystem::CMetaAnimateUV* target = NewTarget();
    SUVAnimationStrategy sequence = SequenceOf({5, 6, 7}, 4, 4);
    handler.AddAnimation(target, sequence);
    sequence.indices.reset(); // the owner lets go; the handler's copy keeps the list
    // The position starts on the first entry, so the first step shows the second.
    const struct
    {
        // Column and row of the expected tile: in a grid four wide, entry 6 is column 2 of row 1,
        // and 5 is column 1 of the same row.
        float u;
        float v;
    } tiles[] = {{2, 1}, {3, 1}, {1, 1}, {2, 1}};
    for (const auto& tile : tiles)
    {
        handler.UpdateAnimations(1.01f);
        EXPECT_FLOAT_EQ(U(target), tile.u / 4.0f);
        EXPECT_FLOAT_EQ(V(target), tile.v / 4.0f);
    }
}

TEST_F(UVAnimationHandlerTest, ParametersThatWouldDivideByZeroLeaveTheTargetStill)
{
    NTest::CDiagnostics diagnostics;
    const SUVAnimationStrategy bad[] = {
        SequenceOf({}, 2, 2),
        Tiles(EUVStrategy::Increment, 0, 4, 8.0f),
        Tiles(EUVStrategy::Random, 4, -1, 8.0f),
        Tiles(EUVStrategy::Increment, 4, 4, 0.0f),
        [] {
            SUVAnimationStrategy p = SequenceOf({1, 2}, 2, 2);
            // The count stays at 2 with no list behind it, so a check of the count alone would not
            // catch this case.
            p.indices.reset();
            return p;
        }(),
    };
    for (const SUVAnimationStrategy& p : bad)
    {
        NModelSystem::CMetaAnimateUV* target = NewTarget();
        handler.AddAnimation(target, p);
        // Five seconds is many periods for the tile rates used here, so a target that still has
        // the identity was really left alone.
        handler.UpdateAnimations(5.0f);
        EXPECT_EQ(target->transform, NModelSystem::CMetaAnimateUV::kIdentity);
    }
    // Earlier entries stay in the handler and are updated again with each later one, so a message
    // repeated per frame would push the total above the number of cases.
    EXPECT_EQ(diagnostics.CountContaining("left still"), std::size(bad)) << "once each, not every frame";
}

TEST_F(UVAnimationHandlerTest, ScrollMovesAlongOneAxisAndHoldsTheOther)
{
    NModelSystem::CMetaAnimateUV* target = NewTarget();
    handler.AddAnimation(target, Scroll(0.5f, true));
    handler.UpdateAnimations(0.5f);
    handler.UpdateAnimations(0.5f);
    // Two half-second frames at 0.5 per second give 0.5; the U scale of 2 does not multiply the
    // offset.
    EXPECT_FLOAT_EQ(U(target), 0.5f);
    EXPECT_FLOAT_EQ(V(target), 0.25f);
    EXPECT_FLOAT_EQ(target->transform[0][0], 2.0f);
}

TEST_F(UVAnimationHandlerTest, RotateTurnsAboutItsPivot)
{
    NModelSystem::CMetaAnimateUV* target = NewTarget();
    SUVAnimationStrategy rotate;
    rotate.type = EUVStrategy::Rotate;
    rotate.speed = 0.25f; // a quarter turn a second
    handler.AddAnimation(target, rotate);
    handler.UpdateAnimations(1.0f);
    const auto& m = target->transform;
    // A quarter turn has cosine 0 and sine 1, compared with a tolerance because the angle is not
    // exact in floating point.
    EXPECT_NEAR(m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(m[0][1], -1.0f, 1e-6f);
    EXPECT_NEAR(m[1][0], 1.0f, 1e-6f);
    // The pivot (0.5, -0.5) maps onto itself.
    const float px = 0.5f, py = -0.5f;
    // With this rotation, U gives 0.5 * 0 - 0.5 * 1 + m[2][0] = 0.5, so the translation has to be
    // 1 in U, and likewise 0 in V.
    EXPECT_NEAR(px * m[0][0] + py * m[1][0] + m[2][0], px, 1e-5f);
    EXPECT_NEAR(px * m[0][1] + py * m[1][1] + m[2][1], py, 1e-5f);
}

TEST_F(UVAnimationHandlerTest, PulseGrowsPastOneAndAHalfThenShrinksToOneHalf)
{
    NModelSystem::CMetaAnimateUV* target = NewTarget();
    SUVAnimationStrategy pulse;
    pulse.type = EUVStrategy::Scale;
    pulse.speed = 1.0f;
    handler.AddAnimation(target, pulse);
    // The limits apply to the product of both scales, not to either axis alone.
    auto area = [&] { return target->transform[0][0] * target->transform[1][1]; };
    float previous = area();
    int turns = 0;
    bool growing = true;
    float largest = 0.0f, smallest = 10.0f;
    for (int i = 0; i < 400; ++i)
    {
        handler.UpdateAnimations(0.01f);
        const float now = area();
        // A change of direction shows one frame late, so previous still holds the extreme value
        // that the checks below need.
        if ((now > previous) != growing)
        {
            ++turns;
            growing = !growing;
            // Turns once the area has passed 1.5 going up and 0.5 going down.
            if (growing)
                EXPECT_LE(previous, 0.5f);
            else
                EXPECT_GT(previous, 1.5f);
        }
        largest = std::max(largest, now);
        smallest = std::min(smallest, now);
        previous = now;
    }
    // Two turns are the least that exercise both branches above, one at the top and one at the
    // bottom.
    EXPECT_GE(turns, 2);
    // The pulse reverses only after crossing a limit, so these bounds leave room for one frame of
    // overshoot.
    EXPECT_LT(largest, 1.6f);
    EXPECT_GT(smallest, 0.45f);
}

TEST_F(UVAnimationHandlerTest, TheFirstOfTwoPostsStaysAndRestartsTheTarget)
{
    NModelSystem::CMetaAnimateUV* target = NewTarget();
    const uint32_t index = handler.AddAnimation(target, Scroll(1.0f, true));
    handler.UpdateAnimations(0.5f);
    EXPECT_FLOAT_EQ(U(target), 0.5f);

    handler.PostAnimationParameters(index, Scroll(0.25f, false));
    handler.PostAnimationParameters(index, Scroll(4.0f, true));
    EXPECT_EQ(handler.GetStrategy(index)->speed, 1.0f) << "posts wait for the update";
    handler.UpdateAnimations(1.0f);
    EXPECT_EQ(handler.GetStrategy(index)->speed, 0.25f);
    // The 0.5 already scrolled along U is gone, which shows that the new parameters do not
    // continue from the old matrix.
    EXPECT_FLOAT_EQ(U(target), 0.0f);
    EXPECT_FLOAT_EQ(V(target), 0.25f) << "restarted from the identity";
}

TEST_F(UVAnimationHandlerTest, FreedIndicesAreReusedWithoutTheirWaitingPosts)
{
    NModelSystem::CMetaAnimateUV* target = NewTarget();
    const uint32_t first = handler.AddAnimation(target, Scroll(1.0f, true));
    // Left waiting at removal. If it outlived the index, the next update would turn the new tile
    // sequence into a scroll.
    handler.PostAnimationParameters(first, Scroll(9.0f, true));
    handler.RemoveAnimation(first);
    const uint32_t second = handler.AddAnimation(NewTarget(), SequenceOf({0}, 1, 1));
    EXPECT_EQ(second, first);
    handler.UpdateAnimations(0.1f);
    EXPECT_EQ(handler.GetStrategy(second)->type, EUVStrategy::Serie);
    EXPECT_EQ(handler.GetLiveCount(), 1u);
}

TEST_F(UVAnimationHandlerTest, PostsFromOtherThreadsDuringUpdatesAreNotLost)
{
    const uint32_t index = handler.AddAnimation(NewTarget(), Scroll(1.0f, true));
    std::thread poster([&] {
        // All posts carry the same speed, so the result does not depend on which one an update
        // picks up.
        for (int i = 0; i < 2000; ++i)
            handler.PostAnimationParameters(index, Scroll(2.0f, true));
    });
    for (int i = 0; i < 200; ++i)
        handler.UpdateAnimations(0.001f);
    poster.join();
    // The loop above may end before the last post arrives. Updating once more after the join
    // applies anything still waiting.
    handler.UpdateAnimations(0.001f);
    EXPECT_EQ(handler.GetStrategy(index)->speed, 2.0f);
}
} // namespace uv_animation_test
