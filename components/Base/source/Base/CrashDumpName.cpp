/*
 * Builds a dump path from a folder, the local time, a counter and the process and thread ids. The
 * counter is atomic, so threads that ask within the same second still get different numbers.
 */
#include "Base/CrashDumpName.h"

#include "platform/System/FileSystem.h"
#include "platform/System/Process.h"
#include "platform/System/Thread.h"

#include <atomic>
#include <cstdio>
#include <ctime>

namespace
{
const char* const kDepotName = "tervok";
const char* const kProductName = "tervok";
std::atomic<int> g_dumpCounter{0};
} // namespace

std::string MakeCrashDumpPath(const std::string& folder)
{
    static const std::string kCurrentFolder(1, '.');
    // Creation is tried only when the folder is not there yet.
    const bool usable =
        NPlatform::IsDirectory(folder) || NPlatform::CreateDirectories(NPlatform::ResolvePath(folder));
    const std::string& target = usable ? folder : kCurrentFolder;

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int counter = ++g_dumpCounter;
    char name[1024];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 202403.
    std::snprintf(name, sizeof name, "%s\\%s_%s_v%04d%02d%02d_t%02d%02d%02d_%d_%ld_%ld.dmp", target.c_str(),
                  kDepotName, kProductName, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec, counter, NPlatform::GetCurrentProcessId(),
                  static_cast<long>(NPlatform::GetCurrentThreadId()));
    return name;
}
