#pragma once
// Prints a model file's blocks (kind, counts, bounds) and renders it headless
// into a PNG: a camera framing its bounds, the blocks submitted to the
// default pass and a pass of its own clearing colour and depth first.
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

namespace NModelSystem
{
class CModel;
}

namespace NModelView
{
// The background the picture is cleared to (0xAARRGGBB).
constexpr unsigned kBackground = 0xFF203040;
constexpr int kImageWidth = 256;
constexpr int kImageHeight = 192;

struct SOptions
{
    std::string model;   // a data name, resolved from the working folder
    std::string png;     // empty: print only
    bool behind = false; // the camera turned away from the model
    float distance = 0;  // the camera's distance from the centre; 0 frames the bounds
};

// 0 on success; a model that does not load is drawn as the pink box, with
// the reader's message on err. 1 when the picture is not written.
int Run(const SOptions& options, std::ostream& out, std::ostream& err);
// A model made once the engine's systems run (its blocks need them), drawn
// into png the same way; 1 when it is not made or not written.
int RenderModel(const std::function<std::shared_ptr<NModelSystem::CModel>()>& make, const std::string& png,
                std::ostream& out, std::ostream& err);
} // namespace NModelView
