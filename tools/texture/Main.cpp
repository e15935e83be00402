// texture FILE...: prints what each texture file holds (size, levels,
// format, cube), or why it cannot be read.
#include "Graphics/TextureImage.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The exit code is 2 when no file is named, 1 when at least one file fails and 0 otherwise.
int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: texture FILE...\n");
        return 2;
    }
    // A bad file sets this to 1 and the loop carries on, so one failure does not hide the results
    // of the files after it.
    int result = 0;
    for (int i = 1; i < argc; ++i)
    {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        NGraphicsEngine::CTextureImage image;
        std::string error;
        // The iterators read the stream's buffer directly and leave its state flags alone. A file
        // that did not open has failbit without eofbit, and that is what this test catches.
        if (!in.eof() && !in.good())
            error = "cannot read";
        if (!error.empty() || !image.Decode(bytes.data(), bytes.size(), 0, error))
        {
            std::printf("%s: %s\n", argv[i], error.c_str());
            result = 1;
            continue;
        }
        const NGraphicsEngine::SImageInfo& info = image.GetInfo();
        std::printf("%s: %u x %u, %u levels, format %u%s\n", argv[i], info.width, info.height, info.levels,
                    info.format, info.cube ? ", cube" : "");
    }
    return result;
}
