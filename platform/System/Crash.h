#pragma once
#include <cstdint>

namespace NPlatform
{
// What is known about a crash: the fatal signal (0 for a crash caught as an
// exception), its code and faulting address, and a short text.
struct SCrashInfo
{
    int signal = 0;
    int code = 0;
    const void* address = nullptr;
    const char* what = nullptr;
    long threadId = 0;
};

// The signal's name ("SIGSEGV", ...); "exception" for 0, "signal" otherwise.
const char* CrashSignalName(int signal);

// Runs `filter` when the process receives a fatal signal (segmentation fault,
// bus error, illegal instruction, floating-point fault, abort), then ends the
// process with 128 + the signal number, so a crash is never taken for a
// success. The filter runs in a signal handler, on a stack of its own for the
// thread that installed it (so a stack overflow there still reaches it): it
// should write its report and return. Only the
// first crash of the process runs the filter; a crash inside the filter ends
// the process at once. Null restores the default handling.
using CrashFilter = void (*)(const SCrashInfo& crash);
void SetCrashFilter(CrashFilter filter);
} // namespace NPlatform
