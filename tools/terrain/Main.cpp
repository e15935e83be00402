// terrain write FOLDER | terrain info FILE
#include "TerrainTool.h"

#include <cstdio>
#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    // argc is tested first, so argv[1] is compared when it exists. A wrong command line exits with
    // 2, a failed command with 1.
    if (argc != 3 || (std::strcmp(argv[1], "write") != 0 && std::strcmp(argv[1], "info") != 0))
    {
        std::fprintf(stderr, "usage: terrain write FOLDER | terrain info FILE\n");
        return 2;
    }
    std::string error;
    // The check above leaves two possible words, so anything but "write" is "info".
    const bool ok = std::strcmp(argv[1], "write") == 0 ? NTerrainTool::WriteTerrain(argv[2], error)
                                                       : NTerrainTool::PrintInfo(argv[2], std::cout, error);
    if (!ok)
    {
        std::fprintf(stderr, "terrain: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
