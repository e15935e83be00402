// font FOLDER [NAME]: writes the sample font as FOLDER/gui/fonts/NAME.font
// (NAME "sample" when left out).
#include "FontTool.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: font FOLDER [NAME]\n");
        return 2;
    }
    std::string error;
    if (!NFontTool::WriteSampleFont(argv[1], argc > 2 ? argv[2] : "sample", error))
    {
        std::fprintf(stderr, "font: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
