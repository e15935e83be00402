#pragma once
#include <string>

namespace NPlatform
{
// The process's command line as one text: the arguments after the program
// name, separated by blanks. main() records it once at start.
void SetCommandLine(int argc, const char* const* argv);
void SetCommandLine(const std::string& text);
const std::string& GetCommandLine();
} // namespace NPlatform
