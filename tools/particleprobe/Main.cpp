// particleprobe FILE [FRAMES]: the live particle count of one system every
// 50 frames of 1/20 s.
// particleprobe FILE --png OUT [--data DIR] [--distance M] [FRAMES]: draws
// the system headless for FRAMES (60) frames of 1/30 s from the side, with
// the shaders and textures of the data folder DIR (the current one), and
// saves the last frame as OUT.
#include "ParticleProbe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const char* file = nullptr;
    int frames = -1;
    NParticleProbe::SPictureOptions picture;
    for (int i = 1; i < argc; ++i)
    {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--png") == 0 && hasValue)
            picture.png = argv[++i];
        else if (std::strcmp(argv[i], "--data") == 0 && hasValue)
            picture.dataFolder = argv[++i];
        else if (std::strcmp(argv[i], "--distance") == 0 && hasValue)
            picture.distance = float(std::atof(argv[++i]));
        else if (!file)
            file = argv[i];
        else
            frames = std::max(0, std::atoi(argv[i]));
    }
    if (!file)
    {
        std::fprintf(stderr, "usage: particleprobe FILE [--png OUT [--data DIR] [--distance M]] [FRAMES]\n");
        return 2;
    }
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    if (!in)
    {
        std::fprintf(stderr, "particleprobe: cannot read %s\n", file);
        return 1;
    }
    if (!picture.png.empty())
    {
        if (frames >= 0)
            picture.frames = frames;
        int drawn = 0;
        if (!NParticleProbe::RenderPicture(bytes, file, picture, drawn, error))
        {
            std::fprintf(stderr, "particleprobe: %s\n", error.c_str());
            return 1;
        }
        std::printf("wrote %s: %d particles after %d frames\n", picture.png.c_str(), drawn, picture.frames);
        return 0;
    }
    std::vector<int> counts;
    if (!NParticleProbe::Run(bytes, file, frames >= 0 ? frames : 200, 0.05f, counts, error))
    {
        std::fprintf(stderr, "particleprobe: %s\n", error.empty() ? "cannot read the file" : error.c_str());
        return 1;
    }
    for (size_t i = 0; i < counts.size(); ++i)
        std::printf("frame %zu: %d particles\n", (i + 1) * 50, counts[i]);
    return 0;
}
