// vrpres dump FILE [--memory]: prints the element tree the runtime reads from
// a presentation file (binary or XML, by its extension), and the pool's
// memory report.
// vrpres run FILE [--frames N] [--fire EVENT]...: runs the presentation with
// its scripts and prints what they print, output and fail with.
#include "VrPres.h"

#include "Base/Debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
int Usage()
{
    std::fprintf(stderr, "usage: vrpres dump FILE [--memory]\n"
                         "       vrpres run FILE [--frames N] [--fire EVENT]...\n");
    return 2;
}

int RunCommand(int argc, char** argv)
{
    int frames = 1;
    std::vector<std::string> events;
    for (int i = 3; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
        {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (!end || *end || value < 0 || value > 100000)
                return Usage();
            frames = int(value);
        }
        else if (std::strcmp(argv[i], "--fire") == 0 && i + 1 < argc)
            events.emplace_back(argv[++i]);
        else
            return Usage();
    }
    std::string out;
    const bool ran = NVrPres::Run(argv[2], frames, events, out);
    std::fputs(out.c_str(), ran ? stdout : stderr);
    return ran ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    SetDebugSink([](const char* text) { std::fputs(text, stderr); });
    if (argc >= 3 && std::strcmp(argv[1], "run") == 0)
        return RunCommand(argc, argv);
    const bool memory = argc == 4 && std::strcmp(argv[3], "--memory") == 0;
    if ((argc != 3 && !memory) || std::strcmp(argv[1], "dump") != 0)
        return Usage();
    std::string out;
    const bool read = NVrPres::Dump(argv[2], memory, out);
    std::fputs(out.c_str(), read ? stdout : stderr);
    return read ? 0 : 1;
}
