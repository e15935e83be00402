// equipment write FOLDER: writes the items file, the item archives and the
// default inventory below FOLDER. equipment dump FILE...: prints items files,
// inventory files and item archives.
#include "EquipmentTool.h"

#include "Base/Debug.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
int Usage()
{
    std::fprintf(stderr, "usage: equipment write FOLDER | equipment dump FILE...\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    SetDebugSink([](const char* text) { std::fputs(text, stderr); });
    if (argc < 3)
        return Usage();
    if (std::strcmp(argv[1], "write") == 0)
    {
        std::string error;
        if (argc != 3 || !NEquipmentTool::WriteEquipment(argv[2], error))
        {
            std::fprintf(stderr, "equipment: %s\n", argc != 3 ? "one folder" : error.c_str());
            return 1;
        }
        return 0;
    }
    if (std::strcmp(argv[1], "dump") != 0)
        return Usage();
    int failures = 0;
    for (int i = 2; i < argc; ++i)
    {
        std::string out;
        if (!NEquipmentTool::DumpEquipmentFile(argv[i], out))
        {
            std::fprintf(stderr, "equipment: %s\n", out.c_str());
            ++failures;
            continue;
        }
        if (argc > 3)
            std::printf("== %s\n", argv[i]);
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    return failures ? 1 : 0;
}
