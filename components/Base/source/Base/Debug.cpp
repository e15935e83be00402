/*
 * Formats a diagnostic and passes it to the installed sink, or to stderr when there is none and
 * the environment enables it.
 */
#include "Base/Debug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
std::atomic<DebugSink> g_sink{nullptr};

bool DebugEnabled()
{
    // Read once, at the first call; later changes to the variable have no effect.
    static const bool enabled = std::getenv("TERVOK_DEBUG") != nullptr;
    return enabled;
}
} // namespace

void SetDebugSink(DebugSink sink) { g_sink.store(sink); }

void DebugToStderr(const char* text)
{
    const size_t length = std::strlen(text);
    if (length == 0)
        return;
    // Held across both writes so that another thread's line cannot land between them.
    flockfile(stderr);
    std::fputs(text, stderr);
    if (text[length - 1] != '\n')
        std::fputc('\n', stderr);
    funlockfile(stderr);
}

void DebugPrintf(const char* format, ...)
{
    // One load, so the test and the call use the same pointer.
    DebugSink sink = g_sink.load();
    if (!sink && !DebugEnabled())
        return;
    // Longer text is cut to 2047 characters.
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (sink)
        sink(buffer);
    else
        DebugToStderr(buffer);
}
