#include "Base/Debug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace
{
std::atomic<DebugSink> g_sink{nullptr};

bool DebugEnabled()
{
    static const bool enabled = std::getenv("TERVOK_DEBUG") != nullptr;
    return enabled;
}
} // namespace

void SetDebugSink(DebugSink sink) { g_sink.store(sink); }

void DebugPrintf(const char* format, ...)
{
    DebugSink sink = g_sink.load();
    if (!sink && !DebugEnabled())
        return;
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (sink)
        sink(buffer);
    else
        std::fputs(buffer, stderr);
}
