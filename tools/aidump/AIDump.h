#pragma once
#include <string>

namespace NAIDump
{
// Starts the game's AI system on the data folder (its "AI" folder) and
// prints every factory entry: key, kind, and for world-state keys their
// type and default. False, with the reason in out, when it does not start.
bool DumpFactory(const std::string& dataFolder, std::string& out);
// Prints the agent types of a team file with their custom data and the
// components of their property blocks. False, with the reason, for a file
// that cannot be read.
bool DumpTeamFile(const std::string& path, std::string& out);
} // namespace NAIDump
