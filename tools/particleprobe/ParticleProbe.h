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
// What a picture of the system needs: where the camera stands (looking at
// the system from the side and a little above), the data folder the shaders
// and textures come from, and the PNG to write.
struct SPictureOptions
{
    std::string png;
    std::string dataFolder = ".";
    float distance = 10.0f;
    int frames = 60;
    float dt = 1.0f / 30.0f;
};

// Runs the system headless for the frames, drawing each, and saves the last
// frame drawn. particlesDrawn: the live sprites of the last frame.
bool RenderPicture(const std::string& bytes, const std::string& name, const SPictureOptions& options,
                   int& particlesDrawn, std::string& error);
} // namespace NParticleProbe
