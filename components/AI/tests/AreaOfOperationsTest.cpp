/*
 * Checks box-shaped areas of operation: containment with child areas, margins and range tolerance,
 * border points, and the registry of named areas. The boxes are aligned to the axes and placed at
 * round positions, so each expected value follows from a centre and a half size. Areas are held by
 * shared pointers, as children and in the registry alike.
 */
#include "AI/AreaOfOperations.h"
#include "Base/Geometry.h"
#include "Base/Matrix.h"

#include <gtest/gtest.h>

#include <memory>

using namespace NVumAI;

namespace
{
// A box of the given half size around the centre.
std::shared_ptr<CAreaOfOperationsBox> MakeArea(const CVector3f& centre, float half)
{
    auto area = std::make_shared<CAreaOfOperationsBox>();
    COBB box;
    // Takes the lowest and highest corner, so half is the distance from the centre to each face
    // and the full edge is twice that.
    COBB::Set(centre - CVector3f(half, half, half), centre + CVector3f(half, half, half), box, CMatrix4f());
    area->SetBox(box);
    return area;
}
} // namespace

TEST(AIAreaOfOperations, ChildrenWidenWhatTheAreaContainsAndMoveItsCentre)
{
    auto area = MakeArea(CVector3f(0.0f, 0.0f, 0.0f), 10.0f);
    EXPECT_FALSE(area->Contains(CVector3f(30.0f, 0.0f, 0.0f)));
    area->AddChild(MakeArea(CVector3f(30.0f, 0.0f, 0.0f), 5.0f));
    area->AddChild(MakeArea(CVector3f(0.0f, 0.0f, 30.0f), 5.0f));
    EXPECT_TRUE(area->Contains(CVector3f(30.0f, 0.0f, 0.0f)));
    // The main box ends at x = 10 and the child covers 25 to 35. The gap between them stays
    // outside: children add their own space and do not stretch the parent.
    EXPECT_FALSE(area->Contains(CVector3f(20.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(area->IsOutside(CVector3f(0.0f, 0.0f, 32.0f)));
    EXPECT_TRUE(area->IsOutside(CVector3f(20.0f, 0.0f, 0.0f)));
    // The centre is the plain mean of the three box centres, (0 + 30 + 0) / 3 = 10 in x and
    // likewise in z. Box size carries no weight.
    const CVector3f centre = area->GetCenter();
    EXPECT_NEAR(centre.x, 10.0f, 1e-4f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-4f);
    EXPECT_NEAR(centre.z, 10.0f, 1e-4f);
}

TEST(AIAreaOfOperations, MarginsAndTheRangeToleranceWidenTheOutsideTests)
{
    auto area = MakeArea(CVector3f(0.0f, 0.0f, 0.0f), 10.0f);
    // The box ends at x = 10, yet 20 is still within range and 26 is not, whereas IsOutside
    // applies no such tolerance and rejects 12.
    EXPECT_FALSE(area->IsBeyondRange(CVector3f(20.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(area->IsBeyondRange(CVector3f(26.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(area->IsOutside(CVector3f(12.0f, 0.0f, 0.0f)));

    // Negative margins do not shrink the area; the box returned has the same extents as the
    // original.
    const COBB& unchanged = area->SetMargins(-1.0f, -2.0f, -3.0f);
    EXPECT_EQ(unchanged.halfExtents.x, area->GetBox().halfExtents.x);
    EXPECT_EQ(unchanged.halfExtents.z, area->GetBox().halfExtents.z);
    // Five metres on x and z move those faces from 10 to 15, which takes in the point at 12.
    area->SetMargins(5.0f, 0.0f, 5.0f);
    EXPECT_FALSE(area->IsOutside(CVector3f(12.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(area->IsBeyondRange(CVector3f(30.0f, 0.0f, 0.0f)));
    EXPECT_FLOAT_EQ(area->GetInnerRadius(), 10.0f); // the margin box's shortest edge is 20 m high

    CVector3f border;
    // The last argument chooses the box: false gives the face of the area itself at -10, true the
    // face widened by the margin at -15.
    ASSERT_TRUE(area->GetBorderPoint(CVector3f(-50.0f, 0.0f, 0.0f), border, false));
    EXPECT_NEAR(border.x, -10.0f, 1e-3f);
    ASSERT_TRUE(area->GetBorderPoint(CVector3f(-50.0f, 0.0f, 0.0f), border, true));
    EXPECT_NEAR(border.x, -15.0f, 1e-3f);
}

TEST(AIAreaOfOperations, NamedAreasAreFoundUntilUnregistered)
{
    auto area = MakeArea(CVector3f(0.0f, 0.0f, 0.0f), 1.0f);
    area->name = "meadow";
    CNamedAreas::RegisterArea(area);
    EXPECT_EQ(CNamedAreas::Find("meadow"), area);
    CAreaOfOperationsBox nameless;
    // Removing an area that was never registered must leave the others in place.
    CNamedAreas::UnregisterArea(nameless);
    EXPECT_EQ(CNamedAreas::Find("meadow"), area);
    // The registry is shared by the whole process, so removing the area also keeps it from
    // reaching later tests.
    CNamedAreas::UnregisterArea(*area);
    EXPECT_EQ(CNamedAreas::Find("meadow"), nullptr);
}
