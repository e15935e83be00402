// aidump <data folder> [team file]: the game's AI factory after start-up,
// then the agent types of the team file.
#include "AIDump.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf(stderr, "usage: aidump <data folder> [team file]\n");
        return 2;
    }
    std::string out;
    bool ok = NAIDump::DumpFactory(argv[1], out);
    std::fputs(out.c_str(), ok ? stdout : stderr);
    if (ok && argc == 3)
    {
        ok = NAIDump::DumpTeamFile(argv[2], out);
        std::fputs(out.c_str(), ok ? stdout : stderr);
    }
    return ok ? 0 : 1;
}
