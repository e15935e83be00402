// airoad write FOLDER | airoad print FILE | airoad route FILE START GOAL [both-ways]
#include "AIRoadTool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace
{
// Returns 2, so a bad command line ends with a different exit status from a command that ran and
// failed, which gives 1.
int AiRoadUsage()
{
    std::fprintf(
        stderr,
        "usage: airoad write FOLDER | airoad print FILE | airoad route FILE START GOAL [both-ways]\n");
    return 2;
}

bool ParseNode(const char* text, uint16_t& node)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Empty text needs its own test, since strtol then leaves end on the terminator just as a full
    // parse does. "12x" fails on *end, and 65535 fails the range, leaving 65534 as the highest
    // node.
    if (!*text || *end || value < 0 || value > 0xFFFE)
        return false;
    node = uint16_t(value);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return AiRoadUsage();
    std::string error;
    bool ok = false;
    if (std::strcmp(argv[1], "write") == 0 && argc == 3)
        ok = NAIRoadTool::WriteSampleRoadNetwork(argv[2], error);
    else if (std::strcmp(argv[1], "print") == 0 && argc == 3)
        ok = NAIRoadTool::PrintRoadFile(argv[2], std::cout, error);
    else if (std::strcmp(argv[1], "route") == 0 && (argc == 5 || argc == 6))
    {
        uint16_t start = 0;
        uint16_t goal = 0;
        if (!ParseNode(argv[3], start) || !ParseNode(argv[4], goal))
            return AiRoadUsage();
        // One-way edges are respected unless a sixth argument is exactly "both-ways".
        const bool oneWay = !(argc == 6 && std::strcmp(argv[5], "both-ways") == 0);
        ok = NAIRoadTool::PrintRoute(argv[2], start, goal, oneWay, std::cout, error);
    }
    else
        return AiRoadUsage();
    if (!ok)
    {
        std::fprintf(stderr, "airoad: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
