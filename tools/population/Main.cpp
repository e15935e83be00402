// population write FOLDER: writes the animal types, paper
// dolls, populations and population settings below FOLDER.
// population dump [--reserve N] FOLDER: prints them as the game reads them.
// population dump --map FILE: a forbidden map's sizes and bit counts.
// population antler [--seed N] [--weight W] [--png FILE]: the sample deer's
// antler pair built twice, its trophy measures, and a picture of it.
#include "AntlerTool.h"
#include "PopulationDump.h"
#include "PopulationTool.h"

#include "Base/Debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace
{
int Usage()
{
    std::fprintf(stderr, "usage: population write FOLDER | population dump [--reserve N] FOLDER | "
                         "population dump --map FILE | population antler [--seed N] [--weight W] [--png FILE]\n");
    return 2;
}

int Antler(int argc, char** argv)
{
    NAntlerTool::SOptions options;
    for (int i = 2; i < argc; i += 2)
    {
        if (i + 1 >= argc)
            return Usage();
        char* end = nullptr;
        if (std::strcmp(argv[i], "--seed") == 0)
            options.seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], &end, 10));
        else if (std::strcmp(argv[i], "--weight") == 0)
            options.weight = std::strtof(argv[i + 1], &end);
        else if (std::strcmp(argv[i], "--png") == 0)
            options.png = argv[i + 1];
        else
            return Usage();
        if (end && (end == argv[i + 1] || *end != '\0'))
            return Usage();
    }
    if (!(options.weight >= 0.0f && options.weight <= 1.0f))
        return Usage();
    return NAntlerTool::Run(options, std::cout, std::cerr);
}
} // namespace

int main(int argc, char** argv)
{
    SetDebugSink([](const char* text) { std::fputs(text, stderr); });
    if (argc >= 2 && std::strcmp(argv[1], "antler") == 0)
        return Antler(argc, argv);
    if (argc < 3)
        return Usage();
    std::string error;
    if (std::strcmp(argv[1], "write") == 0)
    {
        if (argc != 3 || !NPopulationTool::WritePopulationData(argv[2], error))
        {
            std::fprintf(stderr, "population: %s\n", argc != 3 ? "one folder" : error.c_str());
            return 1;
        }
        return 0;
    }
    if (std::strcmp(argv[1], "dump") != 0)
        return Usage();
    std::string out;
    if (argc == 4 && std::strcmp(argv[2], "--map") == 0)
    {
        const bool read = NPopulationDump::DumpMap(argv[3], out);
        std::fputs(out.c_str(), read ? stdout : stderr);
        return read ? 0 : 1;
    }
    int32_t reserve = NPopulationTool::kDefaultReserve;
    int next = 2;
    if (argc == 5 && std::strcmp(argv[2], "--reserve") == 0)
    {
        char* end = nullptr;
        reserve = static_cast<int32_t>(std::strtol(argv[3], &end, 10));
        if (end == argv[3] || *end != '\0')
            return Usage();
        next = 4;
    }
    if (next != argc - 1)
        return Usage();
    if (!NPopulationDump::DumpPopulationData(argv[next], reserve, out))
    {
        std::fprintf(stderr, "population: %s\n", out.c_str());
        return 1;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
