#include "platform/System/Process.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace NPlatform
{
namespace
{
std::atomic<ExitHook> g_exitHook{nullptr};
}

void SetExitHook(ExitHook hook) { g_exitHook.store(hook); }

void ExitProcess(int code)
{
    if (ExitHook hook = g_exitHook.load())
        hook(code);
    std::fflush(nullptr);
    _exit(code);
}

void MessageBox(const char* caption, const char* text)
{
    std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
}
} // namespace NPlatform
