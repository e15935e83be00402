/*
 * Writes the sample road network to a temporary folder, then prints that file and searches it for
 * routes, so the writer and the reader are checked against each other. The later steps depend on
 * the file made by the first one.
 */
#include "AIRoadTool.h"

#include <TestSupport/TempFolder.h>

#include <gtest/gtest.h>

#include <sstream>

namespace
{
TEST(AIRoadToolTest, SampleNetworkPrintsAndRoutesRespectOneWayRoads)
{
    NTest::CTempFolder folder;
    std::string error;
    ASSERT_TRUE(NAIRoadTool::WriteSampleRoadNetwork(folder.Path(), error)) << error;
    const std::string path = folder / NAIRoadTool::kSampleRoadFile;

    std::ostringstream printed;
    ASSERT_TRUE(NAIRoadTool::PrintRoadFile(path, printed, error)) << error;
    EXPECT_NE(printed.str().find("nodes 10 edges 12 grid 2 x 2"), std::string::npos) << printed.str();
    EXPECT_NE(printed.str().find("edge 3 3 -> 4 cost 50"), std::string::npos) << printed.str();

    std::ostringstream east, west, westBothWays;
    ASSERT_TRUE(NAIRoadTool::PrintRoute(path, 0, 5, true, east, error)) << error;
    // The numbers after the colon are edges, not nodes: five edges, 0 to 4, lead from node 0 to
    // node 5.
    EXPECT_EQ(east.str(), "route 0 -> 5: 0 1 2 3 4 (cost 230)\n");
    // Back west the one-way edge 3 is closed: round through the north, the
    // cheaper of the two parallel edges between 8 and 3.
    ASSERT_TRUE(NAIRoadTool::PrintRoute(path, 4, 3, true, west, error)) << error;
    EXPECT_EQ(west.str(), "route 4 -> 3: 11 8 9 (cost 235)\n");
    ASSERT_TRUE(NAIRoadTool::PrintRoute(path, 4, 3, false, westBothWays, error)) << error;
    EXPECT_EQ(westBothWays.str(), "route 4 -> 3: 3 (cost 50)\n");

    std::ostringstream ignored;
    EXPECT_FALSE(NAIRoadTool::PrintRoadFile(folder / "missing.bin", ignored, error));
    // The file is good here; the call fails because the sample has only ten nodes.
    EXPECT_FALSE(NAIRoadTool::PrintRoute(path, 0, 40, true, ignored, error));
}
} // namespace
