#include "Main/Main.h"

#include "Base/Debug.h"
#include "GameSystem/CommandLine.h"
#include "platform/System/NamedMutex.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace
{
const char kSingleInstanceMutex[] = "Local\\TERVOK-39291D0A-900F-4c8d-B051-E0EDF94517A6";
const char kRelaunchMutex[] = "Local\\TERVOK-B2ACCCF6-58AF-4554-BB95-ED92A088847F";

NPlatform::CNamedMutex& SingleInstance()
{
    static NPlatform::CNamedMutex mutex;
    return mutex;
}

NPlatform::CNamedMutex& RelaunchHandover()
{
    static NPlatform::CNamedMutex mutex;
    return mutex;
}

void WriteCrashLine(const char* text)
{
    // Runs inside a signal handler too: plain writes only.
    const ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)written;
}
} // namespace

int GetBuildVersionNumber(const char* date, const char* time)
{
    static const char kMonths[] = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
    char month[4] = {};
    int day = 0;
    int year = 0;
    int hour = 0;
    if (std::sscanf(date, "%3s %d %d", month, &day, &year) != 3 || std::sscanf(time, "%d", &hour) != 1)
        return 0;
    const char* found = std::strstr(kMonths, month);
    const int monthIndex = found ? int(found - kMonths) / 4 : 0;
    return (((year - 2008) * 365 + monthIndex) * 31 + day) * 24 + hour;
}

void GetBuildVersionText(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    std::snprintf(buffer, size, "Build_version_%d", GetBuildVersionNumber(__DATE__, __TIME__));
}

void CMain::WriteVersionFile()
{
    const CCommandLine options;
    if (!options.HasOption("version"))
        return;
    FILE* file = std::fopen("exe_version", "w");
    if (!file)
        return;
    char text[512];
    GetBuildVersionText(text, sizeof text);
    std::fputs(text, file);
    std::fclose(file);
}

// There is no older system to refuse here.
bool CMain::CheckWindowsVersion() { return true; }

void CMain::WaitForRelaunchHandover()
{
    NPlatform::CNamedMutex handover;
    if (!handover.Create(kRelaunchMutex, true))
        return;
    if (handover.AlreadyExists())
        handover.Wait();
    handover.Close();
}

bool CMain::AcquireSingleInstance()
{
    NPlatform::CNamedMutex& mutex = SingleInstance();
    if (!mutex.Create(kSingleInstanceMutex, true) || mutex.AlreadyExists())
    {
        mutex.Close();
        return false;
    }
    return true;
}

void CMain::ReleaseSingleInstance() { SingleInstance().Close(); }

// No keyboard state to change on this system.
void CMain::ReleaseCapsLock() {}

bool CMain::Relaunch()
{
    RelaunchHandover().Create(kRelaunchMutex, true);
    const std::string& program = State().modulePath;
    if (program.empty())
        return true;
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        DebugPrintf("CMain: relaunch of %s failed\n", program.c_str());
    return true;
}

bool CMain::ReportCrash(const char* what)
{
    WriteCrashLine("theTervok: crashed: ");
    WriteCrashLine(what ? what : "");
    WriteCrashLine("\n");
    return true;
}

void CMain::UnhandledExceptionFilter(int signal)
{
    (void)signal;
    ReportCrash("fatal signal");
}
