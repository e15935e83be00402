// vrhost FILE.lua [--frames N] [--memory]: loads the script, prints its
// result text, runs "Initialize", N times "Update" and "Terminate".
// vrhost -e TEXT [--memory]: runs the chunk and prints its results.
// --memory prints the runtime pool's bytes before the Lua state opens and
// after it closes. A failure prints "LUA error: " and the message; exit 1.

#include "Framework/VRRuntimeAppBase.h"
#include "Kernel/VRMemoryPool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
// The two pointers refer to argv's own strings and are not freed. After a successful parse exactly
// one of them is set, and main uses that to choose between script and chunk.
struct SOptions
{
    const char* m_Script = nullptr;
    const char* m_Chunk = nullptr;
    long m_Frames = 1;
    bool m_Memory = false;
};

int Usage()
{
    std::fprintf(stderr, "usage: vrhost FILE.lua [--frames N] [--memory]\n"
                         "       vrhost -e TEXT [--memory]\n");
    return 2;
}

// An option that lacks its value, such as a trailing "-e", matches no branch and is refused, as is
// a second script name.
bool ParseOptions(int argc, char** argv, SOptions& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const char* argument = argv[i];
        if (std::strcmp(argument, "-e") == 0 && i + 1 < argc)
            options.m_Chunk = argv[++i];
        else if (std::strcmp(argument, "--frames") == 0 && i + 1 < argc)
        {
            char* end = nullptr;
            options.m_Frames = std::strtol(argv[++i], &end, 10);
            // Text after the number, as in "3x", is refused. Zero is allowed and runs Initialize
            // and Terminate without an Update.
            if (!end || *end || options.m_Frames < 0)
                return false;
        }
        else if (std::strcmp(argument, "--memory") == 0)
            options.m_Memory = true;
        else if (argument[0] != '-' && !options.m_Script)
            options.m_Script = argument;
        else
            return false;
    }
    // True only when one of script and chunk was given, not both and not neither.
    return (options.m_Script != nullptr) != (options.m_Chunk != nullptr);
}

// Only the returned count is used; the report is there because the call needs one to fill.
int32_t PoolBytes()
{
    Vireo::SMemoryReport report;
    return Vireo::GatherMemoryReport(report, false, true);
}

// An empty file counts as read and gives an empty text; only a file that does not open returns
// false.
bool ReadFile(const char* path, std::string& text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream content;
    content << file.rdbuf();
    text = content.str();
    return true;
}

// Hands ok back, so a caller can make a runtime call, print its failure and branch in one
// expression.
bool Report(bool ok, const Vireo::CRuntimeAppBase& app)
{
    if (!ok)
        std::printf("LUA error: %s\n", app.GetErrorString().c_str());
    return ok;
}

bool RunScript(Vireo::CRuntimeAppBase& app, const SOptions& options)
{
    std::string text;
    if (!ReadFile(options.m_Script, text))
    {
        std::printf("LUA error: cannot read %s\n", options.m_Script);
        return false;
    }
    if (!Report(app.Load(options.m_Script, text.c_str()), app))
        return false;
    // After a successful Load the error string holds the script's result text, so it has to be
    // printed before the later calls.
    if (!app.GetErrorString().empty())
        std::printf("%s\n", app.GetErrorString().c_str());
    if (!Report(app.Initialize(), app))
        return false;
    // The first failing Update ends the run, and Terminate is then not called.
    for (long frame = 0; frame < options.m_Frames; ++frame)
    {
        if (!Report(app.Update(), app))
            return false;
    }
    return Report(app.Terminate(), app);
}

bool RunChunk(Vireo::CRuntimeAppBase& app, const SOptions& options)
{
    // In Lua a chunk name starting with "=" is shown as it stands, so messages begin "(command
    // line):1:".
    if (!Report(app.Execute("=(command line)", options.m_Chunk), app))
        return false;
    if (!app.GetErrorString().empty())
        std::printf("%s\n", app.GetErrorString().c_str());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    SOptions options;
    if (!ParseOptions(argc, argv, options))
        return Usage();
    if (options.m_Memory)
        std::printf("pool bytes before: %ld\n", long(PoolBytes()));
    bool ok = false;
    {
        // The inner scope destroys the app, and its Lua state with it, before the second pool
        // count. Without it the count would include memory still in use.
        Vireo::CRuntimeAppBase app;
        ok = options.m_Script ? RunScript(app, options) : RunChunk(app, options);
    }
    if (options.m_Memory)
        std::printf("pool bytes after: %ld\n", long(PoolBytes()));
    return ok ? 0 : 1;
}
