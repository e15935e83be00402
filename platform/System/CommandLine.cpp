/*
 * Keeps the command line as one string in a function-local static, which either setter replaces
 * whole; setting it must not overlap with reading it on another thread.
 */
#include "platform/System/CommandLine.h"

namespace NPlatform
{
namespace
{
std::string& CommandLineText()
{
    static std::string text;
    return text;
}
} // namespace

void SetCommandLine(int argc, const char* const* argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i)
    {
        // Arguments are joined without quoting: "-a" and "b c" become "-a b c".
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    CommandLineText() = text;
}

void SetCommandLine(const std::string& text) { CommandLineText() = text; }

const std::string& GetCommandLine() { return CommandLineText(); }
} // namespace NPlatform
