#include "platform/System/Crash.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace NPlatform
{
namespace
{
std::atomic<CrashFilter> g_crashFilter{nullptr};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void OnFatalSignal(int signal)
{
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true))
        if (CrashFilter filter = g_crashFilter.load())
            filter(signal);
    _exit(128 + signal);
}
} // namespace

void SetCrashFilter(CrashFilter filter)
{
    g_crashFilter.store(filter);
    struct sigaction action = {};
    action.sa_handler = filter ? OnFatalSignal : SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals)
        sigaction(signal, &action, nullptr);
}
} // namespace NPlatform
