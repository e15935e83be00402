/*
 * Turns fatal signals into one call of an installed filter and then ends the process. Setting a
 * filter stores it, prepares a separate signal stack and hooks the signals; the handler later
 * fills in a crash record from the signal's details and passes it on. Atomics carry the filter and
 * the first-crash mark between normal code and the handler.
 */
#include "platform/System/Crash.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace NPlatform
{
namespace
{
std::atomic<CrashFilter> g_crashFilter{nullptr};
std::atomic<bool> g_crashEntered{false};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void OnFatalSignal(int signal, siginfo_t* details, void*)
{
    // The exchange lets exactly one caller in; a later fatal signal, from whichever thread, goes
    // straight to _exit.
    if (!g_crashEntered.exchange(true))
    {
        if (CrashFilter filter = g_crashFilter.load())
        {
            SCrashInfo crash;
            crash.signal = signal;
            crash.code = details ? details->si_code : 0;
            crash.address = details ? details->si_addr : nullptr;
            crash.what = "fatal signal";
            crash.threadId = static_cast<long>(gettid());
            filter(crash);
        }
    }
    // Skips exit handlers and static destructors, which could not rely on the state of a crashed
    // process. SIGSEGV, 11 on Linux, ends as 139.
    _exit(128 + signal);
}

// A stack overflow leaves no room on the crashed stack for the filter.
void InstallAlternateStack()
{
    static bool installed = false;
    if (installed)
        return;
    static constexpr size_t kStackBytes = 256 * 1024;
    static char* const stack = static_cast<char*>(std::malloc(kStackBytes));
    if (!stack)
        return;
    stack_t alternate = {};
    alternate.ss_sp = stack;
    alternate.ss_size = kStackBytes;
    // Marked only on success, so a later SetCrashFilter tries again with the same static buffer.
    installed = sigaltstack(&alternate, nullptr) == 0;
}
} // namespace

const char* CrashSignalName(int signal)
{
    switch (signal)
    {
    case 0:
        return "exception";
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

void SetCrashFilter(CrashFilter filter)
{
    // Stored before the handlers go in, so a signal arriving right after finds the filter.
    g_crashFilter.store(filter);
    struct sigaction action = {};
    if (filter)
    {
        InstallAlternateStack();
        action.sa_sigaction = OnFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    }
    else
    {
        action.sa_handler = SIG_DFL;
    }
    sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals)
        sigaction(signal, &action, nullptr);
}
} // namespace NPlatform
