#pragma once
#include <string>
#include <vector>

namespace NPlatform
{
// Every process end goes through here so that tests can intercept it.
[[noreturn]] void ExitProcess(int code);

// A test hook: when set, ExitProcess calls it instead of ending the process.
// The hook must not return (throw, or longjmp).
using ExitHook = void (*)(int code);
void SetExitHook(ExitHook hook);

long GetCurrentProcessId();

// Stands in for a message box: the text goes to stderr.
void MessageBox(const char* caption, const char* text);

// Starts `program` with `arguments` as its argument vector (after the
// program's own name; no shell sees them) and this process's environment, in
// `workingDirectory` when that is not empty. A program name without "/" is
// looked up in $PATH. Does not wait for it; false when it cannot start. The
// new process's id goes to `processId` when given.
bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingDirectory = std::string(), long* processId = nullptr);
// Waits for a process this one started and returns its exit code; a process
// ended by a signal gives 128 + the signal's number, an unknown one -1.
int WaitForProcess(long processId);
} // namespace NPlatform
