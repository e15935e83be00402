#pragma once

namespace NPlatform
{
// Runs `filter` when the process receives a fatal signal (segmentation fault,
// bus error, illegal instruction, floating-point fault, abort), then ends the
// process with 128 + the signal number. The filter runs in a signal handler:
// it should write its report and return.
using CrashFilter = void (*)(int signal);
void SetCrashFilter(CrashFilter filter);
} // namespace NPlatform
