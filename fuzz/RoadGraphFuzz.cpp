// Road network files: a graph that loads answers its queries from inside
// its own tables.
#include "AI/GlobalPathfinding.h"
#include "Base/Stream.h"
#include "FuzzSupport/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    NVumAI::NGlobalPathfinding::CGraphData graph;
    NLibrary::CRamStream stream(static_cast<const void*>(data), size, "roads.bin");
    if (!graph.Load(stream))
        return 0;
    const size_t nodes = graph.GetNodes().size();
    for (float x = -20000.0f; x <= 20000.0f; x += 4000.0f)
    {
        const uint16_t nearest = graph.FindNearestNode(CVector3f(x, 0.0f, -x));
        FUZZ_CHECK(nearest == NVumAI::NGlobalPathfinding::kNoNode || nearest < nodes);
    }
    // A node's adjacency lists its edges; each edge names two nodes.
    const auto& edges = graph.GetEdges();
    for (size_t a = 0; a < nodes && a < 16; ++a)
        for (uint16_t edge : graph.GetAdjacency(static_cast<uint16_t>(a)))
        {
            FUZZ_CHECK(edge < edges.size());
            FUZZ_CHECK(edges[edge].first < nodes && edges[edge].second < nodes);
            graph.GetEdgeCost(edges[edge].first, edges[edge].second);
        }
    return 0;
}
