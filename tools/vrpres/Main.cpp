// vrpres dump FILE [--memory]: prints the element tree the runtime reads from
// a binary presentation file, and the pool's memory report.
#include "VrPres.h"

#include "Base/Debug.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    SetDebugSink([](const char* text) { std::fputs(text, stderr); });
    const bool memory = argc == 4 && std::strcmp(argv[3], "--memory") == 0;
    if ((argc != 3 && !memory) || std::strcmp(argv[1], "dump") != 0)
    {
        std::fprintf(stderr, "usage: vrpres dump FILE [--memory]\n");
        return 2;
    }
    std::string out;
    const bool read = NVrPres::Dump(argv[2], memory, out);
    std::fputs(out.c_str(), read ? stdout : stderr);
    return read ? 0 : 1;
}
