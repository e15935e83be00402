#pragma once
#include <cstdint>

namespace NPlatform
{
struct SCrashInfo;

// Stands in for the minidump writer: a short text report of the crash (what
// and where, the build, the process and thread, a backtrace) under the name
// the caller chose. Written with plain system calls, so that it also works
// inside the crash filter.

// What the report covers, kept from the minidump types: 8 filtered memory
// (the default), 0x100 with the process's thread data (a backtrace, made
// ready when the type is set).
constexpr uint32_t kCrashDumpFilterMemory = 0x8;
constexpr uint32_t kCrashDumpWithProcessThreadData = 0x100;
void SetCrashDumpType(uint32_t type);
uint32_t GetCrashDumpType();

// Loads what a backtrace needs now, so that a crash does not have to.
void PrepareCrashDump();

// Creates `path` anew and writes the report; false when it cannot be written.
bool WriteCrashDumpFile(const char* path, const SCrashInfo& crash, const char* buildVersion);
} // namespace NPlatform
