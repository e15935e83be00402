// pfx write FOLDER | pfx info FILE
#include "PfxTool.h"

#include <cstdio>
#include <cstring>
#include <iostream>

// Returns 2 for wrong usage, 1 when the command fails and 0 on success; messages go to stderr.
int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "write") != 0 && std::strcmp(argv[1], "info") != 0))
    {
        std::fprintf(stderr, "usage: pfx write FOLDER | pfx info FILE\n");
        return 2;
    }
    std::string error;
    // The check above lets only two words through, so whatever isn't "write" is "info".
    const bool ok = std::strcmp(argv[1], "write") == 0
                        ? NPfxTool::WriteSamples(argv[2], error)
                        : NPfxTool::PrintInfo(std::string(argv[2]), std::cout, error);
    if (!ok)
    {
        std::fprintf(stderr, "pfx: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
