#pragma once

namespace NPlatform
{
// Every process end goes through here so that tests can intercept it.
[[noreturn]] void ExitProcess(int code);

// A test hook: when set, ExitProcess calls it instead of ending the process.
// The hook must not return (throw, or longjmp).
using ExitHook = void (*)(int code);
void SetExitHook(ExitHook hook);

// Stands in for a message box: the text goes to stderr.
void MessageBox(const char* caption, const char* text);
} // namespace NPlatform
