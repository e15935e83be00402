#include "Physics/PfxGroupFilter.h"

#include "Physics/PfxMoppComposer.h"
#include "Physics/PhysicsSystem.h"
#include "PhysicsTestSupport.h"
#include "TestSupport/Diagnostics.h"
#include "platform/Physics/PhysicsObjects.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>

namespace NGroupFilterTest
{
// One row of the game's layer table: the layers it collides with, written
// either as "all but" or as "only" a list.
struct SLayerRow
{
    std::initializer_list<int> layers;
    bool only;
    std::initializer_list<int> listed;
};

std::set<int> Range(int from, int to)
{
    std::set<int> result;
    for (int i = from; i <= to; ++i)
        result.insert(i);
    return result;
}

std::set<int> Expand(std::initializer_list<int> listed)
{
    // A negative entry -n after m is the range m..n.
    std::set<int> result;
    int previous = 0;
    for (int value : listed)
    {
        if (value < 0)
            for (int i = previous; i <= -value; ++i)
                result.insert(i);
        else
            result.insert(value);
        previous = value;
    }
    return result;
}
} // namespace NGroupFilterTest

using namespace NGroupFilterTest;

TEST(PfxGroupFilter, TheGameLayerTableIsTheDocumentedOne)
{
    const SLayerRow rows[] = {
        {{0}, false, {8, 11, 15, 20, 21, 25, 26}},
        {{1, 29, 30, 31}, false, {8, 11, 15, 20, 21, 23, 25, 26}},
        {{2}, true, {0, 1, 5, 9, 10, 12, 18, 19, 24, 27, -31}},
        {{3}, false, {2, 8, 9, 11, 15, 20, 23, 24, 25, 26, 27}},
        {{4}, false, {2, 5, 8, 9, 11, 12, 15, 20, -27}},
        {{5}, false, {4, 8, 13, 14, 15, 20, 21, 23, 25, 26}},
        {{6}, false, {2, 6, 7, 15, 16, 20, 21, 22, 23, 25, 26}},
        {{7}, true, {0, 1, 3, 4, 5, 9, 12, 14, 24, 27, -31}},
        {{8}, true, {6, 8, 10, 13, 17, 18, 19, 21, 22, 24}},
        {{9}, false, {3, 4, 8, 11, 13, 14, 15, 20, 21, 23, 25, 26}},
        {{10}, false, {7, 11, 15, 16, 20, -26}},
        {{11}, true, {5, 6}},
        {{12}, false, {4, 8, 11, 14, 15, 20, 21, 25}},
        {{13}, false, {2, 5, 7, 9, 11, 15, 16, 20, 21, 22, 23, 25, 26, 27}},
        {{14}, false, {2, 5, 8, 9, 11, 12, 20, 21, 23, -27}},
        {{15}, true, {14}},
        {{16}, true, {0, 1, 3, 4, 5, 9, 12, 14, 24, 27, -31}},
        {{17}, false, {2, 7, 11, 15, 16, 20, 23, 25, 26}},
        {{18}, false, {7, 11, 15, 16, 21, 25, 26}},
        {{19}, false, {7, 11, 15, 16, 21, 25, 27, 28}},
        {{20}, true, {18, 19}},
        {{21}, true, {3, 8, 17}},
        {{22}, false, {2, 4, 6, 7, 10, 11, 13, 15, 16, 20, 21, 22}},
        {{23}, true, {0, 12, 18, 19, 22, 24}},
        {{24}, false, {3, 4, 10, 11, 14, 15, 20, 21, 24}},
        {{25}, true, {22, 24}},
        {{26}, true, {12, 19, 22, 24}},
        {{27}, false, {3, 4, 8, 11, 13, 14, 15, 19, 20, 21, 23, 25, 26}},
        {{28}, false, {8, 11, 15, 19, 20, 21, 23, 25, 26}},
    };
    hkpCustomGroupFilter filter;
    filter.SetupGameLayers();
    int checked = 0;
    for (const SLayerRow& row : rows)
    {
        const std::set<int> listed = Expand(row.listed);
        for (int layer : row.layers)
        {
            ++checked;
            for (int other : Range(0, 31))
            {
                const bool expected = row.only ? listed.count(other) != 0 : listed.count(other) == 0;
                EXPECT_EQ(filter.IsLayerPairEnabled(layer, other), expected) << layer << " with " << other;
                EXPECT_EQ(filter.IsLayerPairEnabled(other, layer), expected)
                    << "symmetric " << layer << "/" << other;
            }
        }
    }
    EXPECT_EQ(checked, 32);
}

TEST(PfxGroupFilter, OneSystemGroupMeetsOnlyAcrossItsExcludedSubsystems)
{
    hkpCustomGroupFilter filter;
    filter.SetupGameLayers();
    const uint32_t group = filter.GetNewSystemGroup();
    EXPECT_NE(group, 0u);
    EXPECT_NE(filter.GetNewSystemGroup(), group);
    struct SCase
    {
        uint32_t a, b;
        bool collides;
    };
    const SCase cases[] = {
        // Default subsystem ids: the same group never meets itself.
        {hkpCustomGroupFilter::CalcFilterInfo(10, group), hkpCustomGroupFilter::CalcFilterInfo(10, group),
         false},
        // Bone 1 excludes bone 2 (its parent); bone 3 meets bone 1.
        {hkpCustomGroupFilter::CalcFilterInfo(10, group, 1, 2),
         hkpCustomGroupFilter::CalcFilterInfo(10, group, 2, 0), false},
        {hkpCustomGroupFilter::CalcFilterInfo(10, group, 1, 2),
         hkpCustomGroupFilter::CalcFilterInfo(10, group, 3, 4), true},
        // ...but the layer table still holds inside a group.
        {hkpCustomGroupFilter::CalcFilterInfo(10, group, 1, 2),
         hkpCustomGroupFilter::CalcFilterInfo(7, group, 3, 4), false},
        // Group 0 is no group.
        {hkpCustomGroupFilter::CalcFilterInfo(1), hkpCustomGroupFilter::CalcFilterInfo(1), true},
        {hkpCustomGroupFilter::CalcFilterInfo(10, group), hkpCustomGroupFilter::CalcFilterInfo(10, group + 1),
         true},
        {hkpCustomGroupFilter::CalcFilterInfo(20), hkpCustomGroupFilter::CalcFilterInfo(24), false},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(filter.IsCollisionEnabled(c.a, c.b), c.collides) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(filter.IsCollisionEnabled(c.b, c.a), c.collides) << std::hex << c.b << " " << c.a;
    }
}

TEST(PfxGroupFilter, GivenBackSystemGroupsAreHandedOutAgainBeforeNewOnes)
{
    hkpCustomGroupFilter filter;
    const uint32_t first = filter.GetNewSystemGroup();
    const uint32_t second = filter.GetNewSystemGroup();
    filter.ReleaseSystemGroup(first);
    filter.ReleaseSystemGroup(first); // twice: still handed out once
    filter.ReleaseSystemGroup(0);     // "no group" is never handed out
    EXPECT_EQ(filter.GetNewSystemGroup(), first);
    const uint32_t third = filter.GetNewSystemGroup();
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_NE(third, 0u);
}

namespace NGroupFilterTest
{
using NPlatform::CPhysicsShape;

// A fixed body on layer 18 whose list holds, at x = -3, a child without a
// word of its own (so the body's 18) and, at x = +3, a child on layer 11.
std::shared_ptr<NPlatform::CPhysicsBody> SlabsOn18And11(bool asStaleTree)
{
    const auto slab = CPhysicsShape::CreateBox({1.0f, 0.5f, 1.0f});
    std::shared_ptr<CPhysicsShape> shape = CPhysicsShape::CreateList(
        {{slab, NPhysicsTest::At(-3.0f, 0.0f, 0.0f), 0},
         {slab, NPhysicsTest::At(3.0f, 0.0f, 0.0f), hkpCustomGroupFilter::CalcFilterInfo(11)}});
    if (asStaleTree)
        // The first child stands under a key past the list, as after a change of the cell.
        shape = CreatePfxTreeFromCode(shape, {{5, {{-4.0f, -0.5f, -1.0f}, {-2.0f, 0.5f, 1.0f}}},
                                              {1, {{2.0f, -0.5f, -1.0f}, {4.0f, 0.5f, 1.0f}}}});
    auto body = NPlatform::CPhysicsBody::Create(shape, 0.0f, NPlatform::SPhysicsTransform(),
                                                NPlatform::EMotionType::Fixed);
    body->SetFilterWord(hkpCustomGroupFilter::CalcFilterInfo(18));
    return body;
}

// Contacts test each list child on its own word (the body's when it has
// none), as rays do: a box on layer 0 rests on the layer-18 child and falls
// through the layer-11 one. A stale tree's key past the list warns and
// stands for the first child.
TEST(PfxGroupFilterContacts, ListChildrenMeetWhatTheirOwnLayerMeets)
{
    for (const bool stale : {false, true})
    {
        NTest::CDiagnostics diagnostics;
        CPhysicsSystem system;
        system.GetWorld().Add(SlabsOn18And11(stale));
        EXPECT_EQ(diagnostics.Count("WARNING: MoppCode out of sync in landscape!!!\n"), stale ? 1u : 0u);
        auto onEighteen = MakePfxInstance<NPhysicsTest::CTestBoxInstance>(system, -3.0f, 1.5f, 0.0f);
        auto onEleven = MakePfxInstance<NPhysicsTest::CTestBoxInstance>(system, 3.0f, 1.5f, 0.0f);
        onEighteen->AddToWorld();
        onEleven->AddToWorld();
        for (int frame = 0; frame < 90; ++frame)
        {
            system.KickStep(1.0f / 60.0f);
            system.WaitForStep();
        }
        EXPECT_NEAR(onEighteen->GetWorldPosition().y, 1.0f, 0.05f) << "stale tree: " << stale;
        EXPECT_LT(onEleven->GetWorldPosition().y, -2.0f) << "stale tree: " << stale;
    }
}
} // namespace NGroupFilterTest
