// particleprobe FILE [FRAMES]: the live particle count of one system every
// 50 frames of 1/20 s.
#include "ParticleProbe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: particleprobe FILE [FRAMES]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int frames = argc > 2 ? std::max(0, std::atoi(argv[2])) : 200;
    std::vector<int> counts;
    std::string error;
    if (!in || !NParticleProbe::Run(bytes, argv[1], frames, 0.05f, counts, error))
    {
        std::fprintf(stderr, "particleprobe: %s\n", error.empty() ? "cannot read the file" : error.c_str());
        return 1;
    }
    for (size_t i = 0; i < counts.size(); ++i)
        std::printf("frame %zu: %d particles\n", (i + 1) * 50, counts[i]);
    return 0;
}
