// aipatch write <description> <px> <pz> <output.ee>
// aipatch print <patch file> <layer> <x0> <z0> <x1> <z1>
#include "AIPatchTool.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace
{
// Returns the exit code 2, so main can print the help and leave in one statement. Failed work
// exits with 1 instead.
int Usage()
{
    std::fprintf(stderr, "usage: aipatch write <description> <px> <pz> <output.ee>\n"
                         "       aipatch print <patch file> <layer> <x0> <z0> <x1> <z1>\n");
    return 2;
}

// Accepts a number only if it fills the whole argument. For "12x" stoi stops with used = 2 and
// text[2] is 'x', so the result is false; for "12" text[2] is the terminator. Text without digits
// or beyond the int range makes stoi throw, which also gives false.
bool ToInt(const char* text, int& value)
{
    try
    {
        size_t used = 0;
        value = std::stoi(text, &used);
        return text[used] == '\0';
    }
    catch (...)
    {
        return false;
    }
}
} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc == 6)
    {
        int px = 0, pz = 0;
        std::ifstream in(argv[2]);
        if (!in || !ToInt(argv[3], px) || !ToInt(argv[4], pz))
            return Usage();
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        NAIPatchTool::CPatchImage image;
        std::string file;
        if (!NAIPatchTool::ParseDescription(text, image, error) ||
            !NAIPatchTool::PackPatchFile(image.ToBytes(px, pz), file, error))
        {
            std::fprintf(stderr, "aipatch: %s\n", error.c_str());
            return 1;
        }
        // Opened only after parsing and packing succeeded, so a bad description leaves an existing
        // output file as it was.
        std::ofstream out(argv[5], std::ios::binary);
        out << file;
        return out ? 0 : 1;
    }
    if (command == "print" && argc == 8)
    {
        // Filled in the order layer, x0, z0, x1, z1 from argv[3] to argv[7].
        int values[5] = {};
        for (int i = 0; i < 5; ++i)
            if (!ToInt(argv[3 + i], values[i]))
                return Usage();
        std::string bytes;
        if (!NAIPatchTool::ReadPatchBytes(argv[2], bytes, error) ||
            !NAIPatchTool::PrintRegion(bytes, values[0], values[1], values[2], values[3], values[4],
                                       std::cout, error))
        {
            std::fprintf(stderr, "aipatch: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    return Usage();
}
