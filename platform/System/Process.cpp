/*
 * Starts, awaits and ends processes with POSIX calls. StartProcess hands out a child id that
 * WaitForProcess later turns into an exit code, while ExitProcess goes through the installed hook,
 * if there is one, before it flushes and leaves. The cached process id and the hook are atomics
 * shared by all threads.
 */
#include "platform/System/Process.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace NPlatform
{
namespace
{
// Read once: each read is a system call, and the sound layer asks at every
// call whether it runs on the main thread. A forked child reads its own.
std::atomic<long> g_processId{0};
// Clearing the cache in the child makes its next GetCurrentProcessId ask the system instead of
// returning the parent's id.
const int g_processIdForkReset = ::pthread_atfork(nullptr, nullptr, [] { g_processId.store(0); });
} // namespace

long GetCurrentProcessId()
{
    // Relaxed order is enough: threads that race here store the same value.
    long id = g_processId.load(std::memory_order_relaxed);
    if (id == 0)
    {
        id = static_cast<long>(::getpid());
        g_processId.store(id, std::memory_order_relaxed);
    }
    return id;
}

namespace
{
std::atomic<ExitHook> g_exitHook{nullptr};
}

void SetExitHook(ExitHook hook) { g_exitHook.store(hook); }

void ExitProcess(int code)
{
    if (ExitHook hook = g_exitHook.load())
        hook(code);
    // _exit skips atexit handlers, static destructors and the stdio flush, so output still
    // buffered would be lost without this.
    std::fflush(nullptr);
    _exit(code);
}

void MessageBox(const char* caption, const char* text)
{
    std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
}
bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingDirectory, long* processId)
{
    if (program.empty())
        return false;
    std::vector<char*> argv;
    // Room for the program, its arguments and the closing null: two arguments make four entries.
    // The pointers borrow from the caller's strings, which outlive the spawn call.
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    if (!workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    pid_t child = 0;
    const bool searchPath = program.find('/') == std::string::npos;
    const int result = searchPath
                           ? posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ)
                           : posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        return false;
    if (processId)
        *processId = static_cast<long>(child);
    return true;
}

int WaitForProcess(long processId)
{
    int status = 0;
    pid_t waited = -1;
    do
        waited = waitpid(static_cast<pid_t>(processId), &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited < 0)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) gives 137, the way shells report it.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}
} // namespace NPlatform
