#pragma once
#include <string>
#include <vector>

namespace NParticleProbe
{
// Runs one system of the file's bytes for frames frames of dt seconds; the
// live count after every 50th frame. False, with a message, when the bytes
// are no particle effect file.
bool Run(const std::string& bytes, const std::string& name, int frames, float dt, std::vector<int>& counts,
         std::string& error);
} // namespace NParticleProbe
